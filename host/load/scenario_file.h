// A flight scenario, as the user's file gives it: keyframes of the simulator's variables in time, and clicks at given
// times.
#ifndef HOST_LOAD_SCENARIO_FILE_H
#define HOST_LOAD_SCENARIO_FILE_H
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/load/input.h"
#include "host/load/records.h"

namespace gaugehost {

struct ScenarioClick {
  double time = 0;
  std::string window;  // empty: the first window
  Point at;
  int line = 0;  // where the scenario gives it, for errors
};

struct Scenario {
  std::map<int32_t, std::vector<std::pair<double, double>>> keyframes;  // variable: (time, value) by time
  std::vector<ScenarioClick> clicks;                                    // by time
  double duration = 0;

  // Every variable's value at `time`, handed to `set(id, value)`: linear between its keyframes, held before the
  // first and after the last.
  template <class Set>
  void ForEachValueAt(double time, Set set) const {
    for (const auto& [id, frames] : keyframes) {
      auto after = std::upper_bound(frames.begin(), frames.end(), time,
                                    [](double t, const std::pair<double, double>& k) { return t < k.first; });
      if (after == frames.begin()) {
        set(id, frames.front().second);
      } else if (after == frames.end()) {
        set(id, frames.back().second);
      } else {
        auto before = after - 1;
        // std::lerp cannot overflow between finite values of opposite signs, as a + f * (b - a) does.
        set(id, std::lerp(before->second, after->second, (time - before->first) / (after->first - before->first)));
      }
    }
  }
};

// Lines of "TIME ID=VALUE..." or "TIME click [WINDOW] X,Y", in any order; '#' starts a comment. Errors name the
// file and line.
Scenario ParseScenario(std::string_view text, const std::string& path);
Scenario ReadScenario(const std::string& path);

// The scenario files a panel's folder offers: plain .txt files of at most 1 MiB in the folder itself, nothing
// reached through a link to elsewhere; by name, at most 200.
std::vector<std::string> ScenarioFilesBeside(const std::string& panel);

}  // namespace gaugehost

#endif
