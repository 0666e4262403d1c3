// The boost gauge: manifold pressure raised by a gated factor and turned into pounds per square inch on both
// builds, the two stand-alone variables initialised after the elements, and a needle that sweeps 310 degrees.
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
const char* const kModule = "Corvale_Boost";

class BoostTest : public ::testing::TestWithParam<bool> {
 protected:
  LoadedGauge gauge{kModule, GetParam()};

  // The needle after one update with pressure 152, factor 128 and gate 136.
  const ElementState& Read(double raw, double factor = 0, double gate = 0) {
    gauge.variables.Set(VAR_MANIFOLD_PRESSURE, raw);
    gauge.variables.Set(VAR_BOOST_FACTOR, factor);
    gauge.variables.Set(VAR_BOOST_GATE, gate);
    gauge->Update();
    return gauge->elements().at(1);
  }
};

TEST_P(BoostTest, InstallInitialisesTheFactorThenTheGateAfterTheElements) {
  gauge->RecordCalls(true);
  gauge->ClearCalls();
  gauge->Install();
  const std::vector<ServiceCall> calls = gauge->calls();  // a copy: the log is cleared below
  ASSERT_EQ(ServiceNames(*gauge.gauge),
            (std::vector<std::string>{"InstallElements", "InitializeVariable", "InitializeVariable",
                                      "InstallMouseRects", "RegisterMouseRects"}));
  const uint64_t root = gauge->RootElement();
  EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{root, gauge->module().ResourceHandle()}));
  RecordReader reader(gauge->module());
  EXPECT_EQ(reader.VariableId(calls[1].args[0]), 128);
  EXPECT_EQ(reader.VariableId(calls[2].args[0]), 136);
  // The face size pointer comes from the image record that InstallElements stored.
  EXPECT_EQ(calls[3].args[2], reader.Pointer(reader.StaticImageWord(root)) + 4);
  EXPECT_EQ(calls[3].args[1], gauge->header().address);
  EXPECT_EQ(calls[4].args, (std::vector<uint64_t>{calls[3].args[0], gauge->header().address}));

  // Every update looks both up again, the factor first, through the same records.
  gauge->Initialize();
  gauge->ClearCalls();
  Read(30000);
  ASSERT_EQ(ServiceNames(*gauge.gauge),
            (std::vector<std::string>{"UpdateElements", "LookupVariable", "LookupVariable"}));
  EXPECT_EQ(gauge->calls()[1].args[0], calls[1].args[0]);
  EXPECT_EQ(gauge->calls()[2].args[0], calls[2].args[0]);
}

TEST_P(BoostTest, ReadingIsTheGatedPressureInPoundsAboveOneAtmosphere) {
  struct Case {
    double raw, factor, gate, reading;
  } cases[] = {
      {0, 0, 0, -6},                     // everything 0: on the -6 mark
      {29920, 0, 0, -0.000304},          // 29.92 inches: about 0, not limited
      {29920, 5460, 2999.9, -0.000304},  // gate just short: the factor is ignored
      {29920, 5460, 3000, 14.699392},    // gate exactly 3000: doubled
      {29920, 5460, kNaN, -0.000304},    // a gate that is not a number is closed
      {29920, 0, 5000, -0.000304},       // factor 0 with the gate open
      {10000, 16380, 3000, 4.952},       // four times the pressure
      {29920, -2730, 3000, -6},          // half the pressure: -7.350152, below the scale
      {60000, -5460, 3000, -6},          // (1 + f) = 0: any pressure reads -6
      {60000, -10920, 3000, -6},         // (1 + f) < 0
      {17710, 0, 0, -5.999077},          // the bottom of the scale at about 17.71 inches
      {80810, 0, 0, 25},                 // 25.0019: the top at about 80.81 inches
      {80800, 0, 0, 24.99704},           // just short of the top
      {1e9, 0, 0, 25},                   // far above
      {kInf, 0, 0, 25},                  // infinite pressure
      {-kInf, 0, 0, -6},                 // far below
      {kNaN, 0, 0, -6},                  // a reading that is not a number
      {29920, kNaN, 3000, -6},           // likewise, through the factor
  };
  gauge.Installed();
  for (const Case& c : cases) {
    EXPECT_NEAR(Read(c.raw, c.factor, c.gate).value, c.reading, 1e-6)
        << c.raw << ", factor " << c.factor << ", gate " << c.gate;
  }
  EXPECT_EQ(Read(0).value, -6.0);
  EXPECT_EQ(Read(kNaN).value, -6.0);
  EXPECT_EQ(Read(1e9).value, 25.0);
}

// Divided into thousands, raised by (1 + factor / 5460), times 0.4913, less 14.7, in this order: each of these
// readings, to the last bit, tells the order from another one (a reciprocal of 5460, thousandths by multiplying,
// the factor applied after the conversion or to the raw value).
TEST_P(BoostTest, ReadingFollowsTheStepsInTheirOrder) {
  struct Case {
    double raw, factor, gate, reading;
  } cases[] = {
      {60001, 0, 0, 14.778491299999999},          {30000, 2261, 3000, 6.1424576923076941},
      {30000, 4351, 3000, 11.784309340659345},    {15321, 2730, 3000, -3.4091890499999984},
      {15321, 11000.5, 3000, 7.9925999563461545},
  };
  gauge.Installed();
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.raw, c.factor, c.gate).value, c.reading) << c.raw << ", factor " << c.factor;
  }
}

