// Where a slider for each variable should run: found from the module itself, by driving a spare copy of it.
#ifndef HOST_SERVE_RANGES_H
#define HOST_SERVE_RANGES_H
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/load/module.h"
#include "host/scene/spare.h"

namespace gaugehost {

struct VariableRange {
  double min = 0, max = 100;
  const char* found = "default";  // "limits": where the gauge stops changing; "turn"; "default"
};

// For each variable of `variables` that the module at `path` reads: the inputs between which its picture changes
// (a needle's value kept to its table's end values, sprite movements, lamps shown or hidden). Each variable is
// swept with the others at 0, then with the others large; where the picture stops changing on both sides, the
// slider runs between those points, a little beyond where the change is a sudden one (a lamp). A variable that
// turns something without end gets the inputs that turn its slowest element half a turn each way, or as far as
// half the face for a movement. What the module does not show changing gets 0 to 100. A module that cannot be
// loaded or faults gives the defaults for what is not yet found, and `failure` says what failed.
// An emulated module's spare copy is loaded into `space` (the live panel's own) when one is given.
struct ProbedRanges {
  std::map<int32_t, VariableRange> ranges;
  std::string failure;  // empty when every variable was swept
};
// Wall-clock bounds on the sweeps (0: none), beside those of the thread's CallTimeScope: a module too slow for
// them keeps the defaults for what is not found by then.
struct ProbeBudget {
  std::chrono::milliseconds total{0};
  std::chrono::milliseconds per_call{0};  // each routine call of an emulated spare copy
};
ProbedRanges ProbeRanges(const std::string& path, const std::set<int32_t>& variables,
                         const std::shared_ptr<EmulatedSpace>& space = {}, ProbeBudget budget = {});

}  // namespace gaugehost

#endif
