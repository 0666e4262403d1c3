// What every gauge shares, as one table across the nine: its records as the host reads them (header, element tree
// with each element's fields and table, failure list, mouse list, the services Install and Update call), the
// native build and the .gau computing every routine alike to the bit, and the tan needle three gauges carry. Each
// gauge's own suite checks what it does with them.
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

// A needle's table point: its reading and the host's angle for it along the scale (unreduced), to 0.01 degree.
struct ScalePoint {
  double value, degrees;
};

// One element of the tree as the host reads it: kind, bitmap, depth, then its fields in the columns of Fields().
struct ElementRow {
  int32_t kind;
  uint32_t id;
  int depth;
  std::vector<double> fields;
  std::vector<ScalePoint> table = {};
};

// An element's record in columns. Every element: position x and y, offset x and y, image flags, whether it lists
// children. A needle's then: tip x and y, variable, step limit in degrees, whether it has a table, the table's
// length. A sprite's then: for each of x, y and angle, its variable, whether it has a value routine and its scale;
// texture scale x and y, the aux point's x and y, the mask's width and height.
std::vector<double> Fields(const ElementState& e) {
  const ElementRecord& r = e.record;
  std::vector<double> f = {double(r.position.x), double(r.position.y),  double(r.offset.x),
                           double(r.offset.y),   double(r.image_flags), double(r.next_elements != 0)};
  if (r.kind == ELEMENT_NEEDLE) {
    f.insert(f.end(), {double(r.tip.x), double(r.tip.y), double(r.source.id), double(r.max_step_degrees),
                       double(r.nonlinearity != 0), double(r.nonlinearity_count)});
  } else if (r.kind == ELEMENT_SPRITE) {
    for (const Axis* a : {&r.x, &r.y, &r.angle}) f.insert(f.end(), {double(a->id), double(a->callback != 0), a->scale});
    f.insert(f.end(), {r.texture_scale[0], r.texture_scale[1], double(r.aux_point.x), double(r.aux_point.y),
                       double(e.mask().width), double(e.mask().height)});
  }
  return f;
}

// A mouse list entry: kind, box (relative to its parent), cursor, help, flags, event, whether it calls a function.
struct MouseEntry {
  int32_t kind, x, y, width, height, cursor;
  uint32_t help, flags, event;
  bool function;
  auto operator<=>(const MouseEntry&) const = default;
};
constexpr MouseEntry kEndOfParent = {MOUSE_END_OF_PARENT, 0, 0, 0, 0, -1, 0, 0, 0, false};
constexpr MouseEntry kEndOfList = {MOUSE_END_OF_LIST, 0, 0, 0, 0, -1, 0, 0, 0, false};
// The whole gauge as one area, and nothing in it.
std::vector<MouseEntry> WholeGauge(uint32_t help) {
  return {{MOUSE_PARENT, 0, 0, 0, 0, -1, help, 0, 0, false}, kEndOfParent, kEndOfList};
}

// The values each module declares in its frame and element records.
struct GaugeRow {
  const char* module;
  const char* name;
  uint32_t default_size;
  std::vector<std::string> install;  // the services Install calls, in order
  std::vector<std::string> update;   // and an Update
  std::vector<ElementRow> elements;  // the tree depth first
  std::vector<MouseEntry> mouse;
  bool one_start_stop;                 // ModuleInit and ModuleDeinit one routine
  std::vector<FailureEntry> failures;  // the module's one list
  std::vector<size_t> failing;         // the elements that point at it
  std::vector<Sweep> sweeps;           // every variable its routines read
};

const std::vector<std::string> kPlainInstall = {"InstallElements", "InstallMouseRects", "RegisterMouseRects"};
const std::vector<std::string> kVariablesAfter = {"InstallElements", "InitializeVariable", "InitializeVariable",
                                                  "InstallMouseRects", "RegisterMouseRects"};
// An Update whose routines ask the host for nothing, and one whose value routine looks up two variables.
const std::vector<std::string> kPlainUpdate = {"UpdateElements"};
const std::vector<std::string> kTwoLookups = {"UpdateElements", "LookupVariable", "LookupVariable"};

// A dial's face: a static image at (0,0) with its needle as its child.
ElementRow Face(uint32_t id = 200) { return {ELEMENT_STATIC_IMAGE, id, 0, {0, 0, 0, 0, 0x1, 1}}; }

