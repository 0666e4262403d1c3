// The turn coordinator: both value routines on both builds, its chain of four elements, and two needles that
// show only beyond the central strip, side slip above it and turn below it.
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
constexpr Point kPivot{151, 153};
const char* const kModule = "Druvenna_Turn";
constexpr int kStripTop = 130, kStripBottom = 179;  // dial rows the overlay's strip covers

// The directions of the table points about the pivot: side slip -20 to 20, turn 4 down to -4.
constexpr double kSideSlipMarks[] = {223.2, 235.2, 245.9, 257.2, 269.5, 280.8, 293.1, 304.8, 316.5};
constexpr double kTurnMarks[] = {39.9, 51.6, 63.9, 76.5, 89.0, 101.9, 114.5, 126.3, 139.7};

class TurnTest : public ::testing::TestWithParam<bool> {
 protected:
  LoadedGauge gauge{kModule, GetParam()};

  const ElementState& SideSlip() { return gauge->elements().at(1); }
  const ElementState& Turn() { return gauge->elements().at(2); }
  void Set(double side_slip, double turn) {
    gauge.variables.Set(VAR_SIDE_SLIP, side_slip);
    gauge.variables.Set(VAR_TURN_RATE, turn);
    gauge->Update();
  }
};

TEST_P(TurnTest, SideSlipIsTheScaledVariableLimitedToTwenty) {
  struct Case {
    double raw, value;
  } cases[] = {
      {0, 0},
      {63.5, 10.00125},
      {-63.5, -10.00125},
      {126.98, 19.99935},
      {127, 20},  // 20.0025
      {-126.98, -19.99935},
      {-127, -20},
      {300, 20},
      {-300, -20},
      {kNaN, -20},
      {kInf, 20},
      {-kInf, -20},
  };
  gauge.Installed();
  for (const Case& c : cases) {
    Set(c.raw, 0);
    EXPECT_NEAR(SideSlip().value, c.value, 1e-9) << "raw " << c.raw;
  }
  Set(127, 0);
  EXPECT_EQ(SideSlip().value, 20.0);
  Set(kNaN, 0);
  EXPECT_EQ(SideSlip().value, -20.0);
}

TEST_P(TurnTest, TurnIsTheScaledVariableLimitedToFour) {
  struct Case {
    double raw, value;
  } cases[] = {
      {0, 0},      {273, 0.999999}, {-273, -0.999999}, {1092, 3.999996}, {-1092, -3.999996}, {1093, 4},  // 4.003659
      {-1093, -4}, {1e9, 4},        {-1e9, -4},        {kNaN, -4},       {kInf, 4},          {-kInf, -4},
  };
  gauge.Installed();
  for (const Case& c : cases) {
    Set(0, c.raw);
    EXPECT_NEAR(Turn().value, c.value, 1e-9) << "raw " << c.raw;
  }
  Set(0, 1093);
  EXPECT_EQ(Turn().value, 4.0);
  Set(0, kNaN);
  EXPECT_EQ(Turn().value, -4.0);
}

TEST_P(TurnTest, NeedlesGoStraightToTheirTablePoints) {
  struct Case {
    double side_slip_raw, side_slip_angle, turn_raw, turn_angle;
  } cases[] = {
      {0, 269.5, 0, 89.0},       // the top triangle and the bottom trapezoid
      {63.5, 293.1, 273, 76.5},  // 10.00125 and 0.999999: positive turn anticlockwise, to the right
      {-63.5, 245.9, -273, 101.9}, {127, 316.5, 1093, 39.9},
      {-127, 223.2, -1093, 139.7}, {kNaN, 223.2, kNaN, 139.7},  // the left-hand ends
      {0, 269.5, 0, 89.0},                                      // straight back: no step limit
  };
  gauge.Installed();
  for (const Case& c : cases) {
    Set(c.side_slip_raw, c.turn_raw);
    EXPECT_NEAR(Reduced(SideSlip().angle), c.side_slip_angle, 0.06) << "side slip " << c.side_slip_raw;
    EXPECT_NEAR(Reduced(Turn().angle), c.turn_angle, 0.06) << "turn " << c.turn_raw;
  }
}

// Pixels the needles change, beyond the strip: above it the side-slip needle, below it the turn needle.
struct Drawn {
  Picture face, frame;
  bool Changed(int x, int y) const {
    const uint8_t *a = face.At(x, y), *b = frame.At(x, y);
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60;
  }
  double Direction(bool above) const {
    return MeanDirection(face.width, face.height, kPivot, [&](int x, int y, double, double) {
      return (above ? y < kStripTop : y > kStripBottom) && Changed(x, y);
    });
  }
};

