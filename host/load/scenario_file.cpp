#include "host/load/scenario_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

namespace gaugehost {

Scenario ParseScenario(std::string_view text, const std::string& path) {
  constexpr double kMaxDuration = 3600;  // an hour of frames is already far more than a preview needs
  Scenario s;
  std::istringstream in{std::string(text)};
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    auto fail = [&](const std::string& why) {
      return InputError(path + ": line " + std::to_string(number) + ": " + why);
    };
    if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    // The readers' own errors gain the file and line here, once.
    auto parsed = [&](auto parse) {
      try {
        return parse();
      } catch (const InputError& e) {
        throw fail(e.what());
      }
    };
    double time;
    try {
      time = ParseNumber(w[0], "time");
    } catch (const InputError& e) {
      throw fail(std::string(e.what()) + " (each line begins with a time in seconds)");
    }
    if (!(time >= 0 && time <= kMaxDuration)) throw fail("time " + w[0] + " is not from 0 to 3600 seconds");
    if (w.size() < 2) throw fail("a time with nothing to do");
    if (w[1] == "click") {
      if (w.size() != 3 && w.size() != 4) throw fail("expected TIME click [WINDOW] X,Y");
      auto [x, y] = parsed([&] { return ParseXY(w.back(), "click"); });
      s.clicks.push_back({time, w.size() == 4 ? w[2] : "", Point{x, y}, number});
    } else {
      for (size_t i = 1; i < w.size(); ++i) {
        auto [id, value] = parsed([&] { return ParseAssignment(w[i], "keyframe"); });
        if (!std::isfinite(value)) throw fail(w[i] + ": a keyframe needs a finite value");
        auto& frames = s.keyframes[id];
        auto at = std::lower_bound(frames.begin(), frames.end(), std::make_pair(time, -HUGE_VAL));
        if (at != frames.end() && at->first == time)
          throw fail("variable " + std::to_string(id) + " is given twice for " + w[0] + " s");
        frames.insert(at, {time, value});
      }
    }
    s.duration = std::max(s.duration, time);
  }
  if (s.keyframes.empty() && s.clicks.empty()) throw InputError(path + ": the scenario sets nothing");
  std::stable_sort(s.clicks.begin(), s.clicks.end(),
                   [](const ScenarioClick& a, const ScenarioClick& b) { return a.time < b.time; });
  return s;
}

Scenario ReadScenario(const std::string& path) { return ParseScenario(ReadTextFile(path, "scenario"), path); }

std::vector<std::string> ScenarioFilesBeside(const std::string& panel) {
  // Plain files of the panel's own folder, nothing reached through a link to elsewhere.
  namespace fs = std::filesystem;
  constexpr size_t kMaxScenarioFiles = 200;
  std::vector<std::string> names;
  std::error_code ec;
  const fs::path dir = fs::canonical(fs::absolute(panel).parent_path(), ec);
  if (ec) return names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (names.size() == kMaxScenarioFiles) break;
    std::error_code entry_ec;
    if (e.path().extension() != ".txt" || !e.is_regular_file(entry_ec)) continue;
    fs::path real = fs::canonical(e.path(), entry_ec);
    if (entry_ec || real.parent_path() != dir || fs::file_size(real, entry_ec) > (1u << 20)) continue;
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace gaugehost
