/*
 * Parses the simulator's line-based panel configuration into windows and their gauges, then finds
 * the files it names. ParsePanelFile keeps the current lower-case section and, inside a WindowNN
 * section, a pointer to that window. Titles from [Window Titles] are gathered aside and attached
 * once every line is read, so that section may stand before or after its windows. Errors carry the
 * path and line number through LineError. ReadPanelFile adds the background bitmaps, and
 * PanelModulePath and OpenPanelModule turn a gauge's module name into a .gau or .so file in the
 * gauge folder.
 */
#include "host/load/panel_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

namespace gaugehost {

namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> Split(const std::string& s, char by) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  // getline drops an empty last field, so the next line adds it: "a,b," gives "a", "b", "". An
  // empty string gives no parts, and "a,,b" gives "a", "", "b".
  for (std::string part; std::getline(in, part, by);) parts.push_back(Trim(part));
  if (!s.empty() && s.back() == by) parts.emplace_back();
  return parts;
}

// "window" followed by digits only.
bool IsWindowName(const std::string& lower) {
  // The length test demands at least one digit, so "window" alone is false and "window00" is true;
  // it expects lower-case input.
  return lower.size() > 6 && lower.rfind("window", 0) == 0 && std::all_of(lower.begin() + 6, lower.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c));
         });
}

class LineError {
 public:
  LineError(const std::string& path, int line) : where_(path + ": line " + std::to_string(line) + ": ") {}
  // Returns the error rather than throwing it, so callers write `throw fail(...)`.
  InputError operator()(const std::string& why) const { return InputError(where_ + why); }

 private:
  std::string where_;
};

long Integer(const std::string& text, const LineError& fail, const char* what, long min, long max) {
  try {
    // ParseInteger's message is kept and prefixed with the path and line.
    return ParseInteger(text, what, min, max);
  } catch (const InputError& e) {
    throw fail(e.what());
  }
}

PanelGauge ParseGaugeLine(const std::string& value, const LineError& fail, int line) {
  std::vector<std::string> parts = Split(value, ',');
  if (parts.size() < 3 || parts.size() > 5)
    throw fail("expected Module!Gauge Name, x, y[, width[, height]] but found '" + EscapeControls(value) + "'");
  // The first '!' splits the text, so a gauge name may itself contain '!'. "Mod!Airspeed, 10, 20"
  // gives position (10,20) with no width or height.
  size_t bang = parts[0].find('!');
  if (bang == std::string::npos) throw fail("expected Module!Gauge Name but found '" + EscapeControls(parts[0]) + "'");
  PanelGauge g;
  g.line = line;
  g.module = Trim(parts[0].substr(0, bang));
  g.gauge_name = Trim(parts[0].substr(bang + 1));
  if (!IsPlainModuleName(g.module)) throw fail("'" + EscapeControls(g.module) + "' is not a module file name");
  if (g.gauge_name.empty()) throw fail("the gauge name after '!' is empty");
  g.position = {static_cast<int32_t>(Integer(parts[1], fail, "x", -kMaxDesign, kMaxDesign)),
                static_cast<int32_t>(Integer(parts[2], fail, "y", -kMaxDesign, kMaxDesign))};
  if (parts.size() > 3) g.width = static_cast<int32_t>(Integer(parts[3], fail, "width", 1, kMaxDesign));
  if (parts.size() > 4) g.height = static_cast<int32_t>(Integer(parts[4], fail, "height", 1, kMaxDesign));
  return g;
}

}  // namespace

bool IsPlainModuleName(const std::string& name) {
  // Excluding a leading '.' rules out "." and "..", and no slash is allowed, so the name cannot
  // leave the gauge folder.
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ' ';
  });
}

