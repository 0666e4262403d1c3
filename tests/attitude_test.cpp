// The attitude indicator: the horizon bar's value routine with the pitch trim, the trim's knob, and how the bar,
// the bank ring and the fixed symbol are drawn.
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
constexpr size_t kBar = 1, kRing = 2;
constexpr double kCentre = 157;
constexpr uint64_t kMouseArgs[2] = {0, 0};  // the host's two arguments, which the functions do not read

class AttitudeTest : public ::testing::TestWithParam<bool> {
 protected:
  LoadedGauge gauge{"Corvale_Attitude", GetParam()};

  // The knob's halves, called as the host calls a mouse function.
  uint64_t Function(size_t entry) {
    const MouseRectRecord& m = gauge->mouse_rects().at(entry);
    EXPECT_EQ(m.kind, MOUSE_CHILD);
    return m.mouse_function;
  }
  int32_t Down() {
    return static_cast<int32_t>(
        gauge->module().Call(RoutineType::kMouseFunction, Function(2), kMouseArgs, "PitchOffsetDown"));
  }
  int32_t Up() {
    return static_cast<int32_t>(
        gauge->module().Call(RoutineType::kMouseFunction, Function(3), kMouseArgs, "PitchOffsetUp"));
  }

  const std::vector<ElementState>& Read(double pitch, double bank) {
    gauge.variables.Set(VAR_PITCH, pitch);
    gauge.variables.Set(VAR_BANK, bank);
    gauge->Update();
    return gauge->elements();
  }
  // The corrected pitch: the bar's y value is 1.2 times it.
  double Pitch(double pitch) { return Read(pitch, 0)[kBar].dy / 1.2; }
  double Offset() { return Pitch(0); }

  Picture Drawn(double pitch, double bank) {
    Read(pitch, bank);
    gauge->Draw();
    return Compose(*gauge, 1.0);
  }
};

TEST_P(AttitudeTest, BarFollowsThePitchWithinEightyNineDegrees) {
  struct Case {
    double pitch, corrected;
  } cases[] = {
      {0, 0},   {45.25, 45.25}, {-30, -30},  {89, 89},   {-89, -89},   {89.000001, 89}, {-89.000001, -89},
      {95, 89}, {-95, -89},     {kNaN, -89}, {kInf, 89}, {-kInf, -89},
  };
  gauge.Installed();
  for (const Case& c : cases) EXPECT_NEAR(Pitch(c.pitch), c.corrected, 1e-12) << c.pitch;
}

TEST_P(AttitudeTest, TrimIsAddedBeforeTheLimit) {
  struct Case {
    int offset;
    double pitch, corrected;
  } cases[] = {
      {10, 85, 89},                                       // 95, y value 106.8
      {10, 80, 89},                                       // 90
      {10, 79, 89},                                       // exactly 89
      {10, 78.5, 88.5}, {10, 0, 10},     {10, -99, -89},  // -89 exactly
      {-10, -80, -89},  {-10, -79, -89}, {-10, 20, 10},  {-3, 2, -1}, {3, kNaN, -89},
  };
  gauge.Installed();
  for (const Case& c : cases) {
    // From the lower bound, then up: only the knob sets the trim.
    for (int i = 0; i < 21; ++i) Down();
    for (int i = -10; i < c.offset; ++i) Up();
    EXPECT_NEAR(Read(c.pitch, 0)[kBar].dy, 1.2 * c.corrected, 1e-9) << "trim " << c.offset << ", pitch " << c.pitch;
  }
}

TEST_P(AttitudeTest, KnobStepsTheTrimByOneAndStopsAtTen) {
  gauge.Installed();
  EXPECT_DOUBLE_EQ(Offset(), 0.0);
  // Right half from load: 1 to 10, then it stays at 10.
  for (int i = 1; i <= 12; ++i) {
    EXPECT_EQ(Up(), 0);
    EXPECT_DOUBLE_EQ(Offset(), std::min(i, 10)) << "up click " << i;
  }
  // Left half from 10: twenty clicks reach -10, further ones leave it there.
  for (int i = 1; i <= 22; ++i) {
    EXPECT_EQ(Down(), 0);
    EXPECT_DOUBLE_EQ(Offset(), std::max(10 - i, -10)) << "down click " << i;
  }
  EXPECT_EQ(Up(), 0);
  EXPECT_DOUBLE_EQ(Offset(), -9);
}

