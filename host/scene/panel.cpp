#include "host/scene/panel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <sstream>

#include "host/load/input.h"

namespace gaugehost {

namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Split(const std::string& s, char by) {
  std::vector<std::string> parts;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, by);) parts.push_back(Trim(part));
  if (!s.empty() && s.back() == by) parts.emplace_back();
  return parts;
}

// "window" followed by digits only.
bool IsWindowName(const std::string& lower) {
  return lower.size() > 6 && lower.rfind("window", 0) == 0 && std::all_of(lower.begin() + 6, lower.end(), [](char c) {
           return std::isdigit(static_cast<unsigned char>(c));
         });
}

class LineError {
 public:
  LineError(const std::string& path, int line) : where_(path + ": line " + std::to_string(line) + ": ") {}
  InputError operator()(const std::string& why) const { return InputError(where_ + why); }

 private:
  std::string where_;
};

long Integer(const std::string& text, const LineError& fail, const char* what, long min, long max) {
  try {
    return ParseInteger(text, what, min, max);
  } catch (const InputError& e) {
    throw fail(e.what());
  }
}

PanelGauge ParseGaugeLine(const std::string& value, const LineError& fail, int line) {
  std::vector<std::string> parts = Split(value, ',');
  if (parts.size() < 3 || parts.size() > 5)
    throw fail("expected Module!Gauge Name, x, y[, width[, height]] but found '" + EscapeControls(value) + "'");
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
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ' ';
  });
}

PanelFile ParsePanelFile(std::string_view text, const std::string& path) {
  PanelFile file;
  file.path = path;
  std::vector<std::pair<std::string, std::string>> titles;  // lower-case section, title
  PanelWindow* window = nullptr;
  std::string section;
  int number = 0;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    ++number;
    LineError fail(path, number);
    if (line.empty() || line[0] == ';' || line.rfind("//", 0) == 0) continue;
    if (line[0] == '[') {
      if (line.back() != ']') throw fail("a section header without its closing ']'");
      std::string name = Trim(line.substr(1, line.size() - 2));
      section = Lower(name);
      window = nullptr;
      if (IsWindowName(section)) {
        auto it = std::find_if(file.windows.begin(), file.windows.end(),
                               [&](const PanelWindow& w) { return Lower(w.section) == section; });
        if (it != file.windows.end()) throw fail("[" + EscapeControls(name) + "] appears twice");
        file.windows.push_back({});
        window = &file.windows.back();
        window->section = name;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) throw fail("expected key=value or [section] but found '" + EscapeControls(line) + "'");
    if (section.empty()) throw fail("'" + EscapeControls(line) + "' stands before any [section]");
    std::string key = Lower(Trim(line.substr(0, eq)));
    std::string value = Trim(line.substr(eq + 1));
    if (size_t comment = value.find("//"); comment != std::string::npos) value = Trim(value.substr(0, comment));
    if (section == "window titles") {
      if (IsWindowName(key)) titles.emplace_back(key, value);
    } else if (window) {
      if (key == "file") {
        window->background_file = value;
      } else if (key == "size_mm") {
        std::vector<std::string> size = Split(value, ',');
        if (size.empty() || size.size() > 2) throw fail("size_mm expects a width, or width,height");
        window->width = static_cast<int>(Integer(size[0], fail, "size_mm width", 1, kMaxDesign));
        if (size.size() == 2)
          window->height = static_cast<int>(Integer(size[1], fail, "size_mm height", 1, kMaxDesign));
      } else if (key == "background_color") {
        std::vector<std::string> rgb = Split(value, ',');
        if (rgb.size() != 3) throw fail("background_color expects r,g,b");
        auto c = [&](int i) { return static_cast<uint8_t>(Integer(rgb[i], fail, "colour component", 0, 255)); };
        window->background = Rgb{c(0), c(1), c(2)};
      } else if (key.rfind("gauge", 0) == 0 && key.size() > 5 && std::all_of(key.begin() + 5, key.end(), [](char c) {
                   return std::isdigit(static_cast<unsigned char>(c));
                 })) {
        window->gauges.push_back(ParseGaugeLine(value, fail, number));
      }
      // Other keys are the simulator's own (position, visible, ident, ...): not needed to draw.
    }
  }
  for (PanelWindow& w : file.windows) {
    for (auto& [key, title] : titles)
      if (key == Lower(w.section)) w.title = title;
    if (w.width == 0) throw InputError(path + ": [" + w.section + "] has no size_mm");
  }
  if (file.windows.empty()) throw InputError(path + ": no [WindowNN] section");
  return file;
}

