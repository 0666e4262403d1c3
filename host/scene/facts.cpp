/*
 * Studies a gauge module and puts what it does into words: the variables it reads and what their
 * values mean, a name for each element, what its failures do, and what a click on each area
 * changes. StudyModule runs a Study, which opens a reference copy with call recording to get the
 * element records, the face and the variables read. Fresh spare copies are then updated at every
 * sample flight state and at steps from the first one, and those readings decide which overlays
 * are lamps. Clicks are tried on further copies, and an optional range probe within the budget
 * fills in the variables' limits. Every copy must install as many elements as the reference.
 */
#include "host/scene/facts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/flight_states.h"
#include "frame/gauge_records.h"
#include "frame/host_numbers.h"
#include "host/load/input.h"
#include "host/load/names.h"
#include "host/scene/ranges.h"
#include "host/scene/session.h"

namespace gaugehost {

namespace {

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& parts) {
  std::string out;
  // The separator is "" before the first part, " and " before the last, and ", " otherwise. For
  // {"A", "B", "C"} that gives "A, B and C".
  for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return out;
}

// Eight digits are plenty in words, and a rounding speck is 0.
std::string Number(double v) { return std::isnan(v) ? "not a number" : FormatNumber(std::fabs(v) < 5e-7 ? 0.0 : v, 8); }

}  // namespace

// ---- Variables.

std::string VariableFacts::Name() const { return known ? std::to_string(id) + " " + meaning : meaning; }

// The raw number with the short unit, if there is one.
std::string VariableFacts::Amount(double value) const {
  return Number(value) + (short_unit.empty() ? "" : " " + short_unit);
}

std::string VariableFacts::Everyday(double value) const {
  // The first position whose bound lies above the value wins. The last position always matches, so
  // a value past every bound (or NaN) takes the last position's words.
  for (const Position& p : positions)
    if (value < p.below || &p == &positions.back()) return p.words;
  if (everyday_unit.empty()) return Amount(value);
  // A linear conversion, rounded to thousandths. Oil temperature uses the line through the dial
  // readings at raw 0 and raw kOilTemperatureOne.
  return Number(std::round((value * factor + offset) * 1000) / 1000) + " " + everyday_unit;
}

namespace {

// The everyday units of the variables whose raw numbers are the simulator's own, from the constants the gauges
// compute with.
void AddEveryday(VariableFacts& v) {
  // Sets the everyday unit, the factor and the offset used by Everyday.
  auto unit = [&](const char* name, double factor, double offset = 0) {
    v.everyday_unit = name, v.factor = factor, v.offset = offset;
  };
  switch (v.id) {
    case VAR_VERTICAL_SPEED: unit("ft/min", kVerticalSpeedFeetPerMinutePerRaw); break;
    case VAR_SIDE_SLIP: unit("on the slip scale", kSideSlipPerRaw); break;
    case VAR_TURN_RATE: unit("on the turn scale", kTurnRatePerRaw); break;
    case VAR_OIL_TEMPERATURE:
      unit("°C on the dial",
           (OilTemperatureReading(kOilTemperatureOne) - OilTemperatureReading(0)) / kOilTemperatureOne,
           OilTemperatureReading(0));
      break;
    case VAR_MANIFOLD_PRESSURE: unit("inHg", 0.001); break;
    case VAR_BOOST_FACTOR: unit("% raise", 100 / kBoostFactorDoubling); break;
    case VAR_GEAR_POSITION_1:
    case VAR_GEAR_POSITION_2:
      // Up below kGearUpBelow, in transit up to and including kGearDownAbove (the next double
      // above it is the bound), and down beyond that.
      v.positions = {
          {"up", kGearUpBelow}, {"in transit", std::nextafter(kGearDownAbove, HUGE_VAL)}, {"down", HUGE_VAL}};
      break;
    case VAR_ALTITUDE:
    case VAR_PRESSURE_SETTING:
      v.not_modelled =
          "in the simulator the altitude (74) follows the pressure setting (76); here the two are set apart, so the "
          "knob moves only the pressure scale";
      break;
    default: break;
  }
}

}  // namespace

