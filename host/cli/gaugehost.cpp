// gaugehost: the stand-in simulator on the command line.
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/check/check.h"
#include "host/cli/cli.h"

using namespace gaugehost;

namespace {

// Every command and its help, in the order `gaugehost --help` lists them. The bash completion reads the
// commands, options and their values from this help, so a command added here completes too.
const Command kCommands[] = {
    {"render",
     "MODULE [--set ID=VALUE]... [--fail KEY]... [--click X,Y]... [--updates N] [--width W] [--light day|night] "
     "-o OUT.png",
     "draw one gauge to a PNG picture",
     "Loads the module, runs Install and Initialize, sets the simulator variables, puts the failures in\n"
     "force, clicks at the gauge pixels in order (saying on stderr what each click did), calls Update N\n"
     "times and Draw, and writes the gauge as an RGBA PNG.",
     "  --set ID=VALUE   set simulator variable ID; a variable never set reads 0 (repeatable)\n"
     "  --fail KEY       put failure KEY in force (repeatable)\n"
     "  --click X,Y      a left click at gauge pixel X,Y before the updates (repeatable)\n"
     "  --updates N      how many times to call Update (default 1)\n"
     "  --width W        the picture's width in pixels (default: the face bitmap's own)\n"
     "  --light day|night  night dims every element but the lamps (default: day)\n"
     "  -o OUT.png       the picture to write\n",
     "gaugehost render dist/Druvenna_Altimeter.gau --set 74=3700 --set 76=30.12 -o altimeter.png", RunRender},
    {"info", "MODULE", "print what a module declares",
     "Prints the gauge's name and sizes, its element tree with bitmaps, variables, tables with each\n"
     "point's angle, failure lists and mouse areas.",
     "", "gaugehost info dist/Halvirk_Fuel.gau", RunInfo},
    {"check", "MODULE... [--verbose]", "validate modules as the simulator would meet them",
     "Examines each module statically and by running it on the emulated CPU, and prints one line per\n"
     "finding (FILE: error: ... or FILE: warning: ...), or FILE: ok. Exits 1 on any error. A routine\n"
     "that runs more than 10000 instructions in one call is warned about.",
     "  --verbose        also print each routine run, with the most instructions one call of it ran\n",
     "gaugehost check dist/*.gau --verbose", RunCheck},
    {"panel", "PANEL_FILE [--gauges DIR] [--native] [--set ID=VALUE]... [--light day|night] -o OUT_DIR",
     "draw each window of a panel file",
     "Reads a panel configuration file in the simulator's plain-text format and draws each [WindowNN]\n"
     "section to OUT_DIR/WindowNN.png. Modules are looked up by file name in the gauge folder: NAME.gau,\n"
     "or with --native the native build NAME.so. The pictures replace the old ones only all together.",
     "  --gauges DIR     where the modules are (default: dist)\n"
     "  --native         use the native modules (.so), whose code runs in this process\n"
     "  --set ID=VALUE   set simulator variable ID (repeatable)\n"
     "  --light day|night  night dims every element but the lamps (default: day)\n"
     "  -o OUT_DIR       the folder for the pictures\n",
     "gaugehost panel panels/sample_panel.cfg --set 74=5280 --set 61=150 -o out/panel", RunPanel},
    {"fly",
     "SCENARIO --panel PANEL_FILE [--gauges DIR] [--native] [--window WindowNN] [--quality Q] [--light day|night] "
     "-o OUT.webp",
     "fly a scenario on a panel window into an animated WebP",
     "Plays a scenario on one window of a panel file at the simulator's 18 updates a second into an\n"
     "animated WebP that stores only what changed from one update to the next, lossless by default.\n"
     "A scenario has lines 'TIME ID=VALUE ...' (each variable moves\n"
     "linearly between its keyframes) and 'TIME click [WindowNN] X,Y'; # starts a comment.",
     "  --panel PANEL_FILE  the panel file whose window is flown\n"
     "  --gauges DIR        where the modules are (default: dist)\n"
     "  --native            use the native modules (.so), whose code runs in this process\n"
     "  --window WindowNN   the window to fly (default: the first)\n"
     "  --quality Q         lossy frames at quality Q, 0 to 100 (default: lossless)\n"
     "  --light day|night   night dims every element but the lamps (default: day)\n"
     "  -o OUT.webp         the animation to write\n",
     "gaugehost fly panels/sample_flight.txt --panel panels/sample_panel.cfg -o flight.webp", RunFly},
    {"doc", "MODULE... -o DIR", "write the catalogue of the gauges for panel makers",
     "Writes a Markdown catalogue generated from the modules themselves: an index (README.md) and a\n"
     "page per module with its pictures in a few flight states, the panel-file line at its default\n"
     "size, the simulator variables it reads, what moves and how, its failures, its mouse areas with\n"
     "what a click on each does, and the module's file and version.",
     "  -o DIR           the folder to write\n", "gaugehost doc dist/*.gau -o docs/gauges", RunDoc},
    {"serve", "PANEL_FILE [--gauges DIR] [--native] [--port N] [--scenario FILE] [--listen ADDR]",
     "serve a live panel to a web browser",
     "Serves one local web page showing the panel's window drawn live from the real modules: a slider for\n"
     "every variable they read, clicks on the picture, failure switches, day and night, scenarios played\n"
     "and scrubbed, and rebuilt modules picked up as their files change. Stops on Ctrl-C.",
     "  --gauges DIR     where the modules are (default: dist)\n"
     "  --native         use the native modules (.so), whose code runs in this process\n"
     "  --port N         the port on 127.0.0.1 (default 8018; 0 takes a free one)\n"
     "  --scenario FILE  a scenario to offer on the page\n"
     "  --listen ADDR    listen on ADDR instead of the loopback address (anyone who can reach it drives the panel)\n",
     "gaugehost serve panels/sample_panel.cfg --gauges dist", RunServe},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

void PrintHelp() {
  std::puts(
      "usage: gaugehost COMMAND [ARGUMENT]...\n"
      "       gaugehost COMMAND --help\n"
      "       gaugehost --help | --version\n"
      "\n"
      "A stand-in for the flight simulator's 2D panels: it loads gauge modules, calls them as the\n"
      "simulator would and draws them.\n"
      "\n"
      "commands:");
  for (const Command& c : kCommands) std::printf("  %-8s %s\n", c.name, c.summary);
  std::puts(
      "\n"
      "MODULE is a .gau file (run on an emulated 32-bit CPU) or a native module built from the same\n"
      "sources. Bad input gets one line on stderr and exit status 1; a wrong command line, status 2.");
}

void PrintCommandHelp(const Command& c) {
  std::printf("usage: gaugehost %s %s\n\n%s\n\noptions:\n%s  -h, --help       print this help\n\nexample:\n  %s\n",
              c.name, c.usage, c.about, c.options, c.example);
}

void PrintVersion() {
  unsigned major = 0, minor = 0;
  uc_version(&major, &minor);
  std::printf("gaugehost %s\nemulator: Unicorn %u.%u, under the GNU General Public License version 2\n",
              GAUGEHOST_VERSION, major, minor);
}

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const Command* command = nullptr;
  try {
    if (args.empty()) throw UsageError("missing command");
    if (IsHelp(args[0])) {
      PrintHelp();
      return 0;
    }
    if (args[0] == "--version") {
      PrintVersion();
      return 0;
    }
    if (args[0].size() > 1 && args[0][0] == '-') throw UsageError("unknown option " + args[0]);
    command = FindCommand(args[0]);
    if (!command) throw UsageError("unknown command '" + args[0] + "'");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const std::string& arg : rest)
      if (IsHelp(arg)) {
        PrintCommandHelp(*command);
        return 0;
      }
    return command->run(rest);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "gaugehost: %s\n", e.what());
    if (command)
      std::fprintf(stderr, "usage: gaugehost %s %s\nSee 'gaugehost %s --help'.\n", command->name, command->usage,
                   command->name);
    else
      std::fputs("See 'gaugehost --help'.\n", stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gaugehost: %s\n", e.what());
    return 1;
  }
}
