// What a module means to a panel maker: the variables it reads, the elements it draws, the failures it lists and
// its mouse areas, each worded here once. They are found by one study of a spare copy of the module, driven apart
// from the gauges the user sees; the catalogue, the page, info, render and the log only read them.
#ifndef HOST_SCENE_FACTS_H
#define HOST_SCENE_FACTS_H
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/load/module.h"
#include "host/scene/gauge.h"

namespace gaugehost {

// ---- Variables.

// A simulator variable in words: its meaning and unit where the host knows them, and where a slider for it runs.
struct VariableFacts {
  int32_t id = 0;
  bool known = false;      // the host has words for it
  bool own = false;        // the module's own code asks for it (rather than only an element's record)
  std::string meaning;     // "indicated airspeed", or "variable 12"
  std::string unit;        // "knots", or ""
  std::string short_unit;  // after a number: "kt", or ""
  double step = 1;         // a round amount of the unit
  // Its everyday unit where the raw number is the simulator's own ("ft/min"): everyday = raw * factor + offset.
  // Empty where the raw number is already in an everyday unit.
  std::string everyday_unit;
  double factor = 1, offset = 0;
  // The positions a gauge tells apart, where it reads the variable as a few of them: each up to (below) a raw value,
  // the last without end ("up" below 10, "in transit", "down" above 16382).
  struct Position {
    std::string words;
    double below;
  };
  std::vector<Position> positions;
  // What this host does not model of the variable, where a panel maker would expect it ("" for nothing).
  std::string not_modelled;
  double min = 0, max = 100;      // the inputs between which the gauge's picture changes
  const char* found = "default";  // "limits": where the gauge stops changing; "turn"; "default"

  // "76 barometric pressure setting".
  std::string Name() const;
  // "29.92 inHg".
  std::string Amount(double value) const;
  // In its everyday unit, where it has one: "1000 ft/min", "down"; else Amount.
  std::string Everyday(double value) const;
};
// The words for a variable, its slider range the default.
VariableFacts DescribeVariable(int32_t id);

// ---- Flight states.

// The flight states every gauge is shown in (frame/flight_states.h): the catalogue's pictures, the page's and the
// command line's --state.
struct FlightState {
  const char* key;    // "parked"
  const char* title;  // "Parked"
  const char* what;   // "on the ground, engine off, gear down, standard pressure"
  Variables values;
};
const std::vector<FlightState>& FlightStates();
// nullptr for a key that names none.
const FlightState* FindFlightState(const std::string& key);
// Sets every variable of the flight state with this key; false when there is none.
bool ApplyFlightState(const std::string& key, Variables& variables);

// ---- Failures.

// What an element listing a failure does while it is in force, said of `count` gauges or elements: "holds its last
// value", "hold their last value".
std::string FailureSays(int32_t action, size_t count = 1);

// ---- Motion.

// A change between two readings of one element, in words.
struct Motion {
  std::string words;  // "turns 3.6° clockwise", "moves 2 pixels along its y axis (up) and goes out"; "" for none
  // +1 for up, right or clockwise (the way a knob turned to raise a value goes), -1 the other way, 0 for neither.
  int direction = 0;
};
// A needle's angle grows clockwise; a sprite's turn grows counterclockwise, its y downwards.
Motion ElementMotion(const ElementRecord& record, const ElementReading& before, const ElementReading& after);

// ---- A module's facts.

struct ElementFacts {
  std::string kind;                // "face", "overlay", "needle", "long hand", "card", "green lamp"
  std::string label;               // the kind and bitmap, told apart where two would read alike: "long hand 302 on 74"
  std::vector<int32_t> driven_by;  // the variables that move it
};

struct FailureFacts {
  int32_t key = 0;
  int32_t action = 0;            // the strongest of its elements'
  std::vector<size_t> elements;  // those listing it
  std::string words;             // "holds its last value (needle 300, needle 301)"
};

struct AreaFacts {
  std::string name;        // "the left half of the area at the lower left", "the whole gauge"
  std::string part;        // "left half", "upper half" or ""
  bool clickable = false;  // a child area taking a left click
  std::string does;        // AreaDoes: "calls the module's mouse function"
  // What a click in its middle moves, found on a copy at rest in the first flight state: "moves the pitch card up",
  // "turns the barometric pressure setting card clockwise"; "" where no card is seen to move.
  std::string moves;
  // +1 for a click that raises what it changes, -1 for one that lowers it: an event's by the sign of its step,
  // else the way the card goes (Motion's: up, right or clockwise is +1); 0 where nothing is seen.
  int direction = 0;
  std::vector<std::string> changes;  // what changed, in amounts: "the needle 300 turns 3.6° clockwise"
  // The click in one line, as every command says it: "calls the module's mouse function, which moves the pitch card
  // up".
  std::string Says() const;
};

struct ModuleFacts {
  std::string path;
  std::string name;  // the gauge header's
  Point face;
  std::vector<VariableFacts> variables;  // every variable it reads, by number
  std::vector<ElementFacts> elements;    // in the module's order
  std::vector<FailureFacts> failures;    // by key
  std::vector<AreaFacts> areas;          // as Gauge::mouse_areas()
  // Every element's reading one update after each flight state's values were set, and after the first state's
  // values plus whole steps of each variable (0 to kSteps - 1).
  static constexpr int kSteps = 5;
  std::vector<std::vector<ElementReading>> state_readings, step_readings;
  bool swept = false;  // the variables' ranges were looked for (StudyBudget::ranges)
  // Set when part of the study failed; what was not found keeps its default.
  std::string failure;

  const VariableFacts& Variable(int32_t id) const;  // DescribeVariable's words for one it does not read
  const FailureFacts* Failure(int32_t key) const;
  // The variables of a flight state that this module reads (the others at 0), plus `steps` of each.
  Variables StateValues(const FlightState& state, double steps = 0) const;
};

// How long a study may take, beside the bounds of the thread's CallTimeScope (0: none).
struct StudyBudget {
  std::chrono::milliseconds total{0};     // the sweeps for the slider ranges
  std::chrono::milliseconds per_call{0};  // each routine call of an emulated spare copy
  bool ranges = true;                     // whether to sweep for them at all (only the page shows them)
};

// Studies the module at `path` on spare copies (into `space` when one is given). `also_read`: variables the live
// gauge has been seen to read beyond what the study finds. A module that cannot be loaded or installed, or that
// installs different elements on two loads, is a ModuleError; slider sweeps that fail or run out of time keep their
// defaults, with `failure` saying why.
std::shared_ptr<const ModuleFacts> StudyModule(const std::string& path,
                                               const std::shared_ptr<EmulatedSpace>& space = {},
                                               StudyBudget budget = {}, const std::set<int32_t>& also_read = {});

}  // namespace gaugehost

#endif
