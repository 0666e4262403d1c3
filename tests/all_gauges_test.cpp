// What every gauge shares, as one table across the nine: the frame's records as the host reads them, the native
// build and the .gau computing every routine alike to the bit, and the tan needle three gauges carry. Each gauge's
// own suite checks what is its alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/gauge_records.h"
#include "frame/host_numbers.h"
#include "tests/dial_checks.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

struct FailureEntry {
  int32_t key, action;
  auto operator<=>(const FailureEntry&) const = default;
};

// A sweep of one host variable's values.
struct Sweep {
  int32_t variable;
  double from, to, step;
};

// The values the gauges' description gives each module.
struct GaugeRow {
  const char* module;
  const char* name;
  uint32_t default_size;
  std::vector<std::string> install;  // the services Install calls, in order
  std::vector<uint32_t> elements;    // resource ids, the tree depth first
  size_t mouse_rects;
  uint32_t outer_help;
  bool one_start_stop;                 // ModuleInit and ModuleDeinit one routine
  std::vector<FailureEntry> failures;  // the module's one list
  std::vector<size_t> failing;         // the elements that point at it
  std::vector<Sweep> sweeps;           // every variable its routines read
};

const std::vector<std::string> kPlainInstall = {"InstallElements", "InstallMouseRects", "RegisterMouseRects"};
const std::vector<std::string> kVariablesAfter = {"InstallElements", "InitializeVariable", "InitializeVariable",
                                                  "InstallMouseRects", "RegisterMouseRects"};

const GaugeRow kGauges[] = {
    {"Halvirk_Fuel",
     "Fuel Indicator",
     276,
     kVariablesAfter,
     {200, 300},
     3,
     42500,
     true,
     {{1, 2}, {10, 1}},
     {0, 1},
     {{VAR_FUEL_QUANTITY_1, -10, 130, 0.73},
      {VAR_FUEL_QUANTITY_2, -10, 130, 0.73},
      {VAR_FUEL_QUANTITY_3, -10, 130, 0.73}}},
    {"Corvale_Gear",
     "Corvale Gear Indicator",
     101,
     {"InitializeVariable", "InitializeVariable", "InstallElements", "InstallMouseRects", "RegisterMouseRects"},
     {100, 300, 400},
     3,
     0,
     false,
     {},
     {},
     {{VAR_GEAR_POSITION_1, -50, 16500, 91.3}, {VAR_GEAR_POSITION_2, -50, 16500, 91.3}}},
    {"Corvale_OilTemp",
     "Corvale Oil Temperature Guage",
     276,
     kPlainInstall,
     {200, 300},
     3,
     0,
     false,
     {},
     {},
     {{VAR_OIL_TEMPERATURE, -3000, 20000, 117.7}}},
    {"Corvale_Boost",
     "Corvale Boost Gauge",
     276,
     kVariablesAfter,
     {200, 300},
     3,
     0,
     false,
     {},
     {},
     {{VAR_MANIFOLD_PRESSURE, -1000, 60000, 313.3},
      {VAR_BOOST_FACTOR, -100, 11000, 57.1},
      {VAR_BOOST_GATE, -100, 6000, 31.7}}},
    {"Corvale_Airspeed",
     "Corvale Airspeed Gauge",
     276,
     kPlainInstall,
     {200, 300},
     3,
     0,
     false,
     {{6, 1}, {3, 1}},
     {0, 1},
     {{VAR_AIRSPEED, -3.3, 430, 0.77}}},
    {"Druvenna_Altimeter",
     "Druvenna Altimeter",
     181,
     kPlainInstall,
     {200, 600, 300, 400, 500},
     7,
     0,
     false,
     {{7, 1}, {3, 1}},
     {0, 2, 3, 4},
     {{VAR_ALTITUDE, -2000, 60000, 317.1}, {VAR_PRESSURE_SETTING, 27, 33, 0.013}}},
    {"Corvale_Attitude",
     "Corvale Attitude Indicator",
     314,
     kPlainInstall,
     {200, 300, 400},
     7,
     42245,
     false,
     {{8, 0}},
     {0, 1, 2},
     {{VAR_PITCH, -130, 130, 0.71}, {VAR_BANK, -400, 400, 2.3}}},
    {"Druvenna_Turn",
     "Druvenna Turn Coordinator",
     181,
     kPlainInstall,
     {200, 300, 300, 400},
     3,
     0,
     false,
     {{18, 1}, {1, 2}},
     {0, 1, 2},
     {{VAR_SIDE_SLIP, -200, 200, 1.3}, {VAR_TURN_RATE, -2000, 2000, 11.3}}},
    {"Halvirk_VSI",
     "Druvenna VSI Gauge",
     181,
     kPlainInstall,
     {200, 300},
     3,
     0,
     false,
     {{6, 1}, {3, 1}},
     {0, 1},
     {{VAR_VERTICAL_SPEED, -8000, 8000, 43.1}}},
};