// Two functions, which ignore their arguments and ask the host for nothing.
TEST_P(AttitudeTest, MouseFunctionsIgnoreTheirArgumentsAndCallNoService) {
  gauge.Installed();
  const uint64_t up = Function(3), down = Function(2);
  EXPECT_NE(up, down);
  gauge->RecordCalls(true);
  gauge->ClearCalls();
  const uint64_t args[][2] = {{0, 0}, {0x20000000, 7}, {0xffffffff, 0xffffffff}};
  for (const auto& a : args) {
    EXPECT_EQ(gauge->module().Call(RoutineType::kMouseFunction, up, a, "PitchOffsetUp"), 0u);
    EXPECT_EQ(gauge->module().Call(RoutineType::kMouseFunction, up, a, "PitchOffsetUp"), 0u);
    EXPECT_EQ(gauge->module().Call(RoutineType::kMouseFunction, down, a, "PitchOffsetDown"), 0u);
  }
  EXPECT_TRUE(gauge->calls().empty());
  EXPECT_DOUBLE_EQ(Offset(), 3);
}

TEST_P(AttitudeTest, ClicksOnTheKnobHalvesTrimThePitch) {
  struct Case {
    int x, y, change;
  } cases[] = {
      {249, 249, -1}, {280, 312, -1}, {280, 249, -1}, {281, 249, 1}, {312, 312, 1},
      {248, 280, 0},  {290, 248, 0},  {290, 313, 0},  {157, 157, 0}, {20, 20, 0},
  };
  gauge.Installed();
  Up();  // from 1, so that a click down shows
  for (const Case& c : cases) {
    const double before = Offset();
    gauge->Click(c.x, c.y);
    EXPECT_DOUBLE_EQ(Offset(), before + c.change) << c.x << "," << c.y;
  }
}

TEST_P(AttitudeTest, BarAndRingTurnTogetherAgainstTheBank) {
  gauge.Installed();
  for (double bank : {0.0, 30.0, -30.0, 90.0, 180.0, -180.0, 400.0}) {
    const auto& e = Read(0, bank);
    EXPECT_EQ(e[kBar].turn, -bank) << bank;
    EXPECT_EQ(e[kRing].turn, -bank) << bank;
    EXPECT_EQ(e[kRing].dy, 0.0);
  }
}

// Colours of the drawn instrument.
bool IsCream(const uint8_t* p) { return p[0] > 150 && p[0] - p[2] >= 35; }

