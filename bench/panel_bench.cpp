// How fast the host draws a panel window of all nine gauges at 1:1, side by side in one run with what bounds it:
// copying the bytes the frame reads and writes, and pixman composing the same layers. Also one emulated value
// routine call, and each .gau's size against its bitmaps. The goals are ratios of the same run, printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/panel_layers.h"
#include "bench/pixman_panel.h"
#include "host/draw/layers.h"
#include "host/draw/painter.h"
#include "host/load/pe_image.h"

namespace gaugehost::bench {
namespace {

namespace fs = std::filesystem;

std::string g_panel = GAUGE_BENCH_PANEL;
std::string g_native_dir = GAUGE_NATIVE_MODULE_DIR;
std::string g_win32_dir = GAUGE_WIN32_MODULE_DIR;

// Flight values that move every needle and sprite a little from frame to frame, all within their scales.
void SetValues(Variables& v, int frame) {
  double s = std::sin(frame * 0.05), c = std::cos(frame * 0.05);
  v.Set(303, 20 + 5 * s), v.Set(304, 25), v.Set(305, 20);  // fuel, gallons
  v.Set(331, 16383), v.Set(333, 16383);                    // gear down and locked
  v.Set(147, 9000 + 1000 * s);                             // oil temperature
  v.Set(152, 38000 + 4000 * s), v.Set(128, 0), v.Set(136, 0);
  v.Set(61, 150 + 20 * s);  // knots
  v.Set(74, 5200 + 300 * c), v.Set(76, 29.92);
  v.Set(78, 5 * s), v.Set(80, -20 * c);   // pitch and bank, degrees
  v.Set(69, 15 * s), v.Set(70, 546 * c);  // slip and turn, raw
  v.Set(65, 1254 * s);                    // vertical speed, raw
}

// The benchmark panel as drawn from one module folder: the gauges whose module is there.
struct Panel {
  std::string dir;
  Variables variables;
  std::unique_ptr<PanelWindowView> view;
  std::unique_ptr<WindowPainter> painter;
  std::vector<std::string> missing;
  int frame = 0;

  Panel(const std::string& module_dir, ModuleLookup lookup) : dir(module_dir) {
    const char* extension = lookup == ModuleLookup::kNative ? ".so" : ".gau";
    PanelFile file = ReadPanelFile(g_panel);
    PanelWindow window = file.windows.at(0);
    std::erase_if(window.gauges, [&](const PanelGauge& g) {
      bool there = fs::exists(fs::path(dir) / (g.module + extension));
      if (!there) missing.push_back(g.module);
      return !there;
    });
    view = std::make_unique<PanelWindowView>(file, window, dir, &variables, lookup);
    painter = std::make_unique<WindowPainter>(*view);
    SetValues(variables, frame);
    view->Update();
    view->Draw();
    painter->Paint();
  }