// The everyday unit is set from the id alone, so an unknown id still keeps its conversion. Only
// the names and step come from the word table.
VariableFacts DescribeVariable(int32_t id) {
  VariableFacts v;
  v.id = id;
  AddEveryday(v);
  if (const VariableWords* w = FindVariableWords(id)) {
    v.known = true;
    v.meaning = w->meaning;
    v.unit = w->unit;
    v.short_unit = w->short_unit;
    v.step = w->step;
  } else {
    v.meaning = "variable " + std::to_string(id);
  }
  return v;
}

// ---- Flight states.

const std::vector<FlightState>& FlightStates() {
  // Built once, on the first call. Row k of each sample value gives the value for flight state k.
  static const std::vector<FlightState> states = [] {
    std::vector<FlightState> all;
    for (int k = 0; k < kSampleFlightStateCount; ++k) {
      const SampleFlightState& s = kSampleFlightStates[k];
      FlightState state{s.key, s.title, s.what, {}};
      for (const SampleFlightValues& v : kSampleFlightValues) state.values.Set(v.id, v.value[k]);
      all.push_back(std::move(state));
    }
    return all;
  }();
  return states;
}

const FlightState* FindFlightState(const std::string& key) {
  for (const FlightState& s : FlightStates())
    if (key == s.key) return &s;
  return nullptr;
}

bool ApplyFlightState(const std::string& key, Variables& variables) {
  const FlightState* state = FindFlightState(key);
  if (!state) return false;
  // Sets only the ids the state lists. Other variables keep their values.
  for (const auto& [id, value] : state->values.all()) variables.Set(id, value);
  return true;
}

// ---- Failures.

std::string FailureSays(int32_t action, size_t count) {
  const bool one = count == 1;
  // Any other action is reported as listed with no effect.
  if (action == FAILURE_FREEZE) return one ? "holds its last value" : "hold their last value";
  if (action == FAILURE_READS_ZERO) return one ? "reads 0 for every variable" : "read 0 for every variable";
  return one ? "lists it, with no effect" : "list it, with no effect";
}

// ---- Motion.

Motion ElementMotion(const ElementRecord& r, const ElementReading& a, const ElementReading& b) {
  Motion m;
  std::vector<std::string> parts;
  auto seen = [&](double change, int direction, std::string words) {
    // Only the first change seen sets the direction: +direction for an increase and -direction for
    // a decrease.
    if (m.direction == 0) m.direction = change > 0 ? direction : -direction;
    parts.push_back(std::move(words));
  };
  auto turned = [&](double degrees, bool clockwise_positive) {
    // Changes under 0.05 are ignored. Written as a negated >= so that a NaN change is ignored too.
    if (!(std::fabs(degrees) >= 0.05)) return;
    const bool clockwise = (degrees > 0) == clockwise_positive;
    seen(degrees, clockwise_positive ? 1 : -1,
         "turns " + Number(std::round(std::fabs(degrees) * 10) / 10) + "°" +
             (clockwise ? " clockwise" : " counterclockwise"));
  };
  auto moved = [&](double px, int direction, const char* plus, const char* minus) {
    if (!(std::fabs(px) >= 0.05)) return;
    seen(px, direction,
         "moves " + Number(std::round(std::fabs(px) * 100) / 100) + " pixels " + (px > 0 ? plus : minus));
  };
  // A needle's positive angle is clockwise. A card's turn is counted the other way
  // (clockwise_positive false).
  if (r.kind == ELEMENT_NEEDLE) turned(b.angle - a.angle, true);
  if (r.kind == ELEMENT_SPRITE) {
    // dy is checked first, so a card that both slides and turns takes its direction from the
    // slide. A rise in dy, which is downward, gives direction -1.
    moved(b.dy - a.dy, -1, "along its y axis (down)", "along its y axis (up)");
    moved(b.dx - a.dx, 1, "along its x axis (right)", "along its x axis (left)");
    turned(b.turn - a.turn, false);
  }
  if (a.hidden != b.hidden) parts.push_back(b.hidden ? "goes out" : "lights");
  m.words = Listed(parts);
  return m;
}

