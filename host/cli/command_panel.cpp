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
#include "host/scene/scenario.h"

namespace gaugehost {

namespace {

constexpr int kPanelRate = 18;  // the simulator's updates per second

struct PanelOptions {
  std::string input, panel, gauges = "dist", output, window;
  int quality = -1;  // lossless
  ModuleLookup lookup = ModuleLookup::kGau;
  Variables variables;
  Lighting light = Lighting::kDay;
};

PanelOptions ReadPanelOptions(const CommandLine& line) {
  PanelOptions o;
  o.input = line.argument();
  o.gauges = line.Text("--gauges", o.gauges);
  if (line.Has("--native")) o.lookup = ModuleLookup::kNative;
  o.light = LightValue(line);
  o.output = line.Text("-o");
  return o;
}

PanelOptions PanelCommandOptions(const CommandLine& line) {
  PanelOptions o = ReadPanelOptions(line);
  o.variables = SetValues(line);
  return o;
}

PanelOptions FlyOptions(const CommandLine& line) {
  PanelOptions o = ReadPanelOptions(line);
  o.panel = line.Text("--panel");
  o.window = line.Text("--window");
  o.quality = static_cast<int>(line.Integer("--quality", o.quality));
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

const Command kPanelCommand = {
    "panel",
    "draw each window of a panel file",
    "Reads a panel configuration file in the simulator's plain-text format and draws each [WindowNN]\n"
    "section to OUT_DIR/WindowNN.png. Modules are looked up by file name in the gauge folder: NAME.gau,\n"
    "or with --native the native build NAME.so. The pictures replace the old ones only all together.",
    {"PANEL_FILE", "panel file", false, Completion::kPanelFile},
    {kGaugesOption, kNativeOption, kSetOption, kLightOption,
     TextOption("-o", "OUT_DIR", Completion::kFolder, "the folder for the pictures").Required()},
    "gaugehost panel panels/sample_panel.cfg --set 74=5280 --set 61=150 -o out/panel",
    RunPanel};

const Command kFlyCommand = {
    "fly",
    "fly a scenario on a panel window into an animated WebP",
    "Plays a scenario on one window of a panel file at the simulator's 18 updates a second into an\n"
    "animated WebP that stores only what changed from one update to the next, lossless by default.\n"
    "A scenario has lines 'TIME ID=VALUE ...' (each variable moves\n"
    "linearly between its keyframes) and 'TIME click [WindowNN] X,Y'; # starts a comment.",
    {"SCENARIO", "scenario", false, Completion::kScenario},
    {TextOption("--panel", "PANEL_FILE", Completion::kPanelFile, "the panel file whose window is flown").Required(),
     kGaugesOption, kNativeOption,
     TextOption("--window", "WindowNN", Completion::kNothing, "the window to fly").Default("the first"),
     IntegerOption("--quality", "Q", 0, 100, "lossy frames at quality Q").Default("lossless"), kLightOption,
     TextOption("-o", "OUT.webp", Completion::kWebp, "the animation to write").Required()},
    "gaugehost fly panels/sample_flight.txt --panel panels/sample_panel.cfg -o flight.webp",
    RunFly};

int RunPanel(const CommandLine& line) {
  PanelOptions o = PanelCommandOptions(line);
  PanelFile file = ReadPanelFile(o.input);
  PrepareOutputFolder(o.output);
  // Every window's picture is written before any takes its name: a window that fails leaves the old set whole.
  std::vector<OutputFile> pictures;
  std::exception_ptr kill_fault;  // a module failing in Kill has still drawn its window: reported after
  for (const PanelWindow& w : file.windows) {
    PanelWindowView view(file, w, o.gauges, &o.variables, o.lookup);
    view.Update();
    pictures.emplace_back((std::filesystem::path(o.output) / (w.section + ".png")).string(), "picture");
    WritePng(DrawWindow(view, o.light), pictures.back());
    try {
      view.Kill();
    } catch (const ModuleError&) {
      if (!kill_fault) kill_fault = std::current_exception();
    }
  }
  for (OutputFile& picture : pictures) picture.Commit();
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string& title = file.windows[i].title;
    std::printf("%s%s%s\n", pictures[i].path().c_str(), title.empty() ? "" : ": ", EscapeControls(title).c_str());
  }
  if (kill_fault) std::rethrow_exception(kill_fault);
  return 0;
}

int RunFly(const CommandLine& line) {
  PanelOptions o = FlyOptions(line);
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
  PanelWindowView view(file, *window, o.gauges, &o.variables, o.lookup);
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
