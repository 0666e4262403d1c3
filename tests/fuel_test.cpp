// The fuel gauge: its value routine on both builds, where the needle points, and what is drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame/gauge_records.h"
#include "frame/host_numbers.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class FuelTest : public ::testing::TestWithParam<bool> {
 protected:
  LoadedGauge gauge{"Halvirk_Fuel", GetParam()};

  // The reading and the needle's angle after one update with tanks 303, 304 and 305.
  const ElementState& Read(double a, double b, double c) {
    gauge.variables.Set(VAR_FUEL_QUANTITY_1, a);
    gauge.variables.Set(VAR_FUEL_QUANTITY_2, b);
    gauge.variables.Set(VAR_FUEL_QUANTITY_3, c);
    gauge->Update();
    return gauge->elements().at(1);
  }
};

TEST_P(FuelTest, ReadingIsTheSumLimitedToTheScale) {
  struct Case {
    double a, b, c, reading;
  } cases[] = {
      {0, 0, 0, 0},
      {40, 30, 40, 110},    // exactly the top, returned unchanged
      {40, 30, 40.5, 110},  // 110.5
      {1000, 0, 0, 110},
      {-2, 0, 0, 0},
      {120, -20, 0, 100},  // only the sum is limited
      {10, 20, 25, 55},
      {kNaN, 1, 1, 0},
      {kInf, 0, 0, 110},
      {-kInf, 0, 0, 0},
      {kInf, 0, -kInf, 0},  // not a number
      // Added as (304 + 305) + 303: 1e16 + 1 rounds back to 1e16, so the sum is 0, not 1.
      {-1e16, 1e16, 1, 0},
  };
  gauge.Installed();
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.a, c.b, c.c).value, c.reading) << c.a << " + " << c.b << " + " << c.c;
  }
}

TEST_P(FuelTest, BeforeTheHostWritesAnythingTheReadingIsZero) {
  gauge.Installed();
  gauge->Update();
  EXPECT_EQ(gauge->elements().at(1).value, 0.0);
}

TEST_P(FuelTest, NeedleStandsOnTheTablePoints) {
  gauge.Installed();
  struct Case {
    double reading, angle;
  } cases[] = {{0, 215.30}, {55, 270.0}, {110, 325.04}};
  for (const Case& c : cases) {
    LoadedGauge fresh{"Halvirk_Fuel", GetParam()};
    fresh.Installed();
    fresh.variables.Set(VAR_FUEL_QUANTITY_2, c.reading);
    fresh->Update();
    EXPECT_NEAR(Reduced(fresh->elements().at(1).angle), c.angle, 0.01) << c.reading;
  }
}

TEST_P(FuelTest, NeedleTurnsAtMostSixDegreesPerUpdateAlongTheScale) {
  gauge.Installed();
  Read(0, 0, 0);
  const ElementState& needle = Read(0, 110, 0);
  EXPECT_NEAR(needle.angle - 215.30, 6.0, 0.01);
  for (int i = 0; i < 20; ++i) gauge->Update();
  EXPECT_NEAR(Reduced(needle.angle), 325.04, 0.01);
}

TEST_P(FuelTest, ListedFailuresFreezeTheNeedleOrZeroItsVariables) {
  gauge.Installed();
  EXPECT_EQ(Read(20, 20, 15).value, 55);
  gauge->SetFailures({10});  // action 1: keeps its last value
  EXPECT_EQ(Read(40, 30, 40).value, 55);
  gauge->SetFailures({1});  // action 2: every tank it reads reads 0, its lookups included
  EXPECT_EQ(Read(40, 30, 40).value, 0);
  gauge->SetFailures({7});  // not listed for this gauge
  EXPECT_EQ(Read(40, 30, 40).value, 110);
}

// Mean direction, about the pivot, of the pixels the needle changes.
double NeedleDirection(const Picture& face, const Picture& drawn, Point pivot) {
  double sx = 0, sy = 0;
  for (int y = 0; y < face.height; ++y)
    for (int x = 0; x < face.width; ++x) {
      const uint8_t *a = face.At(x, y), *b = drawn.At(x, y);
      int diff = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
      double dx = x + 0.5 - (pivot.x + 0.5), dy = y + 0.5 - (pivot.y + 0.5), r = std::hypot(dx, dy);
      if (diff > 60 && r > 20) sx += dx / r, sy += dy / r;
    }
  return Reduced(std::atan2(sy, sx) * 180 / M_PI);
}

TEST_P(FuelTest, DrawnNeedlePointsAtItsMark) {
  struct Case {
    double reading, mark;  // marks stand at 215 + v degrees
  } cases[] = {{0, 215}, {55, 270}, {110, 325}};
  for (const Case& c : cases) {
    LoadedGauge fresh{"Halvirk_Fuel", GetParam()};
    fresh.Installed();
    Picture face = Compose(*fresh, 1.0);  // not yet updated: the needle is not drawn
    fresh.variables.Set(VAR_FUEL_QUANTITY_2, c.reading);
    fresh->Update();
    fresh->Draw();
    EXPECT_NEAR(NeedleDirection(face, Compose(*fresh, 1.0), {138, 200}), c.mark, 1.0) << c.reading;
  }
}

TEST_P(FuelTest, ReadingFiftyFivePointsStraightUpFromThePivot) {
  gauge.Installed();
  Read(0, 55, 0);
  gauge->Draw();
  const Picture& frame = Compose(*gauge, 1.0);
  // The pointer spans 87 to 135 pixels from the pivot: cream on the pivot's column, nothing beside it.
  for (int r : {95, 110, 125}) {
    const uint8_t* on = frame.At(138, 200 - r);
    EXPECT_GT(on[0], 180) << "radius " << r;
    const uint8_t* beside = frame.At(138 + 12, 200 - r);
    EXPECT_LT(beside[0] + beside[1] + beside[2], on[0] + on[1] + on[2] - 200) << "radius " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, FuelTest, ::testing::Bool(), BuildName);

}  // namespace
}  // namespace gaugehost::testing