const GaugeRow kGauges[] = {
    {"Halvirk_Fuel",
     "Fuel Indicator",
     276,
     kVariablesAfter,
     kTwoLookups,
     {{ELEMENT_STATIC_IMAGE, 200, 0, {9, 0, 0, 0, 0x1, 1}},
      {ELEMENT_NEEDLE,
       300,
       1,
       {138, 200, 10, 10, 0x3, 0, 146, 10, 304, 6, 1, 3},
       {{0, 215.30}, {55, 270.00}, {110, 325.04}}}},
     WholeGauge(42500),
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
     {"LookupVariable", "LookupVariable", "UpdateElements"},
     // The panel and its two lamps, DOWN first, bright and hidden until the first Update.
     {{ELEMENT_STATIC_IMAGE, 100, 0, {0, 0, 0, 0, 0x3, 1}},
      {ELEMENT_STATIC_IMAGE, 300, 1, {13, 56, 0, 0, 0x40000007, 0}},
      {ELEMENT_STATIC_IMAGE, 400, 1, {13, 19, 0, 0, 0x40000007, 0}}},
     WholeGauge(0),
     false,
     {},
     {},
     {{VAR_GEAR_POSITION_1, -50, 16500, 91.3}, {VAR_GEAR_POSITION_2, -50, 16500, 91.3}}},
    {"Corvale_OilTemp",
     "Corvale Oil Temperature Guage",
     276,
     kPlainInstall,
     kPlainUpdate,
     // Three points from about 7 o'clock over the top to about 5 o'clock.
     {Face(),
      {ELEMENT_NEEDLE,
       300,
       1,
       {138, 138, 55, 9, 0x3, 0, 179, 9, 147, 6, 1, 3},
       {{0, 119.85}, {50, 270.00}, {100, 420.52}}}},
     WholeGauge(0),
     false,
     {},
     {},
     {{VAR_OIL_TEMPERATURE, -3000, 20000, 117.7}}},
    {"Corvale_Boost",
     "Corvale Boost Gauge",
     276,
     kVariablesAfter,
     kTwoLookups,
     // Six points about 60 degrees apart, 310 degrees clockwise from -6 to 25, through 3 o'clock.
     {Face(),
      {ELEMENT_NEEDLE,
       300,
       1,
       {138, 138, 55, 9, 0x3, 0, 179, 9, 152, 6, 1, 6},
       {{-6, 210.01}, {0, 270.00}, {6, 330.15}, {12, 389.85}, {18, 450.00}, {25, 520.05}}}},
     WholeGauge(0),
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
     kPlainUpdate,
     // No table: the value is the angle.
     {Face(), {ELEMENT_NEEDLE, 300, 1, {138, 138, 54, 9, 0x3, 0, 179, 9, 61, 6, 0, 0}}},
     WholeGauge(0),
     false,
     {{6, 1}, {3, 1}},
     {0, 1},
     {{VAR_AIRSPEED, -3.3, 430, 0.77}}},
    {"Druvenna_Altimeter",
     "Druvenna Altimeter",
     181,
     kPlainInstall,
     kPlainUpdate,
     // A chain: face, card (its x and y axes unused), then the hands from shortest to longest, without tables or
     // step limits.
     {Face(),
      {ELEMENT_SPRITE, 600, 1, {100, 210, 154, 153, 0x1, 1, 0, 0, 0, 0, 0, 0, 76, 1, 1, 1.25, 1.25, 256, 126, 109, 57}},
      {ELEMENT_NEEDLE, 300, 2, {154, 153, 7, 7, 0x3, 1, 60, 7, 74, 0, 0, 0}},
      {ELEMENT_NEEDLE, 400, 3, {154, 153, 7, 7, 0x3, 1, 90, 7, 74, 0, 0, 0}},
      {ELEMENT_NEEDLE, 500, 4, {154, 153, 7, 7, 0x3, 0, 128, 7, 74, 0, 0, 0}}},
     // The knob nested in the whole gauge; its halves raise the setting events and call nothing.
     {{MOUSE_PARENT, 0, 0, 0, 0, -1, 0, 0, 0, false},
      {MOUSE_PARENT, 6, 243, 62, 62, -1, 41012, 0, 0, false},
      {MOUSE_CHILD, 0, 0, 31, 62, 2, 0, 0x20200000, 65884, false},
      {MOUSE_CHILD, 31, 0, 31, 62, 1, 0, 0x20200000, 65883, false},
      kEndOfParent,
      kEndOfParent,
      kEndOfList},
     false,
     {{7, 1}, {3, 1}},
     {0, 2, 3, 4},
     {{VAR_ALTITUDE, -2000, 60000, 317.1}, {VAR_PRESSURE_SETTING, 27, 33, 0.013}}},
    {"Corvale_Attitude",
     "Corvale Attitude Indicator",
     314,
     kPlainInstall,
     kPlainUpdate,
     // The bar moved by pitch (a routine) and both sprites turned against the bank (no routine) about the centre.
     {Face(),
      {ELEMENT_SPRITE, 300, 1, {54, 54, 157, 157, 0x1, 1, 0, 0, 0, 78, 1, 1.2, 80, 0, -1, 0.5, 0.25, 76, 76, 206, 206}},
      {ELEMENT_SPRITE, 400, 2, {29, 29, 157, 157, 0x1, 0, 0, 0, 0, 0, 0, 0, 80, 0, -1, 1, 1, 48, 48, 256, 256}}},
     // The knob nested in the whole gauge; its halves call the two mouse functions and raise no event.
     {{MOUSE_PARENT, 0, 0, 0, 0, -1, 42245, 0, 0, false},
      {MOUSE_PARENT, 249, 249, 64, 64, -1, 0, 0, 0, false},
      {MOUSE_CHILD, 0, 0, 32, 64, 2, 0, 0x20000000, 0, true},
      {MOUSE_CHILD, 32, 0, 32, 64, 1, 0, 0x20000000, 0, true},
      kEndOfParent,
      kEndOfParent,
      kEndOfList},
     false,
     {{8, 0}},
     {0, 1, 2},
     {{VAR_PITCH, -130, 130, 0.71}, {VAR_BANK, -400, 400, 2.3}}},
    {"Druvenna_Turn",
     "Druvenna Turn Coordinator",
     181,
     kPlainInstall,
     kPlainUpdate,
     // A chain: face, two needles on one pivot without step limits, then the overlay. Side slip's values rise;
     // turn's are stored from 4 down to -4.
     {Face(),
      {ELEMENT_NEEDLE,
       300,
       1,
       {151, 153, 9, 9, 0x3, 1, 111, 9, 69, 0, 1, 9},
       {{-20, 223.20},
        {-15, 235.18},
        {-10, 245.93},
        {-5, 257.20},
        {0, 269.49},
        {5, 280.81},
        {10, 293.13},
        {15, 304.82},
        {20, 316.45}}},
      {ELEMENT_NEEDLE,
       300,
       2,
       {151, 153, 9, 9, 0x3, 1, 111, 9, 70, 0, 1, 9},
       {{4, 39.94},
        {3, 51.58},
        {2, 63.90},
        {1, 76.46},
        {0, 88.97},
        {-1, 101.92},
        {-2, 114.49},
        {-3, 126.25},
        {-4, 139.67}}},
      {ELEMENT_STATIC_IMAGE, 400, 3, {0, 110, 0, 0, 0x1, 0}}},
     WholeGauge(0),
     false,
     {{18, 1}, {1, 2}},
     {0, 1, 2},
     {{VAR_SIDE_SLIP, -200, 200, 1.3}, {VAR_TURN_RATE, -2000, 2000, 11.3}}},
    {"Halvirk_VSI",
     "Druvenna VSI Gauge",
     181,
     kPlainInstall,
     kPlainUpdate,
     // Nine points from descent 4000 at about 5 o'clock round by 9 o'clock to climb 4000.
     {Face(),
      {ELEMENT_NEEDLE,
       300,
       1,
       {136, 136, 10, 10, 0x3, 0, 135, 10, 65, 6, 1, 9},
       {{-4000, 29.69},
        {-3000, 67.15},
        {-2000, 104.99},
        {-1000, 142.96},
        {0, 180.00},
        {1000, 217.65},
        {2000, 255.12},
        {3000, 292.69},
        {4000, 329.93}}}},
     WholeGauge(0),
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
    const ElementState& e = elements[i];
    const ElementRow& expected = row.elements[i];
    SCOPED_TRACE("element " + std::to_string(i));
    EXPECT_EQ(e.record.kind, expected.kind);
    EXPECT_EQ(e.record.resource_id, expected.id);
    EXPECT_EQ(e.depth, expected.depth);
    EXPECT_EQ(Fields(e), expected.fields);
    ASSERT_EQ(e.record.table.size(), expected.table.size());
    for (size_t p = 0; p < expected.table.size(); ++p) {
      EXPECT_EQ(e.record.table[p].value, expected.table[p].value) << "table point " << p;
      EXPECT_NEAR(e.scale_angles[p], expected.table[p].degrees, 0.01) << "table point " << p;
    }
    const bool failing = std::find(row.failing.begin(), row.failing.end(), i) != row.failing.end();
    std::vector<FailureEntry> failures;
    for (const Failure& f : e.failures) failures.push_back({f.key, f.action});
    EXPECT_EQ(failures, failing ? row.failures : std::vector<FailureEntry>{});
    // All elements that carry the list point at the one list; the others name none.
    EXPECT_EQ(e.record.failures_address, failing ? elements[row.failing[0]].record.failures_address : uint64_t{0});
  }

  std::vector<MouseEntry> mouse;
  for (const MouseRectRecord& m : gauge->mouse_rects()) {
    mouse.push_back({m.kind, static_cast<int32_t>(m.box.x0), static_cast<int32_t>(m.box.y0),
                     static_cast<int32_t>(m.box.width()), static_cast<int32_t>(m.box.height()), m.cursor, m.help_id,
                     m.mouse_flags, m.event_id, m.mouse_function != 0});
    EXPECT_EQ(m.user_data, 0u);
  }
  EXPECT_EQ(mouse, row.mouse);

  gauge->Initialize();
  gauge->ClearCalls();
  gauge->Update();
  EXPECT_EQ(ServiceNames(*gauge.gauge), row.update);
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
     {-1e6, 6330.2, 1e6}},  // readings 0, 50.0001 and 100
    {"Corvale_Boost",
     1,
     {138, 138},
     122,
     130,
     2,
     60,
     0,
     VAR_MANIFOLD_PRESSURE,
     {17708.1, 29920.6, 42133.1, 54345.6, 66558.1, 1e6}},  // readings -6, 0, 6, 12, 18 and 25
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
