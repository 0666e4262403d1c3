// The altimeter: its hands' and card's value routines on both builds, its knob, and where the drawn hands and
// card stand on the dial.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "frame/gauge_records.h"
#include "frame/host_numbers.h"
#include "tests/dial_checks.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr size_t kCard = 1, kShortHand = 2, kMediumHand = 3, kLongHand = 4;
constexpr double kPivotX = 154, kPivotY = 153;

class AltimeterTest : public ::testing::TestWithParam<bool> {
 protected:
  LoadedGauge gauge{"Druvenna_Altimeter", GetParam()};

  const std::vector<ElementState>& Read(double feet, double setting) {
    gauge.variables.Set(VAR_ALTITUDE, feet);
    gauge.variables.Set(VAR_PRESSURE_SETTING, setting);
    gauge->Update();
    return gauge->elements();
  }

  Picture Drawn(double feet, double setting) {
    Read(feet, setting);
    gauge->Draw();
    return Compose(*gauge, 1.0);
  }
};

TEST_P(AltimeterTest, HandsTurnFeetIntoAnglesThatAreNeverReduced) {
  struct Case {
    double feet, short_hand, medium_hand, long_hand;
  } cases[] = {
      {0, 270, 270, 270},                   // all three at "0"
      {1000, 273.6, 306, 630},              // long hand a whole turn on, medium at "1"
      {-100, 269.64, 266.4, 234},           // long hand at "9"
      {-750, 267.3, 243, 0},                // long hand pointing right, between "2" and "3"
      {40000, 414, 1710, 14670},            // short hand at "4", the others whole turns past "0"
      {-100000, -90, -3330, -35730},        // below zero too
      {1e9, 3600270, 36000270, 360000270},  // no limit
  };
  gauge.Installed();
  for (const Case& c : cases) {
    const auto& e = Read(c.feet, 29.92);
    EXPECT_NEAR(e[kShortHand].angle, c.short_hand, 1e-9 * std::max(1.0, std::abs(c.short_hand))) << c.feet;
    EXPECT_NEAR(e[kMediumHand].angle, c.medium_hand, 1e-9 * std::max(1.0, std::abs(c.medium_hand))) << c.feet;
    EXPECT_NEAR(e[kLongHand].angle, c.long_hand, 1e-9 * std::max(1.0, std::abs(c.long_hand))) << c.feet;
  }
}

TEST_P(AltimeterTest, HandsPassOnAnAltitudeThatIsNotANumber) {
  gauge.Installed();
  const auto& e = Read(kNaN, 29.92);
  for (size_t hand : {kShortHand, kMediumHand, kLongHand}) EXPECT_TRUE(std::isnan(e[hand].value)) << hand;
}

TEST_P(AltimeterTest, CardAngleBringsTheSettingToTheBottomWithinTheScale) {
  struct Case {
    double setting, angle;
  } cases[] = {
      {29.92, 92.00000000000003},  // 29.92 - 28.1 is not exactly 1.82 in binary
      {28.1, -90},
      {28.15, -85.00000000000028},  // just inside either end
      {31.45, 244.99999999999977},
      {28.09, -90},
      {-5, -90},
      {0, -90},
      {kNaN, -90},
      {-kInf, -90},
      {31.5, 249.9999999999999},
      {31.51, 249.9999999999999},
      {kInf, 249.9999999999999},
      {30.0, 99.99999999999986},
      {29.0, -1.4210854715202004e-13},
  };
  gauge.Installed();
  for (const Case& c : cases) {
    const ElementState& card = Read(0, c.setting)[kCard];
    EXPECT_EQ(card.turn, c.angle) << c.setting;
    EXPECT_EQ(card.dx, 0.0);
    EXPECT_EQ(card.dy, 0.0);
  }
}

