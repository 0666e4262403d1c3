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
    for (const auto& [id, frames] : keyframes) set(id, ValueAt(frames, time));
  }

  // The variables the scenario moves as it plays from `from` on to `to`, with their values at `to`: those with a
  // keyframe in (from, to], and those between two keyframes of different values. A variable the scenario only holds
  // is left to clicks and to the user until its next keyframe.
  template <class Set>
  void ForEachValueMoving(double from, double to, Set set) const {
    for (const auto& [id, frames] : keyframes) {
      const auto after = std::upper_bound(frames.begin(), frames.end(), to, Later);
      const bool keyframe_passed = after != frames.begin() && (after - 1)->first > from;
      const bool moving = after != frames.begin() && after != frames.end() && (after - 1)->second != after->second;
      if (keyframe_passed || moving) set(id, ValueAt(frames, to));
    }
  }

 private:
  using Frames = std::vector<std::pair<double, double>>;
  static bool Later(double t, const std::pair<double, double>& k) { return t < k.first; }
  static double ValueAt(const Frames& frames, double time) {
    auto after = std::upper_bound(frames.begin(), frames.end(), time, Later);
    if (after == frames.begin()) return frames.front().second;
    if (after == frames.end()) return frames.back().second;
    auto before = after - 1;
    // std::lerp cannot overflow between finite values of opposite signs, as a + f * (b - a) does.
    return std::lerp(before->second, after->second, (time - before->first) / (after->first - before->first));
  }
};

// Lines of "TIME ID=VALUE..." or "TIME click [WINDOW] X,Y", in any order; '#' starts a comment. Errors name the
// file and line.
Scenario ParseScenario(std::string_view text, const std::string& path);
Scenario ReadScenario(const std::string& path);

// The scenario files a panel's folder offers: plain files of at most 1 MiB in the folder itself, nothing reached
// through a link to elsewhere, not hidden, whose first 4 KiB read as a scenario, whatever their names end in; by
// name, at most 200 of the first 1000 such files looked at.
std::vector<std::string> ScenarioFilesBeside(const std::string& panel);

}  // namespace gaugehost

#endif
