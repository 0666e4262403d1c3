// panel and fly: gauges placed on the simulator's panel windows, still or in flight.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "host/cli/cli.h"
#include "host/draw/layers.h"
#include "host/draw/painter.h"
#include "host/output/animation.h"
#include "host/output/png.h"
#include "host/scene/panel.h"
#include "host/scene/scenario.h"

namespace gaugehost {

namespace {

constexpr int kPanelRate = 18;  // the simulator's updates per second

struct PanelOptions {
  std::string input, panel, gauges = "dist", output, window;
  int quality = -1;  // lossless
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
  std::filesystem::create_directories(o.output);
  for (const PanelWindow& w : file.windows) {
    PanelWindowView view(file, w, o.gauges, &o.variables);
    view.Update();
    std::string out = (std::filesystem::path(o.output) / (w.section + ".png")).string();
    WritePng(DrawWindow(view, o.light), out);
    view.Kill();
    std::printf("%s%s%s\n", out.c_str(), w.title.empty() ? "" : ": ", w.title.c_str());
  }
  return 0;
}

int RunFly(const std::vector<std::string>& args) {
  PanelOptions o = ParsePanelOptions(args, true);
  Scenario scenario = ReadScenario(o.input);
  PanelFile file = ReadPanelFile(o.panel);
  const PanelWindow* window = &file.windows.front();
  if (!o.window.empty()) {
    window = nullptr;
    for (const PanelWindow& w : file.windows)
      if (w.section == o.window) window = &w;
    if (!window) throw UsageError("--window " + o.window + ": the panel file has no such window");
  }
  for (const ScenarioClick& c : scenario.clicks)
    if (!c.window.empty() && c.window != window->section)
      throw InputError(o.input + ": a click at " + std::to_string(c.time) + " s is on " + c.window +
                       ", not on the window being flown (" + window->section + ")");
  PanelWindowView view(file, *window, o.gauges, &o.variables);
  int frames = static_cast<int>(std::floor(scenario.duration * kPanelRate)) + 1;
  AnimationWriter animation(window->width, view.height(), o.output, o.quality);
  WindowPainter painter(view);
  painter.SetLighting(o.light);
  bool terminal = isatty(STDERR_FILENO);
  size_t next_click = 0;
  for (int k = 0; k < frames; ++k) {
    double t = static_cast<double>(k) / kPanelRate;
    scenario.Apply(t, o.variables);
    for (; next_click < scenario.clicks.size() && scenario.clicks[next_click].time <= t; ++next_click) {
      const ScenarioClick& c = scenario.clicks[next_click];
      std::string what = view.Click(c.at.x, c.at.y);
      if (!terminal) std::fprintf(stderr, "%.2f s: click (%d,%d): %s\n", c.time, c.at.x, c.at.y, what.c_str());
    }
    view.Update();
    const std::vector<Rect>& changed = painter.Paint();
    animation.Add(painter.picture(), changed, k * 1000 / kPanelRate);
    if (terminal && (k % 9 == 0 || k == frames - 1)) Progress(k + 1, frames);
  }
  animation.Finish(frames * 1000 / kPanelRate);
  view.Kill();
  std::printf("%s: %d frames, %.1f s\n", o.output.c_str(), frames, static_cast<double>(frames) / kPanelRate);
  return 0;
}

}  // namespace gaugehost