TEST_P(AltimeterTest, KnobHalvesLowerAndRaiseTheSetting) {
  struct Case {
    int x, y;
    double change;  // the host steps the setting by 0.01 per event
  } cases[] = {
      {6, 243, -0.01}, {36, 304, -0.01}, {36, 243, -0.01}, {37, 243, 0.01}, {67, 304, 0.01},
      {5, 243, 0},     {68, 280, 0},     {20, 242, 0},     {20, 305, 0},    {154, 153, 0},
  };
  gauge.Installed();
  for (const Case& c : cases) {
    gauge.variables.Set(VAR_PRESSURE_SETTING, 29.92);
    gauge->Click(c.x, c.y);
    EXPECT_NEAR(gauge.variables.Get(76), 29.92 + c.change, 1e-9) << c.x << "," << c.y;
  }
}

// Colours of the drawn dial.
bool IsCream(const uint8_t* p) { return p[0] > 120 && p[0] - p[1] >= 10 && p[0] - p[2] >= 25; }
bool IsOlive(const uint8_t* p) { return std::abs(p[0] - p[1]) <= 8 && p[1] - p[2] >= 20 && p[1] >= 50; }

const uint8_t* At(const Picture& frame, double degrees, double radius) {
  const double a = degrees * M_PI / 180;
  return frame.At(static_cast<int>(std::lround(kPivotX + radius * std::cos(a))),
                  static_cast<int>(std::lround(kPivotY + radius * std::sin(a))));
}

// Share of the points from r0 to r1 along the ray at `degrees` that show a hand's blade.
double BladeAlong(const Picture& frame, double degrees, double r0, double r1) {
  int n = 0, olive = 0;
  for (double r = r0; r <= r1; r += 1, ++n) olive += IsOlive(At(frame, degrees, r));
  return static_cast<double>(olive) / n;
}

TEST_P(AltimeterTest, EachDrawnHandPointsWhereItsReadingIsAndReachesItsOwnRing) {
  struct Case {
    double feet, short_hand, medium_hand, long_hand;  // drawn directions, clockwise from 3 o'clock
  } cases[] = {
      {3700, 283.32, 43.2, 162},  // long hand at "7"
      {-750, 267.3, 243, 0},
      {26500, 5.4, 144, 90},  // long hand down across the card's window
  };
  for (const Case& c : cases) {
    LoadedGauge fresh{"Druvenna_Altimeter", GetParam()};
    fresh.Installed();
    fresh.variables.Set(VAR_ALTITUDE, c.feet);
    fresh.variables.Set(VAR_PRESSURE_SETTING, 29.92);
    fresh->Update();
    fresh->Draw();
    const Picture& frame = Compose(*fresh, 1.0);
    EXPECT_GE(BladeAlong(frame, c.short_hand, 30, 48), 0.8) << c.feet << " short hand";
    EXPECT_LE(BladeAlong(frame, c.short_hand, 58, 75), 0.1) << c.feet << " short hand reaches too far";
    EXPECT_GE(BladeAlong(frame, c.medium_hand, 60, 78), 0.8) << c.feet << " medium hand";
    EXPECT_LE(BladeAlong(frame, c.medium_hand, 88, 110), 0.1) << c.feet << " medium hand reaches too far";
    EXPECT_GE(BladeAlong(frame, c.long_hand, 88, 115), 0.8) << c.feet << " long hand";
  }
}

// Directions of the card's long marks seen in the window: only they cross radius 92 (the short marks begin at 94,
// the numerals end at 90).
std::vector<double> LongMarksInWindow(const Picture& frame) {
  std::vector<double> centres;
  double start = -1;
  for (double d = 64; d <= 116; d += 0.1) {
    const bool cream = IsCream(At(frame, d, 92));
    if (cream && start < 0) start = d;
    if (!cream && start >= 0) {
      centres.push_back((start + d - 0.1) / 2);
      start = -1;
    }
  }
  return centres;
}

TEST_P(AltimeterTest, DrawnCardShowsTheSettingInTheMiddleOfTheWindow) {
  // A long mark every 0.1 of the scale, 10 degrees apart; the setting stands straight below the pivot (90) and
  // higher values lie to its left.
  gauge.Installed();
  for (double setting : {29.92, 29.0, 30.0, 28.57, 29.45, 31.13}) {
    const std::vector<double> marks = LongMarksInWindow(Drawn(0, setting));
    EXPECT_GE(marks.size(), 4u) << setting;
    for (double m : marks) {
      const double value = setting + (m - 90) / 100;
      EXPECT_NEAR(value, std::round(value * 10) / 10, 0.01) << "setting " << setting << ": a long mark at " << m;
    }
  }
}