Drawn Draw(bool emulated, double side_slip_raw, double turn_raw) {
  LoadedGauge g{kModule, emulated};
  g.Installed();
  Drawn d;
  d.face = Compose(*g, 1.0);  // no update yet: the needles are not drawn
  g.variables.Set(VAR_SIDE_SLIP, side_slip_raw);
  g.variables.Set(VAR_TURN_RATE, turn_raw);
  g->Update();
  g->Draw();
  d.frame = Compose(*g, 1.0);
  return d;
}

TEST_P(TurnTest, PositiveTurnDrawsTheTurnNeedleRightOfTheBottom) {
  struct Case {
    double raw, mark;
    int side;  // +1 right of the pivot, -1 left, 0 on the bottom
  } cases[] = {{273, 76.5, +1}, {1092, 39.9, +1}, {0, 89.0, 0}, {-273, 101.9, -1}, {-1093, 139.7, -1}};
  for (const Case& c : cases) {
    const Drawn d = Draw(GetParam(), 0, c.raw);
    EXPECT_LT(AngleBetween(d.Direction(false), c.mark), 1.0) << "turn " << c.raw << " at " << d.Direction(false);
    int right = 0, left = 0;
    for (int y = kStripBottom + 1; y < d.face.height; ++y)
      for (int x = 0; x < d.face.width; ++x)
        if (d.Changed(x, y)) (x > kPivot.x ? right : left) += 1;
    if (c.side != 0) {
      EXPECT_EQ(c.side > 0 ? left : right, 0) << "turn " << c.raw << " on the wrong side";
      EXPECT_GT(c.side > 0 ? right : left, 100) << "turn " << c.raw;
    }
  }
}

TEST_P(TurnTest, SideSlipZeroPointsAtTheTopTriangle) {
  const Drawn d = Draw(GetParam(), 0, 0);
  EXPECT_LT(AngleBetween(d.Direction(true), 269.5), 1.0) << d.Direction(true);
  // The head's point reaches 101 pixels up, just under the arc; the triangle above the arc stays as painted.
  int top = d.face.height;
  for (int y = 0; y < kStripTop; ++y)
    for (int x = 140; x <= 160; ++x)
      if (d.Changed(x, y)) top = std::min(top, y);
  EXPECT_NEAR(top, kPivot.y - 101, 1.5);
  const uint8_t* triangle = d.frame.At(149, 38);
  EXPECT_GT(triangle[0], 130);
  // And the other readings on their marks.
  struct Case {
    double raw, mark;
  } cases[] = {{63.5, 293.1}, {-127, 223.2}, {127, 316.5}, {kNaN, 223.2}};
  for (const Case& c : cases) {
    const Drawn m = Draw(GetParam(), c.raw, 0);
    EXPECT_LT(AngleBetween(m.Direction(true), c.mark), 1.0) << "side slip " << c.raw << " at " << m.Direction(true);
  }
}

TEST_P(TurnTest, BothNeedlesAreHiddenUnderTheStripAndTheHub) {
  struct Case {
    double side_slip_raw, turn_raw;
  } cases[] = {{0, 0}, {127, 1093}, {-127, -1093}, {63.5, -273}, {-40, 600}, {kNaN, kNaN}};
  for (const Case& c : cases) {
    const Drawn d = Draw(GetParam(), c.side_slip_raw, c.turn_raw);
    int above = 0, below = 0, hidden = 0;
    for (int y = 0; y < d.face.height; ++y)
      for (int x = 0; x < d.face.width; ++x) {
        const bool strip = y >= kStripTop && y <= kStripBottom;
        const bool hub = std::hypot(x - kPivot.x, y - kPivot.y) < 41.5;
        const bool changed = d.face.At(x, y)[0] != d.frame.At(x, y)[0] || d.face.At(x, y)[1] != d.frame.At(x, y)[1] ||
                             d.face.At(x, y)[2] != d.frame.At(x, y)[2];
        if (!changed) continue;
        if (strip || hub)
          ++hidden;
        else
          (y < kStripTop ? above : below) += 1;
      }
    EXPECT_EQ(hidden, 0) << c.side_slip_raw << ", " << c.turn_raw;
    // Each pointer still shows between the strip and its scale.
    EXPECT_GT(above, 300) << c.side_slip_raw << ", " << c.turn_raw;
    EXPECT_GT(below, 300) << c.side_slip_raw << ", " << c.turn_raw;
  }
}