// ---- A module's facts.

std::string AreaFacts::Says() const { return moves.empty() ? does : does + ", which " + moves; }

const VariableFacts& ModuleFacts::Variable(int32_t id) const {
  for (const VariableFacts& v : variables)
    if (v.id == id) return v;
  // Ids outside the module's own list are described once per thread and cached. The returned
  // reference stays valid because map nodes never move.
  static thread_local std::map<int32_t, VariableFacts> others;
  return others.try_emplace(id, DescribeVariable(id)).first->second;
}

const FailureFacts* ModuleFacts::Failure(int32_t key) const {
  for (const FailureFacts& f : failures)
    if (f.key == key) return &f;
  return nullptr;
}

Variables ModuleFacts::StateValues(const FlightState& state, double steps) const {
  Variables v;
  // Each of the module's variables takes the state's value plus `steps` times its step. Variables
  // that are not the module's own are left out.
  for (const VariableFacts& f : variables) v.Set(f.id, state.values.Get(f.id) + steps * f.step);
  return v;
}

namespace {

// The module's numbers may be anything: the middle is found in 64 bits and a click lands within a pixel's range.
Point Middle(const Rect& box) {
  auto middle = [](int64_t from, int64_t to) {
    // The sum is taken in 64 bits and clamped, so boxes reaching the int32 limits cannot overflow.
    // For x 10 to 21 the middle is 15.
    return static_cast<int32_t>(std::clamp<int64_t>(from + (to - from) / 2, INT32_MIN, INT32_MAX));
  };
  return {middle(box.x0, box.x1), middle(box.y0, box.y1)};
}

// Where a box lies on a face, in words.
std::string Whereabouts(const Rect& b, Point face) {
  const double cx = b.x0 + b.width() / 2.0, cy = b.y0 + b.height() / 2.0;
  // The face is split into thirds each way. A box in the middle row is named by its column alone,
  // such as "left" rather than "middle left".
  const std::string v = cy < face.y / 3.0 ? "upper" : cy > face.y * 2 / 3.0 ? "lower" : "middle";
  const std::string h = cx < face.x / 3.0 ? "left" : cx > face.x * 2 / 3.0 ? "right" : "centre";
  return v == "middle" ? h : v + " " + h;
}

// Which half of its parent an area is ("left half"), or "", and that parent's index.
std::pair<std::string, size_t> AreaPart(const std::vector<MouseArea>& areas, size_t i) {
  const Rect& b = areas[i].box;
  // Walks back to the nearest earlier parent area one level up.
  for (size_t p = i; p-- > 0;) {
    if (areas[p].record.kind != MOUSE_PARENT || areas[p].depth != areas[i].depth - 1) continue;
    const Rect& q = areas[p].box;
    // A half means the same height (or width) as the parent and at most half the other side, with
    // one pixel of slack. For a parent 41 wide, a child 20 wide qualifies.
    if (b.height() == q.height() && b.width() * 2 <= q.width() + 1)
      return {b.x0 + b.x1 < q.x0 + q.x1 ? "left half" : "right half", p};
    if (b.width() == q.width() && b.height() * 2 <= q.height() + 1)
      return {b.y0 + b.y1 < q.y0 + q.y1 ? "upper half" : "lower half", p};
    // A parent was found, but the area is not a half of it.
    return {"", p};
  }
  return {"", i};
}

std::string AreaName(const std::vector<MouseArea>& areas, size_t i, Point face) {
  const MouseArea& a = areas[i];
  // Only a top-level area covering the whole face is called the whole gauge.
  if (a.depth == 0 && a.box == Rect{0, 0, face.x, face.y}) return "the whole gauge";
  const std::string own = "the area at the " + Whereabouts(a.box, face);
  if (a.record.kind != MOUSE_CHILD) return own;
  const auto [part, parent] = AreaPart(areas, i);
  // A half is named through its parent, recursively: "left half of the area at the upper right".
  return part.empty() ? own : part + " of " + AreaName(areas, parent, face);
}

// The variables a module's own code reads: those it hands to InitializeVariable and LookupVariable.
void OwnVariables(Gauge& gauge, std::set<int32_t>& ids) {
  // The first argument of each recorded call is read as a variable id.
  RecordReader reader(gauge.module());
  for (const ServiceCall& c : gauge.calls())
    if ((c.name == "InitializeVariable" || c.name == "LookupVariable") && !c.args.empty())
      ids.insert(reader.VariableId(c.args[0]));
}

class Study {
 public:
  Study(std::string path, std::shared_ptr<EmulatedSpace> space) : path_(std::move(path)), space_(std::move(space)) {}