const uint8_t* At(const Picture& frame, double degrees, double radius, double across = 0) {
  const double a = degrees * M_PI / 180;
  const double x = kCentre + radius * std::cos(a) - across * std::sin(a);
  const double y = kCentre + radius * std::sin(a) + across * std::cos(a);
  return frame.At(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

// Whether the horizon bar (4 pixels thick) crosses the ray at `degrees` somewhere between radius 50 and 90, looking
// only where the ring's mask lets the textures show (not on the post, wings or pointer).
bool BarOnRay(const Picture& frame, const IndexedBitmap& ring_mask, double degrees) {
  const double a = degrees * M_PI / 180;
  for (double r = 50; r <= 90; r += 10) {
    for (double across = -6; across <= 6; across += 0.5) {
      const int x = static_cast<int>(std::lround(kCentre + r * std::cos(a) - across * std::sin(a)));
      const int y = static_cast<int>(std::lround(kCentre + r * std::sin(a) + across * std::cos(a)));
      if (ring_mask.At(x - 29, y - 29) == Rgb{1, 1, 1} && IsCream(frame.At(x, y))) return true;
    }
  }
  return false;
}

TEST_P(AttitudeTest, DrawnBarDipsOnTheSideOfAPositiveBank) {
  struct Case {
    double bank;
    double along;  // the bar's direction from the centre, clockwise from 3 o'clock
  } cases[] = {{0, 0}, {30, 30}, {-30, -30}, {60, 60}, {90, 90}, {-45, -45}};
  gauge.Installed();
  const IndexedBitmap& mask = gauge->elements()[kRing].mask();
  for (const Case& c : cases) {
    const Picture& frame = Drawn(0, c.bank);
    for (double end : {c.along, c.along + 180}) {
      if (Reduced(end) == 270) continue;  // straight up the bar lies behind the post
      EXPECT_TRUE(BarOnRay(frame, mask, end)) << "bank " << c.bank << ": no bar at " << end;
    }
    for (double off : {c.along + 60, c.along - 60, c.along + 120, c.along - 120}) {
      EXPECT_FALSE(BarOnRay(frame, mask, off)) << "bank " << c.bank << ": bar at " << off;
    }
  }
}

TEST_P(AttitudeTest, DrawnRingBringsItsMarksUnderTheFixedPointer) {
  struct Case {
    double bank;
  } cases[] = {{0}, {30}, {-30}, {60}, {-75}};
  gauge.Installed();
  for (const Case& c : cases) {
    // The dot, 110 pixels below the centre at zero bank, turns clockwise with a positive bank.
    const Picture& frame = Drawn(0, c.bank);
    EXPECT_TRUE(IsCream(At(frame, 90 + c.bank, 110))) << "bank " << c.bank;
  }
  // At 90 the right-hand bar stands under the pointer, radius 104 to 123.
  const Picture& frame = Drawn(0, 90);
  for (double r = 106; r <= 121; r += 1) EXPECT_TRUE(IsCream(At(frame, 90, r))) << r;
}

TEST_P(AttitudeTest, FixedSymbolAndPointerStayStillOverTheTurningRing) {
  gauge.Installed();
  const struct {
    int x, y;
  } fixed[] = {{157, 240}, {157, 252}, {110, 154}, {204, 154}, {157, 156}, {157, 80}, {157, 35}};
  std::vector<std::vector<uint8_t>> still;
  const Picture& level = Drawn(0, 0);
  for (const auto& f : fixed) still.emplace_back(level.At(f.x, f.y), level.At(f.x, f.y) + 4);
  EXPECT_TRUE(IsCream(level.At(157, 240))) << "pointer";
  EXPECT_TRUE(IsCream(level.At(110, 154))) << "left wing";
  EXPECT_EQ(std::vector<uint8_t>(level.At(157, 80), level.At(157, 80) + 3), (std::vector<uint8_t>{31, 30, 33}))
      << "post";
  for (double bank : {45.0, -120.0}) {
    const Picture& turned = Drawn(20, bank);
    for (size_t i = 0; i < std::size(fixed); ++i) {
      const uint8_t* p = turned.At(fixed[i].x, fixed[i].y);
      EXPECT_EQ(std::vector<uint8_t>(p, p + 4), still[i])
          << "bank " << bank << " at " << fixed[i].x << "," << fixed[i].y;
    }
  }
}

TEST_P(AttitudeTest, HorizonShowsThroughTheRingsEmptyCentre) {
  gauge.Installed();
  const Picture& frame = Drawn(0, 0);
  const uint8_t* inside = At(frame, 225, 70);  // the grey field, upper left of the wings
  EXPECT_NEAR(inside[0], 27, 2);
  EXPECT_NEAR(inside[2], 27, 2);
  const uint8_t* band = At(frame, 225, 115);  // the ring's band
  EXPECT_NEAR(band[0], 8, 2);
  EXPECT_EQ(band[3], 255);
}

TEST_P(AttitudeTest, HorizonTextureIsOpaqueGreyWithTheBarAcrossItsMiddleRow) {
  const IndexedBitmap horizon = ModuleBitmap("Corvale_Attitude", GetParam(), 300);
  EXPECT_EQ(horizon.palette[0], (Rgb{255, 255, 255}));
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      ASSERT_NE(horizon.pixels[static_cast<size_t>(y) * 256 + x], 0) << x << "," << y;
      const Rgb expected = y == 255                          ? Rgb{8, 8, 8}
                           : y == 128 && x >= 80 && x <= 175 ? Rgb{231, 198, 165}
                                                             : Rgb{27, 27, 27};
      ASSERT_EQ(horizon.At(x, y), expected) << x << "," << y;
    }
  }
}

