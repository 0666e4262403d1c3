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

// Options shared by panel and fly. `input` is the positional argument: the panel file for panel,
// the scenario for fly. `panel` and `window` are filled only for fly. `gauges` is filled later,
// after the panel file has been read. A `quality` of -1 is kept when --quality is absent.
struct PanelOptions {
  std::string input, panel, gauges, output, window;
  int quality = -1;  // lossless
  ModuleLookup lookup = ModuleLookup::kGau;
  Variables variables;
  Lighting light = Lighting::kDay;
};

// Reads the options both commands take. `variables` is not filled here: panel reads --set values
// and fly reads none.
PanelOptions ReadPanelOptions(const CommandLine& line) {
  PanelOptions o;
  o.input = line.argument();
  if (line.Has("--native")) o.lookup = ModuleLookup::kNative;
  o.light = LightValue(line);
  o.output = line.Text("-o");
  return o;
}

// Adds the --set values, which only panel takes.
PanelOptions PanelCommandOptions(const CommandLine& line) {
  PanelOptions o = ReadPanelOptions(line);
  o.variables = SetValues(line);
  return o;
}

// Adds fly's --panel, --window and --quality. Without --quality the -1 default stays, and the
// animation stays lossless.
PanelOptions FlyOptions(const CommandLine& line) {
  PanelOptions o = ReadPanelOptions(line);
  o.panel = line.Text("--panel");
  o.window = line.Text("--window");
  o.quality = static_cast<int>(line.Integer("--quality", o.quality));
  return o;
}

// Where panel writes a window's picture.
std::string PicturePath(const std::string& folder, const PanelWindow& window) {
  // The picture is named after the window's section. For example, folder "out/panel" and section
  // "Window00" give "out/panel/Window00.png".
  return (std::filesystem::path(folder) / (window.section + ".png")).string();
}

// Redraws one 40-column bar on stderr in place, since \r returns to the line start. For example,
// done 9 of 36 gives filled = 9*40/36 = 10 and 25%. A total of zero shows a full bar at 100%
// rather than dividing by zero.
void Progress(int done, int total) {
  constexpr int kWidth = 40;
  int filled = total ? done * kWidth / total : kWidth;
  // %.*s takes `filled` characters of the 40-character run, and %*s pads the rest of the bar with
  // spaces.
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%  frame %d of %d", filled, "########################################",
               kWidth - filled, "", total ? done * 100 / total : 100, done, total);
  // The newline comes only after the last frame, so the finished bar stays on screen and later
  // output starts on a fresh line.
  if (done == total) std::fputc('\n', stderr);
}

}  // namespace

// The panel command's entry: name, summary, help text, positional argument, options, an example
// and the function that runs it.
const Command kPanelCommand = {
    "panel",
    "draw each window of a panel file",
    "Reads a panel configuration file in the simulator's plain-text format and draws each [WindowNN]\n"
    "section to OUT_DIR/WindowNN.png. Modules are looked up by file name in the gauge folder: NAME.gau,\n"
    "or with --native the native build NAME.so. The pictures replace the old ones only all together.",
    {"PANEL_FILE", "panel file", false, Completion::kPanelFile},
    {kGaugesOption, kNativeOption, kSetOption, kStateOption, kLightOption,
     TextOption("-o", "OUT_DIR", Completion::kFolder, "the folder for the pictures").Required()},
    "gaugehost panel panels/sample_panel.cfg --set 74=5280 --set 61=150 -o out/panel",
    RunPanel};

// The fly command's entry. --panel and -o are required, and --quality accepts only 0 to 100.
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

// Draws every window of the panel file in one session. Each window is shown, stepped once and
// drawn into a pending file. The session is then killed, and only after that are all pictures
// committed and listed.
int RunPanel(const CommandLine& line) {
  PanelOptions o = PanelCommandOptions(line);
  PanelFile file = ReadPanelFile(o.input);
  o.gauges = GaugeFolder(line);  // after the panel file, whose faults are the first to mend
  // Every file the run reads (the panel file and the modules) is listed, so that no picture path
  // can overwrite one of them.
  const std::vector<std::string> inputs = PanelInputs(file, o.gauges, o.lookup);
  for (const PanelWindow& w : file.windows) CheckNotAnInput(PicturePath(o.output, w), inputs);
  OutputFolder folder(o.output);  // made if missing, and gone again if no picture comes of it
  Session::Options options;
  options.gauge_dir = o.gauges;
  options.lookup = o.lookup;
  options.variables = std::move(o.variables);
  Session session(std::move(file), std::move(options));
  session.SetLight(o.light);
  // Every window's picture is written before any takes its name: a window that fails leaves the old set whole.
  std::vector<OutputFile> pictures;
  // Windows are visited in session order. `pictures` therefore gets exactly one entry per window,
  // and index i there is window i in the listing below.
  for (size_t w = 0; w < session.window_count(); ++w) {
    PanelWindowView& view = session.window(w);
    // Showing a window and stepping once before drawing lets its gauges update from the set
    // variables before the picture is taken.
    session.ShowWindow(view.window().section);
    session.Step();
    pictures.emplace_back(PicturePath(o.output, view.window()), "picture");
    WritePng(DrawWindow(view, session.light()), pictures.back());
  }
  std::exception_ptr kill_fault;  // a module failing in Kill has still drawn its window: reported after
  try {
    // Kill comes only after every window has been drawn, so a module failing here does not cost
    // any picture.
    session.Kill();
  } catch (const ModuleError&) {
    kill_fault = std::current_exception();
  }
  // Commit runs even when Kill failed; the saved fault is rethrown only after the pictures and
  // folder are kept and the paths printed.
  for (OutputFile& picture : pictures) picture.Commit();
  folder.Keep();
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::string& title = session.window(i).window().title;
    std::printf("%s%s%s\n", EscapeControls(pictures[i].path()).c_str(), title.empty() ? "" : ": ",
                EscapeControls(title).c_str());
  }
  // A Kill failure still ends the command with the error, after the output has been reported.
  if (kill_fault) std::rethrow_exception(kill_fault);
  return 0;
}