TEST_P(TurnTest, FaceCarriesBothScalesWithMarksOnTheTablePoints) {
  const IndexedBitmap face = ModuleBitmap(kModule, GetParam(), 200);
  ASSERT_EQ(face.width, 302);
  ASSERT_EQ(face.height, 302);
  for (const Rgb& c : face.palette) EXPECT_TRUE(c.r == c.g && c.g == c.b) << "a palette of greys";
  // Between the arc and the table points, beyond the numerals' reach; the zeros are the triangle and trapezoid.
  for (double mark : kSideSlipMarks) {
    EXPECT_LT(AngleBetween(MarkDirection(face, kPivot, 106, 112, mark), mark), 0.7) << "side slip mark " << mark;
  }
  for (double mark : kTurnMarks) {
    EXPECT_LT(AngleBetween(MarkDirection(face, kPivot, 106, 111, mark), mark), 0.7) << "turn mark " << mark;
  }
  // The zero triangle above the upper arc, the trapezoid under the lower arc, the legends "L" and "R".
  EXPECT_GT(face.At(149, 36).r, 150);
  EXPECT_GT(face.At(151, 266).r, 150);
  EXPECT_GT(face.At(160, 266).r, 150);
  EXPECT_LT(face.At(143, 44).r, 60);   // the triangle narrows to its point
  EXPECT_GT(face.At(59, 150).r, 150);  // the stem of the L
  // Transparent outside the disc, and nowhere inside it.
  for (int y = 0; y < 302; ++y)
    for (int x = 0; x < 302; ++x) {
      const double r = std::hypot(x - 151, y - 151);
      if (r > 132.8 || r < 131) {
        ASSERT_EQ(face.At(x, y) == (Rgb{0, 0, 0}), r > 132.8) << x << "," << y;
      }
    }
}

TEST_P(TurnTest, OverlayIsTheFacesStripAndHubInTheFacesPalette) {
  const IndexedBitmap face = ModuleBitmap(kModule, GetParam(), 200);
  const IndexedBitmap overlay = ModuleBitmap(kModule, GetParam(), 400);
  ASSERT_EQ(overlay.width, 302);
  ASSERT_EQ(overlay.height, 88);
  EXPECT_EQ(overlay.palette, face.palette);
  for (int y = 0; y < 88; ++y)
    for (int x = 0; x < 302; ++x) {
      const int dial_y = 110 + y;
      const bool strip = dial_y >= kStripTop && dial_y <= kStripBottom;
      const double hub = std::hypot(x - kPivot.x, dial_y - kPivot.y);
      if (strip || hub < 41.5) {
        ASSERT_EQ(overlay.At(x, y), face.At(x, dial_y)) << x << "," << dial_y;
      } else if (hub > 42.6) {
        ASSERT_EQ(overlay.At(x, y), (Rgb{0, 0, 0})) << x << "," << dial_y;
      }
    }
}

TEST_P(TurnTest, NeedleIsALightPointerOnADarkRoot) {
  const IndexedBitmap needle = ModuleBitmap(kModule, GetParam(), 300);
  ASSERT_EQ(needle.width, 111);
  ASSERT_EQ(needle.height, 19);
  const Rgb black{0, 0, 0}, root{44, 44, 44};
  EXPECT_EQ(needle.At(0, 3), root);
  EXPECT_EQ(needle.At(18, 15), root);
  EXPECT_EQ(needle.At(9, 1), black);
  EXPECT_EQ(needle.At(40, 9), (Rgb{176, 176, 176}));
  // The diamond head: full height at x 99, its point at x 110 on rows 8 and 9 only.
  EXPECT_NE(needle.At(99, 0), black);
  EXPECT_NE(needle.At(99, 18), black);
  EXPECT_NE(needle.At(110, 8), black);
  EXPECT_NE(needle.At(110, 9), black);
  EXPECT_EQ(needle.At(110, 7), black);
  EXPECT_EQ(needle.At(110, 10), black);
  EXPECT_EQ(needle.At(50, 1), black);
}

INSTANTIATE_TEST_SUITE_P(Builds, TurnTest, ::testing::Bool(), BuildName);

}  // namespace
}  // namespace gaugehost::testing