  // Fills a new ModuleFacts through facts_, which points into the object being returned. The later
  // steps read what the earlier ones stored: readings before names, names before failures and
  // clicks.
  std::shared_ptr<ModuleFacts> Run(StudyBudget budget, const std::set<int32_t>& also_read) {
    auto facts = std::make_shared<ModuleFacts>();
    facts_ = facts.get();
    facts_->path = path_;
    GaugeRun reference(OpenSpareModule(path_, space_), Variables(), {.failures = {}, .record_calls = true});
    Gauge& g = reference.gauge();
    if (g.elements().empty()) throw ModuleError(path_ + ": Install hands the host no elements to draw");
    records_.clear();
    for (const ElementState& e : g.elements()) records_.push_back(e.record);
    facts_->name = g.header().name;
    facts_->face = g.face_size();
    std::set<int32_t> read = also_read, own;
    // A needle is driven by its source axis only; any other element by its x, y and angle axes
    // only. Zero ids are skipped.
    for (const ElementRecord& r : records_)
      for (const Axis* a : {&r.source, &r.x, &r.y, &r.angle})
        if (a->id && (a == &r.source) == (r.kind == ELEMENT_NEEDLE)) read.insert(a->id);
    // Collected both after Install and after the first update, so variables first looked up during
    // an update are counted too.
    OwnVariables(g, own);
    reference.Update();
    OwnVariables(g, own);
    read.insert(own.begin(), own.end());
    for (int32_t id : read) {
      facts_->variables.push_back(DescribeVariable(id));
      facts_->variables.back().own = own.count(id) > 0;
    }

    // One reading per flight state, then kSteps readings at the first state, raised 0, 1, 2…
    // steps.
    for (const FlightState& s : FlightStates()) facts_->state_readings.push_back(Drive(facts_->StateValues(s)));
    for (int k = 0; k < ModuleFacts::kSteps; ++k)
      facts_->step_readings.push_back(Drive(facts_->StateValues(FlightStates().front(), k)));
    NameElements(g);
    Failures(g);
    Areas(g.mouse_areas());
    if (budget.ranges) Ranges(budget);
    facts_->swept = budget.ranges;
    return facts;
  }

 private:
  // One update of a fresh copy at `values`.
  std::vector<ElementReading> Drive(const Variables& values) {
    GaugeRun run(OpenSpareModule(path_, space_), values);
    return Drive(run);
  }
  // One update of `run`; every copy of the module must install the tree the first one did.
  std::vector<ElementReading> Drive(GaugeRun& run) {
    // A copy that installs a different number of elements would make readings[i] refer to another
    // element, so it is refused.
    std::vector<ElementReading> readings = run.Update();
    if (readings.size() != records_.size())
      throw ModuleError(path_ + ": installs " + std::to_string(readings.size()) + " elements on one load and " +
                        std::to_string(records_.size()) + " on another");
    return readings;
  }

