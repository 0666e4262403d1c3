#include "host/scene/spare.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "frame/gauge_records.h"
#include "host/load/input.h"
#include "host/load/names.h"
#include "host/scene/gauge.h"
#include "host/scene/session.h"

namespace gaugehost {

// A native module opened twice is one library with one set of records, and the spare copy would drive the live
// gauge's own records: its file is copied first, so that the copy is loaded as a library of its own.
std::unique_ptr<LoadedModule> OpenSpare(const std::string& path, const std::shared_ptr<EmulatedSpace>& space) {
  if (!IsNativeModuleName(path)) return OpenModule(path, space);
  // Read as every input is, a regular file only, so that a pipe swapped in cannot hold the panel.
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadBoundedFile(path, size_t{64} << 20, bytes, error)) throw ModuleError(path + ": " + error);
  std::string copy = (std::filesystem::temp_directory_path() / "gaugehost-spare-XXXXXX").string();
  int fd = mkstemp(copy.data());
  if (fd < 0) throw ModuleError(path + ": no room for a spare copy");
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(fd);
  if (written != bytes.size()) {
    std::filesystem::remove(copy);
    throw ModuleError(path + ": no room for a spare copy");
  }
  try {
    std::unique_ptr<LoadedModule> spare = OpenNativeModule(copy);
    std::filesystem::remove(copy);  // loaded: the file is no longer needed
    return spare;
  } catch (...) {
    std::filesystem::remove(copy);
    throw;
  }
}

namespace {

// An element named by the variable that moves it: "the pitch card" (the meaning up to its first comma).
std::string MovedName(const ElementRecord& r, const Axis& axis) {
  // The catalogue's nouns: a sprite is a card that moves or turns.
  const std::string kind = r.kind == ELEMENT_SPRITE ? "card" : KindName(r.kind);
  if (const VariableWords* v = FindVariableWords(axis.id)) {
    const std::string& meaning = v->meaning;
    return "the " + meaning.substr(0, meaning.find(',')) + " " + kind;
  }
  return "the " + ElementName(r.kind, r.resource_id);
}

}  // namespace

std::vector<AreaMotion> ProbeClicks(const std::string& path, const std::shared_ptr<EmulatedSpace>& space) {
  std::vector<AreaMotion> words;
  try {
    std::vector<MouseArea> areas;
    {
      GaugeRun first(OpenSpare(path, space), Variables());
      areas = first.gauge().mouse_areas();
    }
    for (const MouseArea& a : areas) {
      AreaMotion said;
      if (a.record.kind == MOUSE_CHILD && (a.record.mouse_flags & kMouseLeftSingle) && a.record.mouse_function) {
        GaugeRun run(OpenSpare(path, space), Variables());
        run.Update();
        const std::vector<ElementReading> before = run.Update();
        // The module's numbers may be anything: the middle found in 64 bits, kept within a pixel's range.
        auto middle = [](int64_t from, int64_t to) {
          return static_cast<int32_t>(std::clamp<int64_t>((from + to) / 2, INT32_MIN, INT32_MAX));
        };
        run.Click({middle(a.box.x0, a.box.x1), middle(a.box.y0, a.box.y1)});
        const std::vector<ElementReading> after = run.Update();
        for (size_t e = 0; e < after.size() && e < before.size(); ++e) {
          const ElementRecord& r = run.gauge().elements()[e].record;
          auto say = [&](double change, const Axis& axis, const char* more, const char* less, bool positive) {
            if (change == 0 || std::isnan(change)) return;
            if (said.direction == 0) said.direction = (change > 0) == positive ? 1 : -1;
            said.words +=
                (said.words.empty() ? "moves " : " and ") + MovedName(r, axis) + " " + (change > 0 ? more : less);
          };
          // Screen y grows downwards: up is the positive way.
          say(after[e].dy - before[e].dy, r.y, "down", "up", false);
          say(after[e].dx - before[e].dx, r.x, "right", "left", true);
          // A sprite's angle turns its card counterclockwise as it grows.
          say(after[e].turn - before[e].turn, r.angle, "counterclockwise", "clockwise", true);
        }
      }
      words.push_back(said);
    }
  } catch (const std::exception&) {
    words.clear();  // the ranges' probe says what failed
  }
  return words;
}

}  // namespace gaugehost
