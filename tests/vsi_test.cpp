// The vertical speed indicator: raw units to feet per minute on both builds, a needle that reads zero at
// 9 o'clock and never enters the bare sector at 3 o'clock, and the dial it is drawn on.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/gauge_records.h"
#include "frame/host_numbers.h"
#include "tests/dial_checks.h"

namespace gaugehost::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr Point kPivot{136, 136};
const char* const kModule = "Halvirk_VSI";

// The table points' directions, descent 4000 to climb 4000 round by 9 o'clock.
constexpr double kMarks[] = {29.69, 67.15, 104.99, 142.96, 180.0, 217.65, 255.12, 292.69, 329.93};

class VsiTest : public OneNeedleDialTest {
 protected:
  VsiTest() : OneNeedleDialTest(kModule, VAR_VERTICAL_SPEED) {}
};

TEST_P(VsiTest, FeetPerMinuteLimitedToFourThousandEitherWay) {
  struct Case {
    double raw, fpm;
  } cases[] = {
      {0, 0},
      {627.2, 500.0000768},
      {1254.4, 1000.0001536},
      {-1254.4, -1000.0001536},
      {5017, 3999.522298},  // not limited
      {-5017, -3999.522298},
      {5018, 4000},  // 4000.319
      {-5018, -4000},
      {-6000, -4000},
      {1e12, 4000},
      {kInf, 4000},
      {-kInf, -4000},
      {kNaN, -4000},  // not a number ends at the descent end
  };
  gauge.Installed();
  for (const Case& c : cases) EXPECT_NEAR(Read(c.raw).value, c.fpm, 1e-6) << "raw " << c.raw;
  EXPECT_EQ(Read(5018).value, 4000.0);
  EXPECT_EQ(Read(kNaN).value, -4000.0);
  EXPECT_LT(Read(5017).value, 4000.0);
}

TEST_P(VsiTest, NeedleIsPlacedOnTheScaleForEachSpeed) {
  struct Case {
    double raw, angle;
  } cases[] = {
      {0, 180.0},                                                          // "0", 9 o'clock
      {627.2, 198.83},                                                     // halfway to the climb "1"
      {1254.4, 217.65}, {-2508.8, 104.99}, {5018, 329.93}, {kNaN, 29.69},  // the descent "4"
  };
  for (const Case& c : cases) {
    LoadedGauge fresh{kModule, GetParam()};  // the first update places the needle without a step limit
    fresh.Installed();
    fresh.variables.Set(VAR_VERTICAL_SPEED, c.raw);
    fresh->Update();
    EXPECT_NEAR(Reduced(fresh->elements().at(1).angle), c.angle, 0.02) << "raw " << c.raw;
  }
}

TEST_P(VsiTest, ZeroIsDrawnAtNineOClockAndEachThousandOnItsMark) {
  struct Case {
    double raw, mark;
  } cases[] = {{0, 180}, {1254.4, 217.5}, {3763.2, 292.5}, {-1254.4, 142.5}, {-3763.2, 67.5}, {-6000, 30}};
  for (const Case& c : cases) {
    LoadedGauge fresh{kModule, GetParam()};
    fresh.Installed();
    const Picture face = Compose(*fresh, 1.0);
    fresh.variables.Set(VAR_VERTICAL_SPEED, c.raw);
    fresh->Update();
    fresh->Draw();
    const double drawn = PointerDirection(face, Compose(*fresh, 1.0), kPivot, 40);
    EXPECT_LT(AngleBetween(drawn, c.mark), 1.0) << "raw " << c.raw << " drawn at " << drawn;
  }
  // At zero the pointer lies along the pivot's row, left of it, and nothing is drawn right of the hub.
  LoadedGauge zero{kModule, GetParam()};
  zero.Installed();
  const Picture face = Compose(*zero, 1.0);
  zero.variables.Set(VAR_VERTICAL_SPEED, 0);
  zero->Update();
  zero->Draw();
  const Picture frame = Compose(*zero, 1.0);
  for (int r : {40, 80, 120}) EXPECT_GT(frame.At(kPivot.x - r, kPivot.y)[0], 150) << r;
  for (int x = kPivot.x + 12; x < 272; ++x)
    for (int y = kPivot.y - 12; y <= kPivot.y + 12; ++y)
      ASSERT_EQ(face.At(x, y)[0], frame.At(x, y)[0]) << x << "," << y;
}