  void NameElements(const Gauge& g) {
    std::vector<ElementFacts>& elements = facts_->elements;
    std::vector<size_t> needles;
    for (size_t i = 0; i < records_.size(); ++i) {
      const ElementRecord& r = records_[i];
      ElementFacts e;
      // The first static image is the face; later ones are overlays unless the readings below make
      // them lamps.
      e.kind = r.kind == ELEMENT_NEEDLE ? "needle" : r.kind == ELEMENT_SPRITE ? "card" : i == 0 ? "face" : "overlay";
      // An overlay that some values show and others hide is a lamp, named by its colour.
      if (r.kind == ELEMENT_STATIC_IMAGE && i > 0) {
        bool shown = false, hidden = false;
        for (const auto* all : {&facts_->state_readings, &facts_->step_readings})
          for (const auto& readings : *all) (readings[i].hidden ? hidden : shown) = true;
        if (shown && hidden) e.kind = LampColour(g.elements()[i]) + "lamp";
      }
      for (const Axis* a : {&r.source, &r.x, &r.y, &r.angle})
        if (a->id && (a == &r.source) == (r.kind == ELEMENT_NEEDLE) &&
            std::find(e.driven_by.begin(), e.driven_by.end(), a->id) == e.driven_by.end())
          e.driven_by.push_back(a->id);
      // A lamp is lit by the module's own code, from the variables it reads itself.
      if (e.kind.ends_with("lamp"))
        for (const VariableFacts& v : facts_->variables)
          if (v.own) e.driven_by.push_back(v.id);
      if (r.kind == ELEMENT_NEEDLE) needles.push_back(i);
      elements.push_back(std::move(e));
    }
    // Hands on one pivot are told apart by their reach.
    auto reach = [&](size_t i) {
      const ElementRecord& r = records_[i];
      return std::hypot(static_cast<double>(r.tip.x) - r.offset.x, static_cast<double>(r.tip.y) - r.offset.y);
    };
    std::sort(needles.begin(), needles.end(), [&](size_t a, size_t b) { return reach(a) < reach(b); });
    // Hand names apply only to two or three needles on one position, each reaching more than 2
    // pixels further than the one before.
    bool one_pivot = needles.size() >= 2 && needles.size() <= 3, distinct = true;
    for (size_t k = 1; k < needles.size(); ++k) {
      one_pivot &= records_[needles[k]].position.x == records_[needles[0]].position.x &&
                   records_[needles[k]].position.y == records_[needles[0]].position.y;
      distinct &= reach(needles[k]) > reach(needles[k - 1]) + 2;
    }
    if (one_pivot && distinct) {
      const char* names3[] = {"short hand", "medium hand", "long hand"};
      const char* names2[] = {"short hand", "long hand"};
      for (size_t k = 0; k < needles.size(); ++k)
        elements[needles[k]].kind = needles.size() == 3 ? names3[k] : names2[k];
    }
    for (size_t i = 0; i < elements.size(); ++i) {
      elements[i].label = elements[i].kind + " " + std::to_string(records_[i].resource_id);
      // When an earlier label starts with this needle's label, both labels get their source
      // variable appended. Two "needle 12" labels become, for example, "needle 12 on 5" and
      // "needle 12 on 7".
      for (size_t j = 0; j < i; ++j)
        if (elements[j].label.rfind(elements[i].label, 0) == 0 && records_[i].kind == ELEMENT_NEEDLE) {
          elements[j].label += " on " + std::to_string(records_[j].source.id);
          elements[i].label += " on " + std::to_string(records_[i].source.id);
        }
    }
  }

