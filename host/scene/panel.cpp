#include "host/scene/panel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

#include "host/load/input.h"

namespace gaugehost {

void PanelWindowView::Place(Placed& p) {
  const PanelGauge& entry = p.entry;
  const std::string where = panel_path_ + ": line " + std::to_string(entry.line) + ": ";
  auto fail = [&](const std::string& why) { return InputError(where + why); };
  try {
    p.module_path = PanelModulePath(gauge_dir_, entry.module, lookup_);
    try {
      p.gauge = std::make_unique<Gauge>(OpenPanelModule(gauge_dir_, entry.module, lookup_, space_), variables_);
      p.gauge->Load();
    } catch (const ModuleError& e) {
      throw ModuleError(where + e.what());
    } catch (const InputError& e) {
      throw fail(e.what());
    }
    if (p.gauge->header().name != entry.gauge_name)
      throw fail(entry.module + " has no gauge \"" + entry.label + "\" (it declares \"" + p.gauge->header().name +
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
    SetAside(p);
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
  int64_t bottom = 1;
  for (const PanelGauge& entry : window.gauges) {
    Placed p{entry, nullptr, "", "", {}, 0, 0, 1, 1};
    Place(p);
    bottom = std::max<int64_t>(bottom, int64_t{p.origin.y} + p.height);
    gauges_.push_back(std::move(p));
  }
  if (window.background_bitmap) background_ = *window.background_bitmap;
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

void PanelWindowView::SetAside(Placed& p) {
  if (!p.gauge) return;
  // Its module's state stays behind: a gauge opened from now on loads the module afresh rather than join it.
  p.gauge->module().RetireImage();
  p.gauge.reset();
}

template <class F>
void PanelWindowView::Guard(Placed& p, F run) {
  if (!p.gauge) return;
  const GaugeFrameScope budget;  // this gauge's share of a frame, where the host bounds it
  if (faults_ == ModuleFaults::kThrow) return run();
  try {
    run();
  } catch (const std::exception& e) {
    // The module's state after a fault is not to be trusted: it is not called again, not even Kill.
    p.error = e.what();
    SetAside(p);
  }
}

void PanelWindowView::Update() {
  for (Placed& p : gauges_) Guard(p, [&] { p.gauge->Update(); });
}

bool PanelWindowView::Draw() {
  static std::atomic<uint64_t> draws{0};
  looks_.resize(gauges_.size());
  bool changed = false;
  for (size_t i = 0; i < gauges_.size(); ++i) {
    Placed& p = gauges_[i];
    Look& look = looks_[i];
    // A gauge set aside since its last Draw changes the window too: the background shows in its place.
    const uint64_t serial = p.gauge ? p.gauge->serial() : 0;
    if (serial == look.serial && (!p.gauge || SameReadings(ReadElements(*p.gauge), look.readings))) continue;
    Guard(p, [&] { p.gauge->Draw(); });
    // Its Draw is module code too: what the window shows is the gauge as it left it.
    look.serial = p.gauge ? p.gauge->serial() : 0;
    look.readings = p.gauge ? ReadElements(*p.gauge) : std::vector<ElementReading>{};
    p.drawn = ++draws;
    changed = true;
  }
  return changed;
}

void PanelWindowView::DrawAllNext() {
  for (Look& look : looks_) look = {};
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
  if (!p.gauge) return p.entry.label + ": not running (" + p.error + ")";
  std::string what;
  Guard(p, [&] { what = p.gauge->Click(face.x, face.y); });
  if (!p.gauge) what = "the module faulted: " + p.error;
  return p.entry.label + ": " + what;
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
    SetAside(p);
  }
  Place(p);
  return p.gauge != nullptr;
}

}  // namespace gaugehost