TEST_P(AltimeterTest, AtTheEndsOfTheScaleTheCardShowsItsUnmarkedBand) {
  // The 20 degrees from 31.5 round to 28.1 carry no marks: at the low end they lie right of the middle, at the
  // high end left of it.
  struct Case {
    double setting;
    double scale_end;           // direction of the 28.1 or the 31.5 mark
    double band_from, band_to;  // directions where no mark may show
  } cases[] = {
      {28.1, 90, 72, 88},  {28.25, 75, 64, 73},    {27, 90, 72, 88},  {kNaN, 90, 72, 88},
      {31.5, 90, 92, 108}, {31.38, 102, 104, 116}, {35, 90, 92, 108},
  };
  gauge.Installed();
  for (const Case& c : cases) {
    const std::vector<double> marks = LongMarksInWindow(Drawn(0, c.setting));
    bool end_found = false;
    for (double m : marks) {
      end_found |= std::abs(m - c.scale_end) <= 1.0;
      EXPECT_FALSE(m >= c.band_from && m <= c.band_to) << c.setting << ": a mark at " << m << " in the band";
    }
    EXPECT_TRUE(end_found) << c.setting << ": no end of the scale at " << c.scale_end;
  }
}

TEST_P(AltimeterTest, ANumeralStandsInTheMiddleForEvenTenthsOnly) {
  // Numerals every 0.2 from 28.2 on radius 80 to 90; for an odd tenth the middle falls between two of them.
  gauge.Installed();
  const auto ink_at_bottom = [&](double setting) {
    const Picture& frame = Drawn(0, setting);
    int cream = 0;
    for (double d = 88; d <= 92; d += 0.5) {
      for (double r = 82; r <= 88; r += 1) cream += IsCream(At(frame, d, r));
    }
    return cream;
  };
  EXPECT_GT(ink_at_bottom(29.0), 0);
  EXPECT_GT(ink_at_bottom(30.4), 0);
  EXPECT_EQ(ink_at_bottom(29.1), 0);
  EXPECT_EQ(ink_at_bottom(30.5), 0);
}

bool Cream(Rgb c) { return c.r > 150 && c.r - c.b > 35; }

TEST_P(AltimeterTest, FaceCarriesFiftyMarksAndNoFive) {
  const IndexedBitmap face = ModuleBitmap("Druvenna_Altimeter", GetParam(), 200);
  const auto at = [&](double degrees, double r) {
    const double a = degrees * M_PI / 180;
    return face.At(static_cast<int>(std::lround(kPivotX + r * std::cos(a))),
                   static_cast<int>(std::lround(kPivotY + r * std::sin(a))));
  };
  for (int k = 0; k < 50; ++k) {
    const double mark = 270 + 7.2 * k;
    EXPECT_TRUE(Cream(at(mark, 115))) << "mark " << k;
    EXPECT_EQ(Cream(at(mark, 106)), k % 5 == 0) << "mark " << k << ": long every fifth";
    EXPECT_FALSE(Cream(at(mark + 3.6, 115))) << "between marks " << k << " and " << k + 1;
  }
  // The place of "5", above the window: nothing from radius 70 to 100 straight down.
  for (double r = 70; r <= 100; r += 1) EXPECT_FALSE(Cream(at(90, r))) << r;
  // Transparent outside the disc, near-black inside where nothing is painted.
  EXPECT_EQ(face.At(31, 153), (Rgb{0, 0, 0}));
  EXPECT_EQ(face.At(32, 153), (Rgb{8, 8, 8}));
  EXPECT_EQ(face.At(154, 29), (Rgb{0, 0, 0}));
  EXPECT_EQ(face.At(154, 30), (Rgb{8, 8, 8}));
  EXPECT_EQ(face.At(154, 275), (Rgb{8, 8, 8}));
  EXPECT_EQ(face.At(154, 276), (Rgb{0, 0, 0}));
}