  // "green " for a lamp's bitmap: the hue of its bright pixels, or "" when it has none to speak of.
  static std::string LampColour(const ElementState& e) {
    const IndexedBitmap& b = e.bitmap();
    double r = 0, g = 0, bl = 0, n = 0;
    for (uint8_t index : b.pixels) {
      const Rgb& c = b.palette[index];
      const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
      // Only bright, clearly coloured pixels count: the largest channel above 96 and more than a
      // third above the smallest.
      if (hi > 96 && hi - lo > hi / 3) r += c.r, g += c.g, bl += c.b, ++n;
    }
    // Fewer than eight such pixels is too little to name a colour.
    if (n < 8) return "";
    r /= n, g /= n, bl /= n;
    const double hi = std::max({r, g, bl}), lo = std::min({r, g, bl});
    // Standard hue from the averages. An average of 200, 40, 40 gives hue 0, which is "red ". An
    // average of 40, 200, 40 gives 120, which is "green ".
    const double hue = hi == r   ? std::fmod(60 * (g - bl) / (hi - lo) + 360, 360)
                       : hi == g ? 60 * (bl - r) / (hi - lo) + 120
                                 : 60 * (r - g) / (hi - lo) + 240;
    return hue < 20 || hue >= 330 ? "red "
           : hue < 45             ? "orange "
           : hue < 70             ? "yellow "
           : hue < 170            ? "green "
           : hue < 260            ? "blue "
                                  : "purple ";
  }

  void Failures(const Gauge& g) {
    std::map<int32_t, FailureFacts> keys;
    for (size_t i = 0; i < g.elements().size(); ++i)
      for (const Failure& f : g.elements()[i].failures) {
        // Grouped by key across elements. The strongest action (the largest value) is the one
        // described, and each element is listed once.
        FailureFacts& k = keys[f.key];
        if (k.elements.empty()) k.key = f.key, k.action = f.action;
        k.action = std::max(k.action, f.action);
        if (std::find(k.elements.begin(), k.elements.end(), i) == k.elements.end()) k.elements.push_back(i);
      }
    // The map keeps keys sorted, so failures come out in ascending key order.
    for (auto& [key, f] : keys) {
      std::vector<std::string> who;
      for (size_t i : f.elements) who.push_back(facts_->elements[i].label);
      f.words = FailureSays(f.action) + " (" + Listed(who) + ")";
      facts_->failures.push_back(std::move(f));
    }
  }

  // What a click in the middle of each area does, on a copy at rest in the first flight state.
  void Areas(const std::vector<MouseArea>& areas) {
    for (size_t i = 0; i < areas.size(); ++i) {
      const MouseArea& a = areas[i];
      AreaFacts f;
      f.name = AreaName(areas, i, facts_->face);
      f.part = AreaPart(areas, i).first;
      f.does = AreaDoes(a.record);
      // Only child areas that take a single left click are tried.
      f.clickable = a.record.kind == MOUSE_CHILD && (a.record.mouse_flags & kMouseLeftSingle);
      if (f.clickable) Click(a, f);
      facts_->areas.push_back(std::move(f));
    }
  }

  void Click(const MouseArea& a, AreaFacts& f) {
    // A fresh copy at the first flight state, updated once before the click so that the change is
    // measured from rest.
    GaugeRun run(OpenSpareModule(path_, space_), facts_->StateValues(FlightStates().front()));
    const std::vector<ElementReading> before = Drive(run);
    const Variables was = run.variables();
    run.gauge().Click(Middle(a.box).x, Middle(a.box).y);
    const std::vector<ElementReading> after = Drive(run);
    for (const auto& [id, value] : run.variables().all()) {
      const double old = was.Get(id);
      // Compared bit for bit, so a NaN left as it was counts as unchanged, while 0 turning into -0
      // counts as a change.
      if (std::memcmp(&old, &value, sizeof value) == 0) continue;
      const VariableFacts& v = facts_->Variable(id);
      f.changes.push_back("variable " + std::to_string(id) + " goes from " + v.Amount(old) + " to " + v.Amount(value));
    }
    for (size_t e = 0; e < after.size(); ++e) {
      const Motion m = ElementMotion(records_[e], before[e], after[e]);
      if (m.words.empty()) continue;
      f.changes.push_back("the " + facts_->elements[e].label + " " + m.words);
      // What a mouse function moves, shows or hides, in a few words each.
      std::string what;
      if (records_[e].kind == ELEMENT_SPRITE && m.direction != 0) what = Way(MovedName(e), before[e], after[e]);
      if (records_[e].kind == ELEMENT_NEEDLE && m.direction != 0)
        what = "turns the " + facts_->elements[e].label + (m.direction > 0 ? " clockwise" : " counterclockwise");
      if (before[e].hidden != after[e].hidden)
        what += (what.empty() ? "" : " and ") + std::string(after[e].hidden ? "hides the " : "shows the ") +
                facts_->elements[e].label;
      if (what.empty()) continue;
      // The first element that moves sets the area's direction. A host event, if the area has one,
      // overrides it below by the sign of its step.
      if (f.direction == 0) f.direction = m.direction;
      f.moves += (f.moves.empty() ? "" : " and ") + what;
    }
    if (const HostEvent* e = a.record.event_id ? FindHostEvent(a.record.event_id) : nullptr)
      f.direction = e->step > 0 ? 1 : -1;
  }