// The bare sector at 3 o'clock: from the climb end (329.93) clockwise to the descent end (29.69).
bool InTheBareSector(double degrees) {
  const double a = Reduced(degrees);
  return a > 329.94 || a < 29.68;
}

TEST_P(VsiTest, NoSpeedSetsTheNeedleIntoTheThreeOClockSector) {
  gauge.Installed();
  const Picture face = Compose(*gauge, 1.0);
  // Swinging between the ends six degrees at a time, the needle goes round by 9 o'clock, never the short way.
  const double raws[] = {-6000, 6000, kNaN, kInf, -kInf, 5017, -5017, 1e12, -1e12, 5018, kNaN, 0, -5018};
  for (double raw : raws) {
    for (int i = 0; i < 60; ++i) {
      const ElementState& needle = Read(raw);
      ASSERT_FALSE(InTheBareSector(needle.angle)) << "raw " << raw << ", update " << i << ": " << needle.angle;
      ASSERT_GE(needle.angle, needle.scale_angles[0] - 1e-9);
      ASSERT_LE(needle.angle, needle.scale_angles[8] + 1e-9);
      if (i % 10 == 0) {
        gauge->Draw();
        const Picture frame = Compose(*gauge, 1.0);
        // Nothing of the pointer shows in the sector beyond its half width from either end direction.
        for (int y = 0; y < 272; ++y)
          for (int x = kPivot.x; x < 272; ++x) {
            const double dx = x - kPivot.x, dy = y - kPivot.y;
            if (!InTheBareSector(std::atan2(dy, dx) * 180 / M_PI)) continue;
            const auto beside = [&](double degrees) {
              const double u = degrees * M_PI / 180;
              return std::abs(dx * std::sin(u) - dy * std::cos(u));
            };
            if (beside(kMarks[0]) < 10 || beside(kMarks[8]) < 10) continue;
            ASSERT_EQ(face.At(x, y)[0], frame.At(x, y)[0])
                << "raw " << raw << ", update " << i << " at " << x << "," << y;
          }
      }
    }
  }
}

TEST_P(VsiTest, FaceHasFortyOneMarksRoundByNineOClockAndABareSector) {
  const IndexedBitmap face = ModuleBitmap(kModule, GetParam(), 200);
  ASSERT_EQ(face.width, 272);
  ASSERT_EQ(face.height, 272);
  for (const Rgb& c : face.palette) EXPECT_TRUE(c.r == c.g && c.g == c.b) << "a palette of greys";
  // One mark every 200 feet per minute, where the needle points for that speed: evenly between the table points,
  // about 7.5 degrees apart. Long marks reach in to about 118, short ones to 125: at radius 121 only the long show.
  for (int k = 0; k <= 40; ++k) {
    const double from = kMarks[k / 5], to = k < 40 ? kMarks[k / 5 + 1] : from;
    const double degrees = from + (to - from) * (k % 5) / 5;
    EXPECT_LT(AngleBetween(MarkDirection(face, kPivot, 127, 134, degrees, 2.5), degrees), 0.3) << degrees;
    const double rad = degrees * M_PI / 180;
    const Rgb inner = face.At(static_cast<int>(std::lround(kPivot.x + 121 * std::cos(rad))),
                              static_cast<int>(std::lround(kPivot.y + 121 * std::sin(rad))));
    EXPECT_EQ(inner.r > 150, k % 5 == 0) << degrees;
  }
  // The long marks lie on the table points' directions.
  for (double mark : kMarks) EXPECT_LT(AngleBetween(MarkDirection(face, kPivot, 119, 130, mark), mark), 0.3) << mark;
  // No mark in the 3 o'clock sector; only the climb and descent "4"s, inside the marks, lean into it.
  EXPECT_TRUE(SectorIsBare(face, kPivot, 116, 136, 331.5, 28));
  // Flat near-black inside the disc, transparent in the corners.
  EXPECT_EQ(face.At(136, 136), (Rgb{8, 8, 8}));
  EXPECT_EQ(face.At(2, 2), (Rgb{0, 0, 0}));
  EXPECT_EQ(face.At(269, 269), (Rgb{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Builds, VsiTest, ::testing::Bool(), BuildName);

}  // namespace
}  // namespace gaugehost::testing