PanelFile ParsePanelFile(std::string_view text, const std::string& path) {
  // Decided once for the whole text; titles and labels are converted only when the text as a whole
  // is not UTF-8.
  const bool utf8 = IsUtf8(text);
  auto shown = [utf8](const std::string& s) { return utf8 ? s : Windows1252ToUtf8(s); };
  PanelFile file;
  file.path = path;
  std::vector<std::pair<std::string, std::string>> titles;  // lower-case section, title
  PanelWindow* window = nullptr;
  std::string section;
  int number = 0;
  // `<=` reads a last line that has no '\n'. A text ending in '\n' yields one more empty line,
  // which is skipped.
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    // isspace also strips the '\r' of CRLF line endings.
    std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    ++number;
    LineError fail(path, number);
    if (line.empty() || line[0] == ';' || line.rfind("//", 0) == 0) continue;
    if (line[0] == '[') {
      if (line.back() != ']') throw fail("a section header without its closing ']'");
      std::string name = Trim(line.substr(1, line.size() - 2));
      // Resetting `window` makes the keys of any non-window section be ignored, except under
      // [Window Titles].
      section = ToLower(name);
      window = nullptr;
      if (IsWindowName(section)) {
        auto it = std::find_if(file.windows.begin(), file.windows.end(),
                               [&](const PanelWindow& w) { return ToLower(w.section) == section; });
        // The match ignores case, so [Window00] and [WINDOW00] clash.
        if (it != file.windows.end()) throw fail("[" + EscapeControls(name) + "] appears twice");
        file.windows.push_back({});
        // A later push_back may move the vector, but `window` is reassigned at every header before
        // that happens.
        window = &file.windows.back();
        window->section = name;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) throw fail("expected key=value or [section] but found '" + EscapeControls(line) + "'");
    if (section.empty()) throw fail("'" + EscapeControls(line) + "' stands before any [section]");
    std::string key = ToLower(Trim(line.substr(0, eq)));
    std::string value = Trim(line.substr(eq + 1));
    // A trailing "//" comment is cut, and so is anything after "//" inside a value.
    if (size_t comment = value.find("//"); comment != std::string::npos) value = Trim(value.substr(0, comment));
    if (section == "window titles") {
      if (IsWindowName(key)) titles.emplace_back(key, shown(value));
    } else if (window) {
      if (key == "file") {
        window->background_file = value;
      } else if (key == "size_mm") {
        std::vector<std::string> size = Split(value, ',');
        // An empty value splits into no parts and fails here. "200" sets the width and leaves the
        // height unset.
        if (size.empty() || size.size() > 2) throw fail("size_mm expects a width, or width,height");
        window->width = static_cast<int>(Integer(size[0], fail, "size_mm width", 1, kMaxDesign));
        if (size.size() == 2)
          window->height = static_cast<int>(Integer(size[1], fail, "size_mm height", 1, kMaxDesign));
      } else if (key == "background_color") {
        std::vector<std::string> rgb = Split(value, ',');
        if (rgb.size() != 3) throw fail("background_color expects r,g,b");
        // Split trims, so "0, 128,255" gives (0,128,255). Each component must lie in 0–255.
        auto c = [&](int i) { return static_cast<uint8_t>(Integer(rgb[i], fail, "colour component", 0, 255)); };
        window->background = Rgb{c(0), c(1), c(2)};
      } else if (key.rfind("gauge", 0) == 0 && key.size() > 5 && std::all_of(key.begin() + 5, key.end(), [](char c) {
                   return std::isdigit(static_cast<unsigned char>(c));
                 })) {
        window->gauges.push_back(ParseGaugeLine(value, fail, number));
        // gauge_name keeps the file's bytes for matching against the module, and only the label is
        // converted.
        window->gauges.back().label = shown(window->gauges.back().gauge_name);
      }
      // Other keys are the simulator's own (position, visible, ident, ...): not needed to draw.
    }
  }
  for (PanelWindow& w : file.windows) {
    for (auto& [key, title] : titles)
      if (key == ToLower(w.section)) w.title = title;
    // Width 0 can only mean no size_mm line, since Integer demands at least 1.
    if (w.width == 0) throw InputError(path + ": [" + w.section + "] has no size_mm");
  }
  if (file.windows.empty()) throw InputError(path + ": no [WindowNN] section");
  return file;
}

PanelFile ReadPanelFile(const std::string& path) {
  PanelFile file = ParsePanelFile(ReadTextFile(path, "panel file"), path);
  for (PanelWindow& w : file.windows)
    if (!w.background_file.empty()) w.background_bitmap = ReadBackground(file, w);
  return file;
}

