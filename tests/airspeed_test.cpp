// The airspeed indicator: knots to an unreduced angle over four segments on both builds, its records, and a dial
// whose marks stand where the needle points on each of its two turns.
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
const char* const kModule = "Corvale_Airspeed";

class AirspeedTest : public OneNeedleDialTest {
 protected:
  AirspeedTest() : OneNeedleDialTest(kModule, VAR_AIRSPEED) {}
};

TEST_P(AirspeedTest, AngleForEachSpeedOverTheFourSegments) {
  struct Case {
    double knots, angle;
  } cases[] = {
      {0, 90},      {-5, 90},         {-kInf, 90},   {kNaN, 90},   // straight down, into the unmarked sector
      {40, 120},    {60, 135},        {60.4, 135.5},               // 0.75 a knot, then 1.25
      {100, 185},   {100.5, 185.775}, {160, 278},                  // 1.55 a knot from 100
      {200, 342},   {240, 406},       {250, 422},                  // 1.6 a knot from 160; never reduced by 360
      {267.5, 450}, {280, 470},       {340, 566},    {400, 662},   // the second turn
      {420, 694},   {420.0001, 694},  {1000, 694},   {kInf, 694},  // the end of the inner arc
  };
  gauge.Installed();
  for (const Case& c : cases) EXPECT_NEAR(Read(c.knots).value, c.angle, 1e-9) << c.knots << " knots";
  // The breakpoints lie on both of their segments, exactly.
  for (const Case& c : {Case{60, 135}, Case{100, 185}, Case{160, 278}, Case{420, 694}, Case{0, 90}}) {
    EXPECT_EQ(Read(c.knots).value, c.angle) << c.knots << " knots";
  }
}

TEST_P(AirspeedTest, AngleRisesStrictlyWithoutAJump) {
  gauge.Installed();
  double previous = Read(0).value;
  for (int tenth = 1; tenth <= 4200; ++tenth) {
    const double angle = Read(tenth / 10.0).value;
    ASSERT_GT(angle, previous) << tenth / 10.0 << " knots";
    ASSERT_LT(angle - previous, 0.1601) << tenth / 10.0 << " knots";
    previous = angle;
  }
}

TEST_P(AirspeedTest, FromTwoHundredToThreeHundredKnotsTheNeedleWindsClockwiseSixDegreesAtATime) {
  gauge.Installed();
  const ElementState& needle = Read(200);
  EXPECT_EQ(needle.angle, 342);
  double previous = needle.angle;
  int updates = 0;
  while (previous < 502 && updates < 100) {
    Read(300);
    ++updates;
    EXPECT_EQ(needle.value, 502);  // the routine's angle, unreduced: second turn
    EXPECT_NEAR(needle.angle - previous, std::min(6.0, 502 - previous), 1e-9) << "update " << updates;
    previous = needle.angle;
  }
  EXPECT_EQ(needle.angle, 502);
  EXPECT_EQ(updates, 27);  // 160 degrees: 26 whole steps and the rest
  // Back to 0 knots it winds back the way it came, over 412 degrees, not the 52 of the short way.
  Read(0);
  EXPECT_EQ(needle.angle, 496);
  for (int i = 0; i < 68; ++i) Read(0);
  EXPECT_EQ(needle.angle, 90);
}

TEST_P(AirspeedTest, TwoHundredFortyKnotsPointsAtTheTwentyFourMark) {
  const IndexedBitmap face = ModuleBitmap(kModule, GetParam(), 200);
  const double mark = MarkDirection(face, kPivot, 119, 134, 46);
  EXPECT_NEAR(mark, 46, 0.5);
  const double drawn = DrawOnce(kModule, GetParam(), 61, 240, kPivot).direction;
  EXPECT_NEAR(AngleBetween(drawn, mark), 0, 1.0) << "drawn at " << drawn;
  // The "24" stands just inside its mark, centred about (212,208).
  EXPECT_NEAR(AngleBetween(Reduced(std::atan2(208 - 138, 212 - 138) * 180 / M_PI), drawn), 0, 3.5);
}