TEST_P(BoostTest, NeedleSweepsTheScaleAndNeverEntersTheBareSector) {
  gauge.Installed();
  const ElementState& needle = Read(0);  // -6
  EXPECT_NEAR(needle.angle, 210.01, 0.01);
  int updates = 0;
  while (needle.angle < needle.scale_angles[5] && updates < 100) {
    Read(1e6);  // 25
    ++updates;
    EXPECT_GE(needle.angle, needle.scale_angles[0]);
    EXPECT_LE(needle.angle, needle.scale_angles[5]);
  }
  EXPECT_EQ(updates, 52);  // 310.04 degrees clockwise, not the 50 of the short way across the left
  EXPECT_NEAR(Reduced(needle.angle), 160.05, 0.01);
  while (needle.angle > needle.scale_angles[0] && updates < 200) {
    Read(0);
    ++updates;
    EXPECT_GE(needle.angle, needle.scale_angles[0]);
  }
  EXPECT_EQ(updates, 104);
}

TEST_P(BoostTest, ReadingsOnTheTablePointsDrawTheNeedleOnTheirMarks) {
  const IndexedBitmap face = ModuleBitmap(kModule, GetParam(), 200);
  // Pressures that read -6, 0, 6, 12, 18 and 25, to 0.00002, and the marks of those readings.
  struct Case {
    double raw, reading, mark;
  } cases[] = {{17708.1, -6, 210}, {29920.6, 0, 270}, {42133.1, 6, 330},
               {54345.6, 12, 30},  {66558.1, 18, 90}, {80806.0, 25, 160}};
  for (const Case& c : cases) {
    EXPECT_NEAR(AngleBetween(MarkDirection(face, kPivot, 122, 130, c.mark, 2), c.mark), 0, 0.5) << c.reading;
    const DrawnNeedle drawn = DrawOnce(kModule, GetParam(), VAR_MANIFOLD_PRESSURE, c.raw, kPivot);
    EXPECT_NEAR(drawn.value, c.reading, 2e-5);
    EXPECT_NEAR(AngleBetween(drawn.direction, c.mark), 0, 1.0) << c.reading;
  }
}

TEST_P(BoostTest, FaceHasItsScaleNumeralsAndLegend) {
  const IndexedBitmap face = ModuleBitmap(kModule, GetParam(), 200);
  ASSERT_EQ(face.width, 276);
  ASSERT_EQ(face.height, 276);
  // A disc spanning x and y 2 to 273.
  EXPECT_EQ(face.At(1, 138), (Rgb{0, 0, 0}));
  EXPECT_NE(face.At(2, 138), (Rgb{0, 0, 0}));
  EXPECT_NE(face.At(273, 138), (Rgb{0, 0, 0}));
  EXPECT_EQ(face.At(274, 138), (Rgb{0, 0, 0}));
  EXPECT_EQ(face.At(138, 1), (Rgb{0, 0, 0}));
  EXPECT_EQ(face.At(138, 274), (Rgb{0, 0, 0}));
  EXPECT_EQ(face.At(138, 138), (Rgb{8, 8, 8}));
  // A mark at every reading from -6 to 25, and nothing from 25 round to -6 on the left.
  for (int v = -6; v <= 25; ++v) {
    const double mark = Reduced(270 + 10 * v);
    EXPECT_NEAR(AngleBetween(MarkDirection(face, kPivot, 122, 130, mark, 2), mark), 0, 0.5) << v;
    // Major marks at the even readings stand out past the arc; the minor ones end on it.
    EXPECT_EQ(MarkDirection(face, kPivot, 134.8, 136, mark, 1) == 0, v % 2 != 0) << v;
  }
  EXPECT_TRUE(SectorIsBare(face, kPivot, 110, 137, 162, 208));
  EXPECT_FALSE(SectorIsBare(face, kPivot, 131.5, 133.5, 89, 91));  // the arc
  // Inside the marks only: the "4" left of the "0" has the inner end of the -4 mark at its top left corner.
  const struct {
    const char* text;
    std::vector<int> box;
  } legends[] = {{"-4 as 4", {64, 47, 83, 75}}, {"0", {128, 28, 146, 57}},    {"4", {186, 47, 205, 75}},
                 {"8", {225, 107, 243, 136}},   {"12", {191, 168, 230, 196}}, {"16", {153, 210, 192, 239}},
                 {"20", {85, 210, 126, 239}},   {"24", {46, 170, 88, 198}},   {"BOOST", {86, 84, 196, 107}}};
  for (const auto& l : legends) EXPECT_EQ(InkBox(face, l.box, kPivot, 115), l.box) << l.text;
  // The left-hand "4" has no sign: nothing bright left of it on its middle row.
  for (int x = 50; x < 64; ++x) EXPECT_LE(face.At(x, 61).r, 120) << x;
}

INSTANTIATE_TEST_SUITE_P(Builds, BoostTest, ::testing::Bool(), BuildName);

}  // namespace
}  // namespace gaugehost::testing