std::string BackgroundPath(const PanelFile& file, const PanelWindow& window) {
  // The path is relative to the panel file's folder. An absolute background_file replaces the
  // folder, as std::filesystem's `/` does.
  return (std::filesystem::path(file.path).parent_path() / window.background_file).string();
}

std::shared_ptr<const IndexedBitmap> ReadBackground(const PanelFile& file, const PanelWindow& window) {
  const std::string bg = BackgroundPath(file, window);
  // An 8-bit bitmap of the largest picture the host draws, with its headers and palette.
  const std::vector<uint8_t> data = ReadUserFile(bg, "background of [" + window.section + "] in " + file.path,
                                                 static_cast<size_t>(kMaxPicturePixels + kMaxPictureSide * 4 + 2048));
  return std::make_shared<const IndexedBitmap>(ParseBitmap(data, bg, true));
}

std::vector<std::string> PanelInputs(const PanelFile& file, const std::string& gauge_dir, ModuleLookup lookup) {
  // The panel file comes first, then each window's background and its gauges' modules. A module
  // used by several gauges appears once per gauge.
  std::vector<std::string> inputs = {file.path};
  for (const PanelWindow& w : file.windows) {
    if (!w.background_file.empty()) inputs.push_back(BackgroundPath(file, w));
    for (const PanelGauge& g : w.gauges) inputs.push_back(PanelModulePath(gauge_dir, g.module, lookup));
  }
  return inputs;
}

const PanelWindow* FindWindow(const PanelFile& file, const std::string& section) {
  for (const PanelWindow& w : file.windows)
    if (ToLower(w.section) == ToLower(Trim(section))) return &w;
  return nullptr;
}

std::string PanelModulePath(const std::string& gauge_dir, const std::string& name, ModuleLookup lookup) {
  namespace fs = std::filesystem;
  const std::string file = name + (lookup == ModuleLookup::kNative ? ".so" : ".gau");
  const fs::path exact = fs::path(gauge_dir) / file;
  std::error_code ec;
  // With `ec`, an error checking the file reads as not found, and the case-blind search follows.
  if (fs::exists(exact, ec)) return exact.string();
  // Panel files written for the simulator's file system spell names in any case: the first file of the folder
  // whose name matches without regard to case, in name order.
  std::vector<std::string> matches;
  // An error while listing ends the scan quietly with the matches found so far.
  for (fs::directory_iterator it(gauge_dir, ec), end; !ec && it != end; it.increment(ec))
    if (ToLower(it->path().filename().string()) == ToLower(file)) matches.push_back(it->path().string());
  // The exact path, which does not exist, is returned so the opener reports the missing file by
  // that name.
  if (matches.empty()) return exact.string();
  // Name order is byte order: "AIRSPEED.gau" comes before "airspeed.gau".
  return *std::min_element(matches.begin(), matches.end());
}

std::unique_ptr<LoadedModule> OpenPanelModule(const std::string& gauge_dir, const std::string& name,
                                              ModuleLookup lookup, std::shared_ptr<EmulatedSpace>& space) {
  const std::string path = PanelModulePath(gauge_dir, name, lookup);
  if (!std::filesystem::exists(path)) {
    std::error_code ec;
    // These checks give the narrowest message: the folder is missing, the folder is a file, or the
    // module is absent.
    if (!std::filesystem::exists(gauge_dir, ec)) throw InputError("the gauge folder " + gauge_dir + " does not exist");
    if (!std::filesystem::is_directory(gauge_dir, ec))
      throw InputError("the gauge folder " + gauge_dir + " is a file, not a folder");
    throw InputError("no module " + std::filesystem::path(path).filename().string() + " in " + gauge_dir);
  }
  if (lookup == ModuleLookup::kNative) return OpenNativeModule(path);
  // A window's modules share one emulated address space, as they share the simulator's process, and the gauges
  // naming one module share its image, as the simulator loads it once.
  if (!space) space = NewEmulatedSpace(path);
  // Through the one door that tells a shared object named .gau from a module before reading it as one.
  return OpenModule(path, space, ImageSharing::kShared);
}

}  // namespace gaugehost