// Each gauge in each build.
struct Case {
  const GaugeRow* row;
  bool emulated;
};
std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const GaugeRow& row : kGauges)
    for (bool emulated : {false, true}) cases.push_back({&row, emulated});
  return cases;
}
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.row->module) + (info.param.emulated ? "_gau" : "_native");
}

class EveryGauge : public ::testing::TestWithParam<Case> {};

TEST_P(EveryGauge, RecordsAsTheHostReadsThem) {
  const GaugeRow& row = *GetParam().row;
  LoadedGauge gauge{row.module, GetParam().emulated};
  gauge->RecordCalls(true);
  gauge->ClearCalls();
  gauge->Install();
  EXPECT_EQ(ServiceNames(*gauge.gauge), row.install);
  EXPECT_EQ(gauge->header().name, row.name);
  EXPECT_EQ(gauge->header().default_size, row.default_size);
  EXPECT_EQ(gauge->linkage().module_init == gauge->linkage().module_deinit, row.one_start_stop);

  const auto& elements = gauge->elements();
  ASSERT_EQ(elements.size(), row.elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    EXPECT_EQ(elements[i].record.resource_id, row.elements[i]) << "element " << i;
    const bool failing = std::find(row.failing.begin(), row.failing.end(), i) != row.failing.end();
    std::vector<FailureEntry> failures;
    for (const Failure& f : elements[i].failures) failures.push_back({f.key, f.action});
    EXPECT_EQ(failures, failing ? row.failures : std::vector<FailureEntry>{}) << "element " << i;
    // All elements that carry the list point at the one list.
    if (failing) {
      EXPECT_EQ(elements[i].record.failures_address, elements[row.failing[0]].record.failures_address);
    }
  }
  EXPECT_EQ(elements[0].record.kind, ELEMENT_STATIC_IMAGE) << "the root is the face";

  ASSERT_EQ(gauge->mouse_rects().size(), row.mouse_rects);
  EXPECT_EQ(gauge->mouse_rects()[0].kind, MOUSE_PARENT);
  EXPECT_EQ(gauge->mouse_rects()[0].help_id, row.outer_help);
}

INSTANTIATE_TEST_SUITE_P(Table, EveryGauge, ::testing::ValuesIn(AllCases()), CaseName);

// Native and .gau builds of one gauge, updated side by side.
class BothBuilds : public ::testing::TestWithParam<const GaugeRow*> {};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every routine result the host keeps, to the bit: needles' values, sprites' three axes, lamps' hidden bits.
void ExpectSameState(const Gauge& native, const Gauge& gau, const std::string& where) {
  ASSERT_EQ(native.elements().size(), gau.elements().size());
  for (size_t i = 0; i < native.elements().size(); ++i) {
    const ElementState &n = native.elements()[i], &g = gau.elements()[i];
    ASSERT_TRUE(SameBits(n.value, g.value)) << where << ", element " << i << ": " << n.value << " and " << g.value;
    ASSERT_TRUE(SameBits(n.dx, g.dx) && SameBits(n.dy, g.dy) && SameBits(n.turn, g.turn)) << where << ", element " << i;
    ASSERT_EQ(n.hidden, g.hidden) << where << ", element " << i;
  }
}

