#include "host/load/scenario_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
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

namespace {

// Whether a file reads as a scenario in its first few KiB: text whose whole lines there are all scenario lines, one
// at least setting something. Enough to tell a scenario from the other files of a panel's folder (its build file,
// notes, the notice file) without reading them whole; a mistake further on is named when the file is loaded.
bool StartsAsScenario(const std::filesystem::path& file) {
  constexpr size_t kPrefix = 4096;
  std::ifstream in(file, std::ios::binary);
  std::string text(kPrefix, '\0');
  in.read(text.data(), kPrefix);
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.find('\0') != std::string::npos) return false;
  if (text.size() == kPrefix) {
    const size_t end = text.rfind('\n');
    if (end == std::string::npos) return false;
    text.resize(end + 1);  // the last line may go on beyond the prefix
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  try {
    ParseScenario(text, file.string());
    return true;
  } catch (const InputError&) {
    return false;
  }
}

}  // namespace

std::vector<std::string> ScenarioFilesBeside(const std::string& panel) {
  // Plain files of the panel's own folder, nothing reached through a link to elsewhere; those that read as
  // scenarios, looked at in name order and within a bound, however many files the folder holds.
  namespace fs = std::filesystem;
  constexpr size_t kMaxScenarioFiles = 200, kMaxNames = 20000, kMaxExamined = 1000;
  std::vector<std::string> names;
  std::error_code ec;
  const fs::path dir = fs::canonical(fs::absolute(panel).parent_path(), ec);
  if (ec) return names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (names.size() == kMaxNames) break;
    // Hidden files: among them the partial files outputs are written to before they take their names.
    if (std::string name = e.path().filename().string(); name[0] != '.') names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> scenarios;
  size_t examined = 0;
  for (const std::string& name : names) {
    if (scenarios.size() == kMaxScenarioFiles || examined == kMaxExamined) break;
    std::error_code entry_ec;
    const fs::path path = dir / name;
    if (!fs::is_regular_file(path, entry_ec)) continue;
    fs::path real = fs::canonical(path, entry_ec);
    if (entry_ec || real.parent_path() != dir || fs::file_size(real, entry_ec) > (1u << 20) || entry_ec) continue;
    ++examined;
    if (StartsAsScenario(real)) scenarios.push_back(name);
  }
  return scenarios;
}

}  // namespace gaugehost
