// The oil temperature gauge: the fixed-point variable scaled into a 0 to 100 reading on both builds, its records,
// and a needle that follows the scale over the top of the dial, never through the bare sector at the bottom.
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
constexpr Point kPivot{138, 138};
const char* const kModule = "Corvale_OilTemp";

// The marked arc runs clockwise from the 0 mark (119.85 degrees at the table's first point) over the top to the
// 100 mark (60.52); the sector between them at the bottom is bare. True for a direction inside that sector by
// more than `margin` degrees.
bool InTheBareSector(double degrees, double margin) {
  const double a = Reduced(degrees);
  return a > 60.52 + margin && a < 119.85 - margin;
}

// The unreduced angle lies on the marked arc, between the table's first and last angles along the scale.
bool OnTheScale(const ElementState& needle) {
  return needle.angle >= needle.scale_angles[0] - 1e-9 && needle.angle <= needle.scale_angles[2] + 1e-9;
}

class OilTempTest : public OneNeedleDialTest {
 protected:
  OilTempTest() : OneNeedleDialTest(kModule, VAR_OIL_TEMPERATURE) {}
};

TEST_P(OilTempTest, ReadingIsTheScaledVariableLimitedToTheDial) {
  struct Case {
    double raw, reading;
  } cases[] = {
      {0, 16},            // between the 10 and 20 marks
      {8192, 60},         // exactly
      {16384, 100},       // 104 before the limit
      {15639, 99.99854},  // just short of the top
      {15640, 100},       // 100.0039
      {-2978, 0.00488},   // just above the bottom
      {-2980, 0},         // -0.0059
      {-1e9, 0},         {1e9, 100}, {kNaN, 0}, {-kInf, 0}, {kInf, 100},
  };
  gauge.Installed();
  for (const Case& c : cases) EXPECT_NEAR(Read(c.raw).value, c.reading, 1e-4) << "raw " << c.raw;
  EXPECT_EQ(Read(8192).value, 60.0);
  EXPECT_EQ(Read(16384).value, 100.0);
  EXPECT_EQ(Read(kNaN).value, 0.0);
}

TEST_P(OilTempTest, ReadingFollowsTheStepsInTheirOrder) {
  // Divided by 16384, times 110, plus 20, times 0.8: other orders of the same sum (times 88 plus 16, the 0.8
  // before the 110 or after it) differ in the last bits of these readings.
  struct Case {
    double raw, reading;
  } cases[] = {
      {-2862.7, 0.62416992187500009},
      {-100.7, 15.459130859375001},
      {1000.1, 21.371630859375003},
      {7777.7, 57.774755859375006},
  };
  gauge.Installed();
  for (const Case& c : cases) EXPECT_EQ(Read(c.raw).value, c.reading) << "raw " << c.raw;
}

TEST_P(OilTempTest, FromZeroToOneHundredTheNeedleGoesOverTheTopSixDegreesAtATime) {
  gauge.Installed();
  const ElementState& needle = Read(-1e6);  // reading 0: placed on the 0 mark
  EXPECT_NEAR(needle.angle, 119.85, 0.01);
  double previous = needle.angle;
  int updates = 0;
  while (needle.angle < needle.scale_angles[2] && updates < 100) {
    Read(1e6);  // reading 100
    ++updates;
    EXPECT_TRUE(OnTheScale(needle)) << needle.angle << " after " << updates;
    EXPECT_NEAR(needle.angle - previous, std::min(6.0, needle.scale_angles[2] - previous), 1e-9);
    previous = needle.angle;
  }
  EXPECT_NEAR(Reduced(needle.angle), 60.52, 0.01);
  EXPECT_EQ(updates, 51);  // 300.67 degrees clockwise, not the 59 of the short way through the bottom
  // And back over the top the same way.
  while (needle.angle > needle.scale_angles[0] && updates < 200) {
    Read(-1e6);
    ++updates;
    EXPECT_TRUE(OnTheScale(needle)) << needle.angle << " after " << updates;
  }
  EXPECT_EQ(updates, 102);
}

TEST_P(OilTempTest, DrawnNeedleNeverCrossesTheBareBottomSector) {
  gauge.Installed();
  const Picture face = Compose(*gauge, 1.0);
  gauge.variables.Set(VAR_OIL_TEMPERATURE, -1e6);
  for (int update = 0; update < 52; ++update) {
    gauge->Update();
    gauge->Draw();
    const double drawn = PointerDirection(face, Compose(*gauge, 1.0), kPivot, 60);
    EXPECT_FALSE(InTheBareSector(drawn, 1.0)) << "drawn at " << drawn << ", update " << update;
    EXPECT_NEAR(AngleBetween(drawn, gauge->elements()[1].angle), 0, 1.0) << "update " << update;
    gauge.variables.Set(VAR_OIL_TEMPERATURE, 1e6);
  }
  EXPECT_NEAR(Reduced(gauge->elements()[1].angle), 60.52, 0.01);
}

TEST_P(OilTempTest, FaceHasItsScaleOverTheTopAndItsNumeralsInPlace) {
  const IndexedBitmap face = ModuleBitmap(kModule, GetParam(), 200);
  ASSERT_EQ(face.width, 276);
  ASSERT_EQ(face.height, 276);
  EXPECT_EQ(face.At(0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(face.At(275, 275), (Rgb{0, 0, 0}));
  EXPECT_EQ(face.At(138, 138), (Rgb{8, 8, 8}));
  // Every mark at 120 + 3v, and nothing between 100 and 0 at the bottom.
  for (int v = 0; v <= 100; v += 5) {
    const double mark = 120 + 3 * v;
    EXPECT_NEAR(AngleBetween(MarkDirection(face, kPivot, 124, 134, mark, 1.2), mark), 0, 0.5) << v;
  }
  EXPECT_TRUE(SectorIsBare(face, kPivot, 110, 138, 62, 118));
  EXPECT_FALSE(SectorIsBare(face, kPivot, 135.5, 137, 179, 181));  // the arc
  const struct {
    const char* text;
    std::vector<int> box;
  } legends[] = {{"0", {81, 211, 95, 234}},    {"10", {40, 177, 71, 200}},    {"20", {27, 126, 59, 149}},
                 {"30", {41, 76, 73, 99}},     {"40", {73, 42, 106, 65}},     {"50", {122, 25, 154, 48}},
                 {"60", {168, 42, 200, 65}},   {"70", {201, 75, 233, 98}},    {"80", {216, 126, 248, 149}},
                 {"90", {200, 177, 232, 200}}, {"100", {162, 211, 211, 234}}, {"OIL", {111, 82, 167, 107}},
                 {"TEMP", {94, 165, 188, 189}}};
  for (const auto& l : legends) EXPECT_EQ(InkBox(face, l.box), l.box) << l.text;
}

INSTANTIATE_TEST_SUITE_P(Builds, OilTempTest, ::testing::Bool(), BuildName);

}  // namespace
}  // namespace gaugehost::testing