PanelFile ReadPanelFile(const std::string& path) { return ParsePanelFile(ReadTextFile(path, "panel file"), path); }

const PanelWindow* FindWindow(const PanelFile& file, const std::string& section) {
  for (const PanelWindow& w : file.windows)
    if (Lower(w.section) == Lower(Trim(section))) return &w;
  return nullptr;
}

void PanelWindowView::Place(Placed& p) {
  namespace fs = std::filesystem;
  const PanelGauge& entry = p.entry;
  LineError fail(panel_path_, entry.line);
  try {
    const char* extension = lookup_ == ModuleLookup::kNative ? ".so" : ".gau";
    const fs::path module = fs::path(gauge_dir_) / (entry.module + extension);
    p.module_path = module.string();
    if (!fs::exists(module)) throw fail("no module " + entry.module + extension + " in " + gauge_dir_);
    try {
      // The window's modules share one emulated address space, as they share the simulator's process.
      if (lookup_ == ModuleLookup::kGau && !space_) space_ = NewEmulatedSpace();
      p.gauge = std::make_unique<Gauge>(lookup_ == ModuleLookup::kNative ? OpenNativeModule(module.string())
                                                                         : OpenEmulatedModule(module.string(), space_),
                                        variables_);
      p.gauge->Load();
    } catch (const ModuleError& e) {
      throw ModuleError(panel_path_ + ": line " + std::to_string(entry.line) + ": " + e.what());
    }
    if (p.gauge->header().name != entry.gauge_name)
      throw fail(entry.module + " has no gauge \"" + entry.gauge_name + "\" (it declares \"" + p.gauge->header().name +
                 "\")");
    p.gauge->Install();
    const IndexedBitmap& face = p.gauge->elements().at(0).bitmap();
    const double width = entry.width ? *entry.width : p.gauge->header().default_size;
    if (width < 1 || width > kMaxDesign)
      throw fail(entry.module + " declares a default size of " + std::to_string(p.gauge->header().default_size) +
                 "; give the gauge a width from 1 to " + std::to_string(kMaxDesign) + " on its line");
    const double scale_x = width / face.width;
    const double scale_y = entry.height ? static_cast<double>(*entry.height) / face.height : scale_x;
    // The root's position places the whole gauge: the face lands that far from the gauge's place. Worked out in
    // doubles and bounded: the module's numbers are untrusted.
    const Point root = p.gauge->elements()[0].record.position;
    const double origin_x = entry.position.x + std::round(root.x * scale_x);
    const double origin_y = entry.position.y + std::round(root.y * scale_y);
    const double drawn_w = std::max(1.0, std::round(face.width * scale_x));
    const double drawn_h = std::max(1.0, std::round(face.height * scale_y));
    if (std::abs(origin_x) > 4 * kMaxDesign || std::abs(origin_y) > 4 * kMaxDesign || drawn_w > kMaxPictureSide ||
        drawn_h > kMaxPictureSide)
      throw fail(entry.module + " would be drawn " + std::to_string(std::lround(drawn_w)) + " x " +
                 std::to_string(std::lround(drawn_h)) + " pixels at (" + std::to_string(std::lround(origin_x)) + "," +
                 std::to_string(std::lround(origin_y)) + "), beyond what a window can hold");
    p.scale_x = scale_x;
    p.scale_y = scale_y;
    p.origin = {static_cast<int32_t>(origin_x), static_cast<int32_t>(origin_y)};
    p.width = static_cast<int>(drawn_w);
    p.height = static_cast<int>(drawn_h);
    p.gauge->Initialize();
    p.error.clear();
  } catch (const std::exception& e) {
    if (faults_ == ModuleFaults::kThrow) throw;
    // Set aside where the panel file puts it, at the size it asks for (a stand-in size when it asks none).
    constexpr int kStandIn = 100;
    p.gauge.reset();
    p.error = e.what();
    p.origin = entry.position;
    if (!p.width) p.width = entry.width.value_or(kStandIn);
    if (!p.height) p.height = entry.height.value_or(p.width);
  }
}

