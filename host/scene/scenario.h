// A flight scenario: keyframes of the simulator's variables in time, and clicks at given times.
#ifndef HOST_SCENE_SCENARIO_H
#define HOST_SCENE_SCENARIO_H
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/load/input.h"
#include "host/scene/gauge.h"

namespace gaugehost {

struct ScenarioClick {
  double time = 0;
  std::string window;  // empty: the first window
  Point at;
};

struct Scenario {
  std::map<int32_t, std::vector<std::pair<double, double>>> keyframes;  // variable: (time, value) by time
  std::vector<ScenarioClick> clicks;                                    // by time
  double duration = 0;

  // Every variable's value at `time`: linear between its keyframes, held before the first and after the last.
  void Apply(double time, Variables& variables) const;
};

// Lines of "TIME ID=VALUE..." or "TIME click [WINDOW] X,Y", in any order; '#' starts a comment. Errors name the
// file and line.
Scenario ParseScenario(std::string_view text, const std::string& path);
Scenario ReadScenario(const std::string& path);

}  // namespace gaugehost

#endif