// Plays a scenario on one window and writes an animated WebP. Inputs are checked first: output
// path, scenario, panel file, gauge folder, window and clicks. Then one session steps once per
// frame while a painter reports the changed rectangles to the animation writer.
int RunFly(const CommandLine& line) {
  PanelOptions o = FlyOptions(line);
  // The output path is checked before any input is read.
  CheckOutputPath(o.output, "animation");
  Scenario scenario = ReadScenario(o.input);
  PanelFile file = ReadPanelFile(o.panel);
  o.gauges = GaugeFolder(line);
  std::vector<std::string> inputs = PanelInputs(file, o.gauges, o.lookup);
  // The scenario file is an input too, so -o may not name it either.
  inputs.push_back(o.input);
  CheckNotAnInput(o.output, inputs);
  // Without --window the first window of the panel file is flown.
  const PanelWindow* window = &file.windows.front();
  if (!o.window.empty()) {
    window = FindWindow(file, o.window);
    if (!window) throw UsageError("--window " + o.window + ": the panel file has no such window");
  }
  // A click naming a window must name one the panel file has, and it must be the flown window.
  // Clicks with no window name are not checked here.
  for (const ScenarioClick& c : scenario.clicks) {
    if (c.window.empty()) continue;
    const PanelWindow* clicked = FindWindow(file, c.window);
    const std::string where = o.input + ": line " + std::to_string(c.line) + ": a click at " + FormatNumber(c.time, 0) +
                              " s is on " + EscapeControls(c.window);
    if (!clicked) throw InputError(where + ", a window " + o.panel + " does not have");
    if (clicked != window) throw InputError(where + ", not on the window being flown (" + window->section + ")");
  }
  Session::Options options;
  options.gauge_dir = o.gauges;
  options.lookup = o.lookup;
  // The session is given only the flown window, which is why window(0) below is that window.
  options.window = window->section;
  options.variables = std::move(o.variables);
  Session session(std::move(file), std::move(options));
  session.SetLight(o.light);
  // The duration is kept before the scenario is moved into the session.
  const double duration = scenario.duration;
  session.LoadScenario(std::move(scenario), o.input);
  session.Play(true);
  PanelWindowView& view = session.window(0);
  // Frames span time 0 through the end, inclusive. At 18 updates a second, a 10 s scenario gives
  // floor(180) + 1 = 181 frames.
  int frames = static_cast<int>(std::floor(duration * kPanelRate)) + 1;
  AnimationWriter animation(view.window().width, view.height(), o.output, o.quality);
  WindowPainter painter(view);
  painter.SetLighting(session.light());
  // On a terminal, stderr shows the progress bar. Otherwise it shows one line per click, so that a
  // log gets readable text instead of \r redraws.
  bool terminal = isatty(STDERR_FILENO);
  for (int k = 0; k < frames; ++k) {
    const Session::Frame frame = session.Step();
    if (!terminal)
      for (const auto& [time, line] : frame.clicks)
        std::fprintf(stderr, "%.2f s: %s\n", time, EscapeControls(line).c_str());
    const std::vector<Rect>& changed = painter.Paint();
    // Frame k is stamped at k*1000/kPanelRate milliseconds, in integer division. Only the
    // rectangles the painter changed are passed on.
    animation.Add(painter.picture(), changed, k * 1000 / kPanelRate);
    // The bar is redrawn every ninth frame and on the last, which ends it with its newline.
    if (terminal && (k % 9 == 0 || k == frames - 1)) Progress(k + 1, frames);
  }
  // The total length is given so that the last frame is held for its own interval.
  animation.Finish(frames * 1000 / kPanelRate);
  session.Kill();
  std::printf("%s: %d frames, %.1f s\n", EscapeControls(o.output).c_str(), frames,
              static_cast<double>(frames) / kPanelRate);
  return 0;
}

}  // namespace gaugehost
