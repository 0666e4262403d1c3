// Where the host points a needle: tables along the scale, and the step limit between updates.
#include "host/scene/needle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "host/draw/raster.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

// A scale that crosses 3 o'clock between its last two points, as the oil temperature dial's does.
const std::vector<TablePoint> kOverTheTop = {{{72, 253}, 0}, {{138, 5}, 50}, {{203, 253}, 100}};
const Point kPivot{138, 138};

TEST(NeedleTest, TableAnglesRunAlongTheScaleAcrossThreeOClock) {
  std::vector<double> a = ScaleAngles(kPivot, kOverTheTop);
  EXPECT_NEAR(a[0], 119.85, 0.01);
  EXPECT_NEAR(a[1], 270.00, 0.01);
  EXPECT_NEAR(a[2], 420.52, 0.01);
  EXPECT_NEAR(AngleForValue(kOverTheTop, a, 75), (270.0 + 420.52) / 2, 0.01);
}

// Pivots, points and values are the module's: anywhere in their ranges, the angles stay finite and on the scale.
TEST(NeedleTest, NumbersAtTheEndsOfTheirRangesGiveFiniteAngles) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  EXPECT_NEAR(Direction({kMin, kMin}, {kMax, kMin}), 0.0, 1e-9);
  EXPECT_NEAR(Direction({kMax, kMax}, {kMin, kMax}), 180.0, 1e-9);
  EXPECT_NEAR(Direction({kMin, kMin}, {kMin, kMax}), 90.0, 1e-9);
  const std::vector<TablePoint> huge = {{{kMax, 0}, -1e308}, {{0, kMax}, 1e308}};
  const std::vector<double> a = ScaleAngles({kMin, 0}, huge);
  for (double value : {-1e308, -1.0, 0.0, 1e307, 1e308, HUGE_VAL}) {
    const double angle = AngleForValue(huge, a, value);
    EXPECT_TRUE(std::isfinite(angle)) << value;
    EXPECT_GE(angle, std::min(a[0], a[1]) - 1e-9) << value;
    EXPECT_LE(angle, std::max(a[0], a[1]) + 1e-9) << value;
  }
}

TEST(NeedleTest, ValuesMapOntoIncreasingAndDecreasingTablesAlike) {
  const std::vector<TablePoint> up = {{{100, 0}, -4}, {{0, 100}, 0}, {{-100, 0}, 4}};
  const std::vector<TablePoint> down = {{{100, 0}, 4}, {{0, 100}, 0}, {{-100, 0}, -4}};
  std::vector<double> a_up = ScaleAngles({0, 0}, up), a_down = ScaleAngles({0, 0}, down);
  struct Case {
    double value, up_angle, down_angle;
  } cases[] = {
      {-4, 0, 180},     {-2, 45, 135}, {0, 90, 90},
      {1, 112.5, 67.5}, {4, 180, 0},   {9, 180, 0},  // beyond the table: held at its end
      {-9, 0, 180},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(AngleForValue(up, a_up, c.value), c.up_angle, 1e-9) << c.value;
    EXPECT_NEAR(AngleForValue(down, a_down, c.value), c.down_angle, 1e-9) << c.value;
  }
}

TEST(NeedleTest, ALimitedNeedleNeverCutsThroughTheUnmarkedSector) {
  std::vector<double> a = ScaleAngles(kPivot, kOverTheTop);
  double angle = AngleForValue(kOverTheTop, a, 0);
  double target = AngleForValue(kOverTheTop, a, 100);
  // The short way from 119.85 to 60.52 would cross the bottom; the needle goes over the top instead.
  for (int i = 0; i < 100 && angle != target; ++i) {
    double next = StepTowards(angle, target, 6);
    EXPECT_NEAR(next - angle, std::min(6.0, target - angle), 1e-9);
    angle = next;
    EXPECT_TRUE(Reduced(angle) >= a[0] - 1e-9 || Reduced(angle) <= Reduced(a[2]) + 1e-9) << angle;
  }
  EXPECT_EQ(angle, target);
  EXPECT_EQ(StepTowards(500, 90, 6), 494);  // unreduced: winds back the way it came
  EXPECT_EQ(StepTowards(10, 200, 0), 200);  // no limit
}

TEST(NeedleTest, ANeedleWithoutAPlaceIsPlacedAfreshNotSteppedFrom) {
  // A routine that once gave an infinity or NaN leaves the needle nowhere; the next finite angle places it again.
  for (double nowhere : {HUGE_VAL, -HUGE_VAL, std::nan("")}) EXPECT_EQ(StepTowards(nowhere, 90, 6), 90) << nowhere;
}

TEST(NeedleTest, AnAngleAndItsTurnsDrawTheSameNeedle) {
  Picture needle(20, 3);
  for (int x = 10; x < 20; ++x) needle.At(x, 1)[0] = needle.At(x, 1)[3] = 255;
  auto draw = [&](double degrees) {
    Picture canvas(40, 40);
    DrawLayer(canvas, needle, Transform::Turned({20, 20}, {10, 1}, degrees));
    return canvas.rgba;
  };
  EXPECT_EQ(draw(630), draw(270));
  EXPECT_EQ(draw(-90), draw(270));
  Picture up(40, 40);
  up.rgba = draw(270);
  EXPECT_EQ(up.At(20, 12)[3], 255);  // straight up from the pivot
  EXPECT_EQ(up.At(28, 20)[3], 0);
}

}  // namespace
}  // namespace gaugehost::testing