TEST_P(AltimeterTest, CardCarriesItsScaleOverThreeHundredFortyDegrees) {
  const IndexedBitmap card = ModuleBitmap("Druvenna_Altimeter", GetParam(), 600);
  const auto at = [&](double degrees, double r) {
    const double a = degrees * M_PI / 180;
    return card.At(static_cast<int>(std::floor(128 + r * std::cos(a))),
                   static_cast<int>(std::floor(128 + r * std::sin(a))));
  };
  // Value v at (v - 28.1) * 100 degrees clockwise from 3 o'clock: a mark every 2 degrees, long every 10.
  for (int k = 0; k <= 170; ++k) {
    EXPECT_TRUE(Cream(at(2 * k, 122))) << "mark " << k;
    EXPECT_EQ(Cream(at(2 * k, 115)), k % 5 == 0) << "mark " << k << ": long every fifth";
  }
  for (double d = 342; d <= 358; d += 1) EXPECT_FALSE(Cream(at(d, 122))) << d << ": the unscaled band";
  EXPECT_EQ(card.At(0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(card.At(128, 128), (Rgb{8, 8, 8}));
}

TEST_P(AltimeterTest, CardWindowIsTheRingBelowThePivotInTwoColours) {
  const IndexedBitmap mask = ModuleBitmap("Druvenna_Altimeter", GetParam(), 603);
  EXPECT_EQ(mask.palette[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(mask.palette[1], (Rgb{1, 1, 1}));
  int x0 = 999, x1 = -1, y0 = 999, y1 = -1;
  for (int y = 0; y < mask.height; ++y) {
    for (int x = 0; x < mask.width; ++x) {
      const uint8_t i = mask.pixels[static_cast<size_t>(y) * mask.width + x];
      ASSERT_LE(i, 1) << x << "," << y;
      if (i == 1) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  EXPECT_EQ((std::vector{x0, x1, y0, y1}), (std::vector{12, 96, 11, 44}));
  EXPECT_EQ(mask.At(54, 30), (Rgb{1, 1, 1}));  // radius 87 straight below the pivot
  EXPECT_EQ(mask.At(54, 15), (Rgb{0, 0, 0}));  // inside radius 75
}

TEST_P(AltimeterTest, HandsArePaleOliveBladesWithWhiteUnusedAtEntryZero) {
  const struct {
    uint32_t id;
    int width, height, blade_row;
  } hands[] = {{300, 60, 15, 7}, {400, 90, 15, 7}, {500, 128, 19, 9}};
  for (const auto& h : hands) {
    const IndexedBitmap hand = ModuleBitmap("Druvenna_Altimeter", GetParam(), h.id);
    EXPECT_EQ(hand.width, h.width);
    EXPECT_EQ(hand.height, h.height);
    EXPECT_EQ(hand.palette[0], (Rgb{255, 255, 255})) << h.id;
    for (uint8_t i : hand.pixels) EXPECT_NE(i, 0) << h.id << ": entry 0 is used";
    EXPECT_EQ(hand.At(0, 0), (Rgb{0, 0, 0})) << h.id;
    // The point's last column, on the blade's middle row, and its upper and lower edges.
    const Rgb tip = hand.At(h.width - 1, h.blade_row);
    EXPECT_TRUE(std::abs(tip.r - tip.g) <= 2 && tip.g - tip.b >= 30) << h.id;
    EXPECT_EQ(hand.At(h.width - 20, h.blade_row - 4), (Rgb{189, 189, 148})) << h.id;
    EXPECT_EQ(hand.At(h.width - 20, h.blade_row + 4), (Rgb{70, 70, 30})) << h.id;
    EXPECT_EQ(hand.At(h.width - 1, h.blade_row - 2), (Rgb{0, 0, 0})) << h.id << ": the point narrows";
  }
  const IndexedBitmap long_hand = ModuleBitmap("Druvenna_Altimeter", GetParam(), 500);
  EXPECT_EQ(long_hand.At(60, 0), (Rgb{6, 6, 6}));
  EXPECT_EQ(long_hand.At(60, 18), (Rgb{6, 6, 6}));
}

INSTANTIATE_TEST_SUITE_P(Builds, AltimeterTest, ::testing::Bool(), BuildName);

}  // namespace
}  // namespace gaugehost::testing