TEST_P(BothBuilds, AgreeToTheLastBitOnEveryRoutineOverASweep) {
  const GaugeRow& row = *GetParam();
  LoadedGauge native{row.module, false}, gau{row.module, true};
  native.Installed();
  gau.Installed();
  const auto update = [&](int32_t variable, double value, const std::string& where) {
    native.variables.Set(variable, value);
    gau.variables.Set(variable, value);
    native->Update();
    gau->Update();
    ExpectSameState(*native, *gau, where);
  };
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (const Sweep& s : row.sweeps) {
    const std::string name = "variable " + std::to_string(s.variable) + " at ";
    for (double v = s.from; v < s.to; v += s.step) update(s.variable, v, name + std::to_string(v));
    for (double v : {std::nan(""), kInf, -kInf, 1e300, -1e300, 0.0, -0.0, 10.0, 16382.0, 16383.0})
      update(s.variable, v, name + std::to_string(v));
    update(s.variable, 0, name + "0");
  }
  // And every variable at once, where the routines combine them.
  for (double v = row.sweeps[0].from; v < row.sweeps[0].to; v += row.sweeps[0].step * 3) {
    for (const Sweep& s : row.sweeps) {
      native.variables.Set(s.variable, v);
      gau.variables.Set(s.variable, v);
    }
    native->Update();
    gau->Update();
    ExpectSameState(*native, *gau, "every variable at " + std::to_string(v));
  }
}

std::vector<const GaugeRow*> AllRows() {
  std::vector<const GaugeRow*> rows;
  for (const GaugeRow& row : kGauges) rows.push_back(&row);
  return rows;
}
INSTANTIATE_TEST_SUITE_P(Table, BothBuilds, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<const GaugeRow*>& info) { return info.param->module; });

// Dial needles drawn at readings on their scales, each row a ring of the face's marks under one needle: at every
// reading the host's angle for it has a painted mark (as near as the table points' whole pixels allow), and the
// needle as drawn lies over that mark. For a needle with a table the readings include its table points.
struct MarkRing {
  const char* module;
  size_t needle;                // its index in the element tree
  Point pivot;                  // in the face's pixels
  double inner, outer, window;  // where the ring's marks are looked for, around the angle
  double min_radius;            // where the pointer is looked for, past its counterweight
  double beside;                // rows below its pivot row the pointer is painted along: its axis misses the pivot
  int32_t variable;
  std::vector<double> raws;        // values of the variable that put the needle on a mark
  std::vector<Setting> also = {};  // other variables, set with each of them
};

// The altimeter's hands on marks, the others clear of them, with the pressure card standing in its window.
const std::vector<Setting> kPressureSet = {{VAR_PRESSURE_SETTING, 29.92}};
constexpr size_t kTenThousandsHand = 2, kThousandsHand = 3, kHundredsHand = 4;
// The fuel gauge's needle reads the sum of three tanks: 35 gallons in the two it looks up.
const std::vector<Setting> kOtherTanks = {{VAR_FUEL_QUANTITY_1, 20}, {VAR_FUEL_QUANTITY_3, 15}};
constexpr size_t kSideSlipNeedle = 1, kTurnNeedle = 2;

// The raw values of scale readings, for a routine that multiplies its variable by `per_raw`.
std::vector<double> Raws(std::vector<double> readings, double per_raw) {
  for (double& r : readings) r /= per_raw;
  return readings;
}