TEST_P(AirspeedTest, TwoHundredFiftyKnotsPointsAtTheLastOuterAndFirstInnerMark) {
  const IndexedBitmap face = ModuleBitmap(kModule, GetParam(), 200);
  const double outer = MarkDirection(face, kPivot, 125, 134, 62);
  const double inner = MarkDirection(face, kPivot, 72, 80, 62, 2.5);
  EXPECT_NEAR(outer, 62, 0.5);
  EXPECT_NEAR(inner, 62, 0.5);
  const double drawn = DrawOnce(kModule, GetParam(), 61, 250, kPivot).direction;
  EXPECT_NEAR(AngleBetween(drawn, outer), 0, 1.0) << "drawn at " << drawn;
  EXPECT_NEAR(AngleBetween(drawn, inner), 0, 1.0) << "drawn at " << drawn;
}

TEST_P(AirspeedTest, EveryPaintedMarkStandsAtTheRoutinesAngleForItsSpeed) {
  const IndexedBitmap face = ModuleBitmap(kModule, GetParam(), 200);
  gauge.Installed();
  // Outer ring, first turn: the mark's outer part, which every length of mark reaches.
  for (int knots : {40,  50,  60,  70,  75,  80,  85,  90,  95,  100, 105, 110, 115, 120, 125, 130,
                    135, 140, 145, 150, 155, 160, 170, 180, 190, 200, 210, 220, 230, 240, 250}) {
    const double angle = Reduced(Read(knots).value);
    EXPECT_NEAR(AngleBetween(MarkDirection(face, kPivot, 130, 134, angle, 1.5), angle), 0, 0.5) << knots;
  }
  // Inner arc, second turn: inside the arc, where only the marks are.
  for (int knots : {250, 260, 280, 300, 320, 340, 360, 380, 400, 420}) {
    const double angle = Read(knots).value;
    EXPECT_GT(angle, 360) << knots;
    EXPECT_NEAR(AngleBetween(MarkDirection(face, kPivot, 72, 80, angle - 360, 2.5), angle), 0, 0.5) << knots;
  }
  // No outer mark from 250 knots on to 40 (62 to 120 degrees), around the rest direction; none at 65 knots.
  EXPECT_TRUE(SectorIsBare(face, kPivot, 125, 134, 64, 118));
  EXPECT_TRUE(SectorIsBare(face, kPivot, 128, 134, Reduced(Read(65).value) - 1.5, Reduced(Read(65).value) + 1.5));
  // The inner arc runs over the bottom and the left from 62 to 334 degrees, and not across the upper right.
  EXPECT_FALSE(SectorIsBare(face, kPivot, 82, 84, 89, 91));
  EXPECT_FALSE(SectorIsBare(face, kPivot, 82, 84, 179, 181));
  EXPECT_TRUE(SectorIsBare(face, kPivot, 70, 80, 337, 59));
}

TEST_P(AirspeedTest, FaceIsADiscWithTheKnotsLegend) {
  const IndexedBitmap face = ModuleBitmap(kModule, GetParam(), 200);
  ASSERT_EQ(face.width, 276);
  ASSERT_EQ(face.height, 276);
  for (int y = 0; y < 276; ++y) {
    for (int x = 0; x < 276; ++x) {
      const double r = std::hypot(x - 138, y - 138);
      if (r > 136.5 || r < 135) {
        EXPECT_EQ(face.At(x, y) == (Rgb{0, 0, 0}), r > 136.5) << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(face.At(138, 138), (Rgb{8, 8, 8}));
  EXPECT_EQ(face.At(138, 108), (Rgb{8, 8, 8}));
  // "KNOTS" fills x 101 to 180, y 162 to 179; the "28" below it begins at y 182.
  EXPECT_EQ(InkBox(face, {101, 162, 180, 179}), (std::vector{101, 162, 180, 179}));
}

INSTANTIATE_TEST_SUITE_P(Builds, AirspeedTest, ::testing::Bool(), BuildName);

}  // namespace
}  // namespace gaugehost::testing