  // "the pitch card": a card named by the variable that moves it (its meaning up to the first comma).
  std::string MovedName(size_t e) const {
    const ElementRecord& r = records_[e];
    // y is tried first, then x, then angle. The first known variable names the card; otherwise the
    // card is named by its label.
    for (const Axis* axis : {&r.y, &r.x, &r.angle})
      if (axis->id) {
        const VariableFacts& v = facts_->Variable(axis->id);
        if (v.known) return "the " + v.meaning.substr(0, v.meaning.find(',')) + " card";
      }
    return "the " + facts_->elements[e].label;
  }

  // How a card went, in a few words: "moves the pitch card up", "turns the heading card clockwise".
  static std::string Way(const std::string& card, const ElementReading& a, const ElementReading& b) {
    const double dy = b.dy - a.dy, dx = b.dx - a.dx, turn = b.turn - a.turn;
    // NaN offsets are skipped. With no slide, the card is described by its turn, where a positive
    // turn is counterclockwise.
    if (dy != 0 && !std::isnan(dy)) return "moves " + card + (dy > 0 ? " down" : " up");
    if (dx != 0 && !std::isnan(dx)) return "moves " + card + (dx > 0 ? " right" : " left");
    return "turns " + card + (turn > 0 ? " counterclockwise" : " clockwise");
  }

  void Ranges(StudyBudget budget) {
    std::optional<CallTimeScope> bounds;
    if (budget.per_call.count() > 0) {
      // Only the per-call limit changes, to the budget's. The per-frame limit is cleared for the
      // probe.
      CallTimeLimits limits = CurrentCallTimeLimits() ? *CurrentCallTimeLimits() : CallTimeLimits();
      limits.per_call = budget.per_call;
      limits.per_gauge_frame = {};
      bounds.emplace(std::move(limits));
    }
    std::set<int32_t> ids;
    for (const VariableFacts& v : facts_->variables) ids.insert(v.id);
    // A zero total budget means no deadline.
    const auto until = budget.total.count() > 0 ? std::chrono::steady_clock::now() + budget.total
                                                : std::chrono::steady_clock::time_point::max();
    ProbedRanges probed;
    try {
      GaugeRun run(OpenSpareModule(path_, space_), Variables());
      probed = ProbeRanges(run, ids, until);
    } catch (const std::exception& e) {
      probed.failure = std::string("a spare copy could not be run: ") + e.what();
    }
    for (VariableFacts& v : facts_->variables) {
      auto r = probed.ranges.find(v.id);
      if (r == probed.ranges.end()) continue;
      // Variables the probe did not reach keep their default range fields.
      v.min = r->second.min, v.max = r->second.max, v.found = r->second.found;
    }
    if (!probed.failure.empty())
      facts_->failure = path_ + ": the sliders keep their default ranges where not found: " + probed.failure;
  }

  std::string path_;
  std::shared_ptr<EmulatedSpace> space_;
  ModuleFacts* facts_ = nullptr;
  std::vector<ElementRecord> records_;
};

}  // namespace

std::shared_ptr<const ModuleFacts> StudyModule(const std::string& path, const std::shared_ptr<EmulatedSpace>& space,
                                               StudyBudget budget, const std::set<int32_t>& also_read) {
  return Study(path, space).Run(budget, also_read);
}

}  // namespace gaugehost
