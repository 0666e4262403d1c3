// Where a slider for each variable should run: found from the module itself, by driving a spare copy of it.
#ifndef HOST_SCENE_RANGES_H
#define HOST_SCENE_RANGES_H
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "host/scene/session.h"

namespace gaugehost {

struct VariableRange {
  double min = 0, max = 100;
  const char* found = "default";  // "limits": where the gauge stops changing; "turn"; "default"
};

// For each of `variables`, the inputs between which the picture of `run`'s gauge changes (a needle's value kept to
// its table's end values, sprite movements, lamps shown or hidden). Each variable is swept with the others at 0,
// then with the others large; where the picture stops changing on both sides, the slider runs between those
// points, a little beyond where the change is a sudden one (a lamp). A variable that turns something without end
// gets the inputs that turn its slowest element half a turn each way, or as far as half the face for a movement.
// What the module does not show changing gets 0 to 100. A run that faults, or sweeps past `until`, leaves the
// defaults for what is not yet found, and `failure` says what failed.
struct ProbedRanges {
  std::map<int32_t, VariableRange> ranges;
  std::string failure;  // empty when every variable was swept
};
ProbedRanges ProbeRanges(GaugeRun& run, const std::set<int32_t>& variables,
                         std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());

}  // namespace gaugehost

#endif