TEST_P(AttitudeTest, MasksAreTwoColourDiscsWithTheFixedSymbolOnTheRings) {
  const IndexedBitmap bar = ModuleBitmap("Corvale_Attitude", GetParam(), 303);
  const IndexedBitmap ring = ModuleBitmap("Corvale_Attitude", GetParam(), 403);
  for (const IndexedBitmap* mask : {&bar, &ring}) {
    EXPECT_EQ(mask->palette[0], (Rgb{0, 0, 0}));
    EXPECT_EQ(mask->palette[1], (Rgb{1, 1, 1}));
    EXPECT_EQ(mask->At(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(mask->At(mask->width / 2, mask->height / 2 + 40), (Rgb{1, 1, 1}));
    EXPECT_EQ(mask->At(0, mask->height / 2), (Rgb{1, 1, 1}));  // the disc spans the whole width
  }
  for (uint8_t i : bar.pixels) ASSERT_LE(i, 1);
  const struct {
    int x, y;
    Rgb colour;
  } fixed[] = {
      {107, 0, {31, 30, 33}},      {147, 0, {31, 30, 33}},      {106, 0, {0, 0, 0}},
      {148, 0, {0, 0, 0}},         {117, 100, {31, 30, 33}},    {139, 100, {31, 30, 33}},
      {116, 100, {1, 1, 1}},       {140, 100, {1, 1, 1}},       {72, 125, {220, 199, 166}},
      {184, 125, {220, 199, 166}}, {98, 130, {1, 1, 1}},        {102, 130, {220, 199, 166}},
      {128, 127, {220, 199, 166}}, {120, 200, {220, 199, 166}}, {136, 200, {220, 199, 166}},
      {125, 229, {220, 199, 166}}, {124, 229, {1, 1, 1}},       {128, 231, {1, 1, 1}},
  };
  for (const auto& f : fixed) EXPECT_EQ(ring.At(f.x, f.y), f.colour) << f.x << "," << f.y;
}

TEST_P(AttitudeTest, RingTextureIsABandAroundATransparentCentre) {
  const IndexedBitmap ring = ModuleBitmap("Corvale_Attitude", GetParam(), 400);
  EXPECT_EQ(ring.At(128, 128), (Rgb{0, 0, 0}));
  EXPECT_EQ(ring.At(128, 30), (Rgb{0, 0, 0}));  // radius 98
  EXPECT_EQ(ring.At(128, 20), (Rgb{8, 8, 8}));  // radius 108
  EXPECT_EQ(ring.At(0, 0), (Rgb{8, 8, 8}));
  const Rgb cream{220, 199, 166};
  EXPECT_EQ(ring.At(128, 238), cream);  // the dot
  for (int x : {5, 24, 231, 250}) EXPECT_EQ(ring.At(x, 128), cream) << x;
  EXPECT_NE(ring.At(128, 18), cream);  // no mark at the top
}

// Without a gauge held open by the fixture, so that the module is really unloaded in between.
class AttitudeLoadTest : public ::testing::TestWithParam<bool> {};

TEST_P(AttitudeLoadTest, TrimLastsOnlyWhileTheModuleIsLoaded) {
  {
    LoadedGauge first{"Corvale_Attitude", GetParam()};
    first.Installed();
    const MouseRectRecord& up = first->mouse_rects().at(3);
    for (int i = 0; i < 4; ++i)
      first->module().Call(RoutineType::kMouseFunction, up.mouse_function, kMouseArgs, "PitchOffsetUp");
    first->Update();
    EXPECT_NEAR(first->elements()[kBar].dy, 4.8, 1e-12);
  }
  LoadedGauge again{"Corvale_Attitude", GetParam()};
  again.Installed();
  again->Update();
  EXPECT_EQ(again->elements()[kBar].dy, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Builds, AttitudeTest, ::testing::Bool(), BuildName);
INSTANTIATE_TEST_SUITE_P(Builds, AttitudeLoadTest, ::testing::Bool(), BuildName);

}  // namespace
}  // namespace gaugehost::testing
