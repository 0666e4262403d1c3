// panel and fly: gauges placed on the simulator's panel windows, still or in flight.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "host/cli/cli.h"
#include "host/draw/layers.h"
#include "host/draw/painter.h"
#include "host/output/animation.h"
#include "host/output/file.h"
#include "host/output/png.h"
#include "host/scene/panel.h"
#include "host/scene/session.h"

namespace gaugehost {

namespace {

struct PanelOptions {
  std::string input, panel, gauges = "dist", output, window;
  int quality = -1;  // lossless
  ModuleLookup lookup = ModuleLookup::kGau;
  Variables variables;
  Lighting light = Lighting::kDay;
};

PanelOptions ParsePanelOptions(const std::vector<std::string>& args, bool fly) {
  PanelOptions o;
  Arguments a(args);
  while (a.Next()) {
    const std::string arg = a.arg();
    if (arg == "--gauges") {
      o.gauges = a.Value();
    } else if (arg == "--native") {
      o.lookup = ModuleLookup::kNative;
    } else if (!fly && arg == "--set") {
      ParseSet(a.Value(), o.variables);
    } else if (fly && arg == "--panel") {
      o.panel = a.Value();
    } else if (fly && arg == "--window") {
      o.window = a.Value();
    } else if (fly && arg == "--quality") {
      o.quality = static_cast<int>(OptionInteger(a.Value(), "--quality", 0, 100));
    } else if (arg == "--light") {
      o.light = ParseLighting(a.Value());
    } else if (arg == "-o") {
      o.output = a.Value();
    } else if (a.IsOption()) {
      throw UsageError("unknown option " + arg);
    } else if (o.input.empty()) {
      o.input = arg;
    } else {
      throw UsageError("unexpected argument '" + arg + "'");
    }
  }
  if (o.input.empty()) throw UsageError(fly ? "missing scenario" : "missing panel file");
  if (fly && o.panel.empty()) throw UsageError("fly needs --panel PANEL_FILE");
  if (o.output.empty()) throw UsageError(fly ? "fly needs -o OUT.webp" : "panel needs -o OUT_DIR");
  return o;
}

void Progress(int done, int total) {
  constexpr int kWidth = 40;
  int filled = total ? done * kWidth / total : kWidth;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%  frame %d of %d", filled, "########################################",
               kWidth - filled, "", total ? done * 100 / total : 100, done, total);
  if (done == total) std::fputc('\n', stderr);
}

}  // namespace

int RunPanel(const std::vector<std::string>& args) {
  PanelOptions o = ParsePanelOptions(args, false);
  PanelFile file = ReadPanelFile(o.input);
  PrepareOutputFolder(o.output);
  Session::Options options;
  options.gauge_dir = o.gauges;
  options.lookup = o.lookup;
  options.variables = std::move(o.variables);
  Session session(std::move(file), std::move(options));
  session.SetLight(o.light);
  // Every window's picture is written before any takes its name: a window that fails leaves the old set whole.
  std::vector<OutputFile> pictures;
  for (size_t w = 0; w < session.window_count(); ++w) {
    PanelWindowView& view = session.window(w);
    session.ShowWindow(view.window().section);
    session.Step();
    pictures.emplace_back((std::filesystem::path(o.output) / (view.window().section + ".png")).string(), "picture");
    WritePng(DrawWindow(view, session.light()), pictures.back());
  }
  std::exception_ptr kill_fault;  // a module failing in Kill has still drawn its window: reported after
  try {
    session.Kill();
  } catch (const ModuleError&) {
    kill_fault = std::current_exception();
  }
  for (OutputFile& picture : pictures) picture.Commit();
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string& title = session.window(i).window().title;
    std::printf("%s%s%s\n", pictures[i].path().c_str(), title.empty() ? "" : ": ", EscapeControls(title).c_str());
  }
  if (kill_fault) std::rethrow_exception(kill_fault);
  return 0;
}

int RunFly(const std::vector<std::string>& args) {
  PanelOptions o = ParsePanelOptions(args, true);
  CheckOutputPath(o.output, "animation");
  Scenario scenario = ReadScenario(o.input);
  PanelFile file = ReadPanelFile(o.panel);
  const PanelWindow* window = &file.windows.front();
  if (!o.window.empty()) {
    window = FindWindow(file, o.window);
    if (!window) throw UsageError("--window " + o.window + ": the panel file has no such window");
  }
  for (const ScenarioClick& c : scenario.clicks)
    if (!c.window.empty() && FindWindow(file, c.window) != window)
      throw InputError(o.input + ": a click at " + std::to_string(c.time) + " s is on " + c.window +
                       ", not on the window being flown (" + window->section + ")");
  Session::Options options;
  options.gauge_dir = o.gauges;
  options.lookup = o.lookup;
  options.window = window->section;
  options.variables = std::move(o.variables);
  Session session(std::move(file), std::move(options));
  session.SetLight(o.light);
  const double duration = scenario.duration;
  session.LoadScenario(std::move(scenario), o.input);
  session.Play(true);
  PanelWindowView& view = session.window(0);
  int frames = static_cast<int>(std::floor(duration * kPanelRate)) + 1;
  AnimationWriter animation(view.window().width, view.height(), o.output, o.quality);
  WindowPainter painter(view);
  painter.SetLighting(session.light());
  bool terminal = isatty(STDERR_FILENO);
  for (int k = 0; k < frames; ++k) {
    const Session::Frame frame = session.Step();
    if (!terminal)
      for (const auto& [time, line] : frame.clicks) std::fprintf(stderr, "%.2f s: %s\n", time, line.c_str());
    const std::vector<Rect>& changed = painter.Paint();
    animation.Add(painter.picture(), changed, k * 1000 / kPanelRate);
    if (terminal && (k % 9 == 0 || k == frames - 1)) Progress(k + 1, frames);
  }
  animation.Finish(frames * 1000 / kPanelRate);
  session.Kill();
  std::printf("%s: %d frames, %.1f s\n", o.output.c_str(), frames, static_cast<double>(frames) / kPanelRate);
  return 0;
}

}  // namespace gaugehost