  // The whole window drawn afresh, as after a change that touches everything.
  const Picture& PaintWhole() {
    painter->Invalidate();
    painter->Paint();
    return painter->picture();
  }
};

Panel& NativePanel() {
  static Panel panel(g_native_dir, ModuleLookup::kNative);
  return panel;
}

Panel& EmulatedPanel() {
  static Panel panel(g_win32_dir, ModuleLookup::kGau);
  return panel;
}

// One frame drawn whole: new values, every gauge's Update (value routines, needles, sprites) and Draw, the whole
// window composed.
void BM_Frame(benchmark::State& state, bool emulated) {
  Panel& p = emulated ? EmulatedPanel() : NativePanel();
  if (p.view->gauges().empty()) return state.SkipWithError("no modules in the module folder");
  for (auto _ : state) {
    SetValues(p.variables, ++p.frame);
    p.view->Update();
    p.view->Draw();
    benchmark::DoNotOptimize(p.PaintWhole().rgba.data());
  }
  state.SetLabel(std::to_string(p.view->gauges().size()) + " gauges");
}

// The drawing of a frame in which one needle moves (the airspeed, a knot at a time) and one in which nothing
// does: what changed found, the Draw of the gauges that did, and the changes redrawn. The modules' Update is
// measured on its own.
void BM_Redraw(benchmark::State& state, bool emulated, bool one_needle) {
  Panel& p = emulated ? EmulatedPanel() : NativePanel();
  for (int i = 0; i < 60; ++i) p.view->Update(), p.view->Draw(), p.painter->Paint();  // every needle at rest
  int64_t pixels = 0;
  for (auto _ : state) {
    // A still frame's Update changes nothing, so it is left out rather than timed around: pausing the clock costs
    // more than the frame.
    if (one_needle) {
      state.PauseTiming();
      p.variables.Set(61, 150 + (++p.frame % 2));
      p.view->Update();
      state.ResumeTiming();
    }
    p.view->Draw();
    for (const Rect& r : p.painter->Paint()) pixels += r.area();
  }
  state.SetLabel(std::to_string(pixels / std::max<int64_t>(1, state.iterations())) + " pixels redrawn");
}

// The modules' part of the frame: new values and every gauge's Update, nothing drawn.
void BM_Update(benchmark::State& state, bool emulated) {
  Panel& p = emulated ? EmulatedPanel() : NativePanel();
  for (auto _ : state) {
    SetValues(p.variables, ++p.frame);
    p.view->Update();
  }
}

// Drawing the whole window only (values unchanged): the part of the frame that pixman and the copy bound stand for.
void BM_Draw(benchmark::State& state) {
  Panel& p = NativePanel();
  for (auto _ : state) benchmark::DoNotOptimize(p.PaintWhole().rgba.data());
}

// One gauge's picture alone, to see where the drawing time goes; what it derives from the bitmaps kept from one
// picture to the next, as a painter keeps it.
void BM_Compose(benchmark::State& state, std::string module) {
  for (PanelWindowView::Placed& g : NativePanel().view->gauges()) {
    if (g.entry.module != module) continue;
    PictureStore store;
    for (auto _ : state) benchmark::DoNotOptimize(Compose(*g.gauge, 1.0, 1.0, Lighting::kDay, &store).rgba.data());
    return;
  }
}

void BM_Pixman(benchmark::State& state) {
  Panel& p = NativePanel();
  Rgb background = p.view->window().background.value_or(Rgb{0, 0, 0});
  PictureStore store;
  PixmanPanel pixman(PanelLayers(*p.view, store), p.view->window().width, p.view->height(), background);
  for (auto _ : state) benchmark::DoNotOptimize(pixman.Draw().rgba.data());
}

// The two engines draw the same picture, up to their rounding: says how far apart they are.
void ComparePixman() {
  Panel& p = NativePanel();
  Picture ours = p.PaintWhole();
  Rgb background = p.view->window().background.value_or(Rgb{0, 0, 0});
  PictureStore store;
  PixmanPanel pixman(PanelLayers(*p.view, store), p.view->window().width, p.view->height(), background);
  const Picture& theirs = pixman.Draw();
  int worst = 0;
  size_t differing = 0;
  for (size_t i = 0; i < ours.rgba.size(); i += 4) {
    int d = 0;
    for (size_t c = 0; c < 4; ++c) d = std::max(d, std::abs(ours.rgba[i + c] - theirs.rgba[i + c]));
    worst = std::max(worst, d);
    differing += d > 0;
  }
  std::printf("pixman's window against the host's: %zu of %zu pixels differ, by at most %d levels\n", differing,
              ours.rgba.size() / 4, worst);
}

// The physical minimum of a whole frame: the window's pixels written once, and every drawn layer's source pixels
// (and a sprite's mask) read once.
void BM_CopyBound(benchmark::State& state) {
  Panel& p = NativePanel();
  std::vector<std::pair<const uint8_t*, size_t>> sources;
  PictureStore store;
  for (const PlacedLayers& g : PanelLayers(*p.view, store)) {
    for (const Layer& l : g.layers) {
      sources.emplace_back(l.picture->rgba.data(), l.picture->rgba.size());
      if (l.mask) sources.emplace_back(l.mask->pixels.data(), l.mask->pixels.size());
    }
  }
  if (const auto& bg = p.view->background()) {
    const Picture& picture = store.Decoded(*bg, false);
    sources.emplace_back(picture.rgba.data(), picture.rgba.size());
  }
  std::vector<uint8_t> window(static_cast<size_t>(p.view->window().width) * p.view->height() * 4);
  size_t largest = window.size(), total = window.size();
  for (auto& [data, size] : sources) largest = std::max(largest, size), total += size;
  std::vector<uint8_t> scratch(largest, 1);
  for (auto _ : state) {
    for (auto& [data, size] : sources) std::memcpy(scratch.data(), data, size);
    benchmark::DoNotOptimize(scratch.data());
    std::memcpy(window.data(), scratch.data(), window.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
  state.SetLabel(std::to_string(total / 1024) + " KiB copied");
}

// A gauge's first value routine (needle or sprite axis), or none: the undercarriage indicator has none.
const Axis* FirstValueRoutine(const Gauge& gauge) {
  for (const ElementState& e : gauge.elements())
    for (const Axis* axis : {&e.record.source, &e.record.x, &e.record.y, &e.record.angle})
      if (axis->callback) return axis;
  return nullptr;
}

// One call of a gauge's first value routine on the emulated CPU, its variable already written.
void BM_ValueRoutine(benchmark::State& state, Gauge* gauge) {
  const Axis* axis = FirstValueRoutine(*gauge);
  const uint64_t args[1] = {axis->source};
  for (auto _ : state) benchmark::DoNotOptimize(gauge->module().CallDouble(axis->callback, args, "value routine"));
}

// Each .gau against the bytes of its bitmap resources: the rest is code, records, headers and the version.
void PrintModuleSizes() {
  std::vector<fs::path> modules;
  if (fs::is_directory(g_win32_dir))
    for (const auto& entry : fs::directory_iterator(g_win32_dir))
      if (entry.path().extension() == ".gau") modules.push_back(entry.path());
  std::sort(modules.begin(), modules.end());
  std::printf("Module sizes (%s)\n%-22s %9s %9s %9s %9s\n", g_win32_dir.c_str(), "module", "file", "bitmaps", "rest",
              "sections");
  for (const fs::path& path : modules) {
    PeImage image = PeImage::FromFile(path.string());
    size_t bitmaps = 0;
    for (const PeResource& r : image.resources())
      if (r.type == kResourceTypeBitmap) bitmaps += r.size;
    size_t file = fs::file_size(path);
    std::printf("%-22s %9zu %9zu %9zu %9zu %s\n", path.stem().c_str(), file, bitmaps, file - bitmaps,
                image.sections().size(), file - bitmaps <= 4096 ? "" : "(over 4 KiB)");
  }
  std::printf("\n");
}

// Keeps every measured time, to print the goals as ratios of this run.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      names_.insert(r.run_name.str());
      if (r.run_type == Run::RT_Iteration) times_[r.run_name.str()].push_back(r.GetAdjustedCPUTime());
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_[r.run_name.str()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // CPU time (the machines are shared: waiting for a core is not drawing), the median over repetitions, in
  // microseconds (every benchmark here reports in microseconds); NaN if not run.
  double Time(const std::string& name) const {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    auto it = times_.find(name);
    if (it == times_.end()) return NAN;
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }

  double Slowest(const std::string& prefix, std::string& which) const {
    double worst = NAN;
    for (const std::string& name : names_) {
      if (name.rfind(prefix, 0) != 0) continue;
      double t = Time(name);
      if (!(t <= worst)) worst = t, which = name;
    }
    return worst;
  }

 private:
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, double> medians_;
  std::set<std::string> names_;
};

void PrintGoals(const Reporter& r) {
  double native = r.Time("Frame/native"), emulated = r.Time("Frame/gau"), draw = r.Time("Draw/native");
  double bound = r.Time("CopyBound"), pixman = r.Time("Pixman");
  std::string which;
  double routine = r.Slowest("ValueRoutine/gau/", which);
  auto goal = [](const char* what, double value, double limit, const char* unit) {
    if (std::isnan(value)) return;
    std::printf("  %-40s %8.2f%s  goal <= %g%s: %s\n", what, value, unit, limit, unit,
                value <= limit ? "met" : "NOT met");
  };
  std::printf("\nGoals, as ratios of this run's medians:\n");
  double needle = r.Time("Redraw/one-needle/native"), still = r.Time("Redraw/still/native");
  double needle_gau = r.Time("Redraw/one-needle/gau"), still_gau = r.Time("Redraw/still/gau");
  goal("one needle moved: redraw / whole (native)", needle / draw, 0.10, "x");
  goal("nothing moved: redraw / whole (native)", still / draw, 0.01, "x");
  goal("one needle moved: redraw / whole (.gau)", needle_gau / draw, 0.10, "x");
  goal("nothing moved: redraw / whole (.gau)", still_gau / draw, 0.01, "x");
  goal("frame (native modules) / copy bound", native / bound, 2, "x");
  goal("frame (real .gau, emulated) / copy bound", emulated / bound, 2, "x");
  goal("frame (native modules) / pixman", native / pixman, 1, "x");
  goal("frame (real .gau, emulated) / pixman", emulated / pixman, 1, "x");
  goal("drawing only / pixman", draw / pixman, 1, "x");
  goal(("slowest value routine: " + which.substr(which.rfind('/') + 1)).c_str(), routine, 20, " us");
}

}  // namespace
}  // namespace gaugehost::bench

int main(int argc, char** argv) {
  using namespace gaugehost;
  using namespace gaugehost::bench;
  // Our own options first: which panel file and module folders to measure.
  std::vector<char*> rest;
  int frames = 0;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--frames=", 0) == 0) {
      frames = std::stoi(a.substr(9));
    } else if (a.rfind("--panel=", 0) == 0) {
      g_panel = a.substr(8);
    } else if (a.rfind("--native=", 0) == 0) {
      g_native_dir = a.substr(9);
    } else if (a.rfind("--gau=", 0) == 0) {
      g_win32_dir = a.substr(6);
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;

  if (frames > 0) {
    // A fixed workload to profile (perf, callgrind): the same whole frames of the native panel, nothing else.
    Panel& p = NativePanel();
    for (int i = 0; i < frames; ++i) {
      SetValues(p.variables, ++p.frame);
      p.view->Update();
      p.PaintWhole();
    }
    return 0;
  }
  PrintModuleSizes();
  try {
    for (auto* panel : {&NativePanel(), &EmulatedPanel()}) {
      std::printf("%s: %zu gauges", panel->dir.c_str(), panel->view->gauges().size());
      for (const std::string& m : panel->missing) std::printf(", %s missing", m.c_str());
      std::printf("\n");
    }
    ComparePixman();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "panel_bench: %s\n", e.what());
    return 1;
  }
  using benchmark::kMicrosecond;
  benchmark::RegisterBenchmark("Frame/native", BM_Frame, false)->Unit(kMicrosecond);
  benchmark::RegisterBenchmark("Frame/gau", BM_Frame, true)->Unit(kMicrosecond);
  benchmark::RegisterBenchmark("Update/native", BM_Update, false)->Unit(kMicrosecond);
  benchmark::RegisterBenchmark("Update/gau", BM_Update, true)->Unit(kMicrosecond);
  benchmark::RegisterBenchmark("Draw/native", BM_Draw)->Unit(kMicrosecond);
  for (bool emulated : {false, true}) {
    const std::string build = emulated ? "gau" : "native";
    benchmark::RegisterBenchmark(("Redraw/one-needle/" + build).c_str(), BM_Redraw, emulated, true)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark(("Redraw/still/" + build).c_str(), BM_Redraw, emulated, false)->Unit(kMicrosecond);
  }
  benchmark::RegisterBenchmark("Pixman", BM_Pixman)->Unit(kMicrosecond);
  benchmark::RegisterBenchmark("CopyBound", BM_CopyBound)->Unit(kMicrosecond);
  for (PanelWindowView::Placed& g : NativePanel().view->gauges())
    benchmark::RegisterBenchmark(("Compose/" + g.entry.module).c_str(), BM_Compose, g.entry.module)->Unit(kMicrosecond);
  for (PanelWindowView::Placed& g : EmulatedPanel().view->gauges())
    if (FirstValueRoutine(*g.gauge))
      benchmark::RegisterBenchmark(("ValueRoutine/gau/" + g.entry.module).c_str(), BM_ValueRoutine, g.gauge.get())
          ->Unit(kMicrosecond);

  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintGoals(reporter);
  benchmark::Shutdown();
  return 0;
}