PanelWindowView::PanelWindowView(const PanelFile& file, const PanelWindow& window, const std::string& gauge_dir,
                                 Variables* variables, ModuleLookup lookup, ModuleFaults faults)
    : panel_path_(file.path),
      gauge_dir_(gauge_dir),
      variables_(variables),
      lookup_(lookup),
      faults_(faults),
      window_(window) {
  namespace fs = std::filesystem;
  int64_t bottom = 1;
  for (const PanelGauge& entry : window.gauges) {
    Placed p{entry, nullptr, "", "", {}, 0, 0, 1, 1};
    Place(p);
    bottom = std::max<int64_t>(bottom, int64_t{p.origin.y} + p.height);
    gauges_.push_back(std::move(p));
  }
  if (!window.background_file.empty()) {
    fs::path bg = fs::path(file.path).parent_path() / window.background_file;
    // An 8-bit bitmap of the largest picture the host draws, with its headers and palette.
    const std::vector<uint8_t> data =
        ReadUserFile(bg.string(), "background of [" + window.section + "] in " + file.path,
                     static_cast<size_t>(kMaxPicturePixels + kMaxPictureSide * 4 + 2048));
    try {
      background_ = ParseBitmap(data, bg.string(), true);
    } catch (const ModuleError& e) {
      throw InputError(e.what());
    }
  }
  const double height = window.height ? *window.height
                        : background_ && background_->width
                            ? std::round(background_->height * double(window.width) / background_->width)
                            : static_cast<double>(bottom);
  CheckPictureSize(window.width, static_cast<int64_t>(std::min(height, 1e15)),
                   file.path + ": [" + window.section + "] a window");
  height_ = static_cast<int>(height);
}

void PanelWindowView::Kill() {
  killed_ = true;
  std::exception_ptr first;
  for (Placed& p : gauges_) {
    if (!p.gauge) continue;
    try {
      p.gauge->Kill();
    } catch (const ModuleError&) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

PanelWindowView::~PanelWindowView() {
  if (killed_) return;
  for (Placed& p : gauges_) {
    if (!p.gauge) continue;  // set aside: never called again
    try {
      p.gauge->Kill();
    } catch (const ModuleError&) {
      // Abandoned on an error, which is the one reported.
    }
  }
}

template <class F>
void PanelWindowView::Guard(Placed& p, F run) {
  if (!p.gauge) return;
  if (faults_ == ModuleFaults::kThrow) return run();
  try {
    run();
  } catch (const std::exception& e) {
    // The module's state after a fault is not to be trusted: it is not called again, not even Kill.
    p.error = e.what();
    p.gauge.reset();
  }
}

void PanelWindowView::Update() {
  for (Placed& p : gauges_) Guard(p, [&] { p.gauge->Update(); });
}

void PanelWindowView::Draw() {
  for (size_t i = 0; i < gauges_.size(); ++i) DrawGauge(i);
}

void PanelWindowView::DrawGauge(size_t index) {
  Placed& p = gauges_.at(index);
  Guard(p, [&] { p.gauge->Draw(); });
}

std::optional<PanelWindowView::Hit> PanelWindowView::GaugeAt(int x, int y) const {
  for (size_t i = gauges_.size(); i-- > 0;) {
    const Placed& p = gauges_[i];
    int gx = x - p.origin.x, gy = y - p.origin.y;
    if (gx < 0 || gy < 0 || gx >= p.width || gy >= p.height) continue;
    return Hit{i, {static_cast<int32_t>(std::floor(gx / p.scale_x)), static_cast<int32_t>(std::floor(gy / p.scale_y))}};
  }
  return std::nullopt;
}

std::string PanelWindowView::ClickGauge(size_t index, Point face) {
  Placed& p = gauges_.at(index);
  if (!p.gauge) return p.entry.module + ": not running (" + p.error + ")";
  std::string what;
  Guard(p, [&] { what = p.gauge->Click(face.x, face.y); });
  if (!p.gauge) what = "the module faulted: " + p.error;
  return p.entry.module + ": " + what;
}

std::string PanelWindowView::Click(int x, int y) {
  std::optional<Hit> hit = GaugeAt(x, y);
  return hit ? ClickGauge(hit->gauge, hit->face) : "no gauge there";
}

bool PanelWindowView::Reload(size_t index) {
  Placed& p = gauges_.at(index);
  if (p.gauge) {
    Guard(p, [&] { p.gauge->Kill(); });
    // Unloaded before the file is opened again, so that a native module is mapped afresh.
    p.gauge.reset();
  }
  Place(p);
  return p.gauge != nullptr;
}

}  // namespace gaugehost