const MarkRing kMarkRings[] = {
    {"Corvale_Airspeed", 1, {138, 138}, 119, 134, 4, 60, 0, VAR_AIRSPEED, {60, 100, 160, 240}},
    {"Corvale_Airspeed", 1, {138, 138}, 72, 80, 2.5, 60, 0, VAR_AIRSPEED, {260, 300, 340, 400}},  // the second turn
    {"Corvale_OilTemp",
     1,
     {138, 138},
     117,
     134,
     4,
     60,
     0,
     VAR_OIL_TEMPERATURE,
     {-1e6, (50 / kOilTemperatureDialScale - kOilTemperatureBase) / kOilTemperatureSpan* kOilTemperatureOne, 1e6}},
    {"Corvale_Boost",
     1,
     {138, 138},
     122,
     130,
     2,
     60,
     0,
     VAR_MANIFOLD_PRESSURE,
     {(-6 + 14.7) / 0.4913 * 1000, 14.7 / 0.4913 * 1000, (6 + 14.7) / 0.4913 * 1000, (12 + 14.7) / 0.4913 * 1000,
      (18 + 14.7) / 0.4913 * 1000, 1e6}},
    {"Halvirk_VSI",
     1,
     {136, 136},
     119,
     130,
     4,
     60,
     0,
     VAR_VERTICAL_SPEED,
     {-6000, -3763.2, -2508.8, -1254.4, 0, 1254.4, 2508.8, 3763.2, 6000}},
    // Between the long marks' inner ends and the arc they meet. With the two other tanks' 35 gallons, 304 makes the
    // readings 0, 10, 30, 55, 70, 110 and one beyond the scale.
    {"Halvirk_Fuel",
     1,
     {138, 200},
     129,
     140,
     2.5,
     60,
     0,
     VAR_FUEL_QUANTITY_2,
     {-35, -25, -5, 20, 35, 75, 200},
     kOtherTanks},
    // Each needle's marks run outwards from its scale's arc to the table points.
    {"Druvenna_Turn",
     kSideSlipNeedle,
     {151, 153},
     108,
     114,
     3,
     60,
     0,
     VAR_SIDE_SLIP,
     Raws({-20, -15, -10, -5, 0, 5, 10, 15, 20}, kSideSlipPerRaw)},
    {"Druvenna_Turn",
     kTurnNeedle,
     {151, 153},
     108,
     114,
     3,
     60,
     0,
     VAR_TURN_RATE,
     Raws({-4, -3, -2, -1, 0, 1, 2, 3, 4}, kTurnRatePerRaw)},
    // Each hand at its numerals and between them, on the ends of the marks, the other hands pointing elsewhere:
    // the long hand with the medium one near 6 o'clock, the medium and short hands with the others at "0".
    {"Druvenna_Altimeter",
     kHundredsHand,
     {154, 153},
     110,
     120,
     2,
     60,
     2,  // its blade centred two rows below its pivot row
     VAR_ALTITUDE,
     {5000, 5040, 5100, 5200, 5300, 5400, 5500, 5600, 5700, 5800, 5900, 5980},
     kPressureSet},
    {"Druvenna_Altimeter",
     kThousandsHand,
     {154, 153},
     110,
     120,
     2,
     30,
     0,
     VAR_ALTITUDE,
     {-1000, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 11000},
     kPressureSet},
    {"Druvenna_Altimeter",
     kTenThousandsHand,
     {154, 153},
     110,
     120,
     2,
     20,
     0,
     VAR_ALTITUDE,
     {-10000, 10000, 20000, 30000, 40000, 50000, 60000, 70000, 80000, 90000, 110000},
     kPressureSet},
};

TEST(DialNeedles, LieOverTheirPaintedMarks) {
  for (const MarkRing& ring : kMarkRings) {
    for (bool emulated : {false, true}) {
      const IndexedBitmap face = ModuleBitmap(ring.module, emulated, 200);
      for (double raw : ring.raws) {
        SCOPED_TRACE(std::string(ring.module) + (emulated ? ".gau" : ".so") + ", element " +
                     std::to_string(ring.needle) + ", variable " + std::to_string(ring.variable) + " at " +
                     std::to_string(raw));
        std::vector<Setting> settings = ring.also;
        settings.push_back({ring.variable, raw});
        const DrawnNeedle drawn =
            DrawOnce(ring.module, emulated, settings, ring.needle, ring.pivot, ring.min_radius, ring.beside);
        const double angle = Reduced(drawn.angle);
        const double mark = MarkDirection(face, ring.pivot, ring.inner, ring.outer, angle, ring.window);
        EXPECT_LT(AngleBetween(mark, angle), 0.75)
            << "the mark stands at " << mark << ", the needle's angle is " << angle;
        EXPECT_LT(AngleBetween(drawn.direction, mark), 1.0)
            << "drawn at " << drawn.direction << ", the mark at " << mark;
      }
    }
  }
}

// The airspeed, oil temperature and boost gauges carry one tan needle picture as their bitmap 300.
TEST(TanNeedle, TheThreeGaugesCarryThePictureInBothBuilds) {
  for (const char* module : {"Corvale_Airspeed", "Corvale_OilTemp", "Corvale_Boost"}) {
    for (bool emulated : {false, true}) {
      SCOPED_TRACE(std::string(module) + (emulated ? ".gau" : ".so"));
      ExpectTanNeedle(ModuleBitmap(module, emulated, 300));
    }
  }
}

}  // namespace
}  // namespace gaugehost::testing
