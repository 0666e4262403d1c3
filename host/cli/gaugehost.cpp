// gaugehost: the stand-in simulator on the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/check/check.h"
#include "host/cli/cli.h"

using namespace gaugehost;

namespace {

const Command kCommands[] = {
    {"render",
     "render MODULE [--set ID=VALUE]... [--fail KEY]... [--click X,Y]... [--updates N] [--width W] [--light day|night] "
     "-o OUT.png",
     RunRender},
    {"info", "info MODULE", RunInfo},
    {"check", "check MODULE...", RunCheck},
    {"panel", "panel PANEL_FILE [--gauges DIR] [--set ID=VALUE]... [--light day|night] -o OUT_DIR", RunPanel},
    {"fly", "fly SCENARIO --panel PANEL_FILE [--gauges DIR] [--window WindowNN] [--light day|night] -o OUT.webp",
     RunFly},
    {"serve", "serve PANEL_FILE [--gauges DIR] [--port N] [--scenario FILE] [--listen ADDR]", RunServe},
};

void PrintUsage(FILE* to) {
  std::fputs("usage:\n", to);
  for (const Command& c : kCommands) std::fprintf(to, "  gaugehost %s\n", c.usage);
  std::fputs("MODULE is a .gau file or a native module built from the same sources.\n", to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage(stdout);
    return 0;
  }
  try {
    if (argc < 2) throw UsageError("missing command");
    for (const Command& c : kCommands)
      if (argv[1] == std::string(c.name)) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    throw UsageError(std::string("unknown command '") + argv[1] + "'");
  } catch (const UsageError& e) {
    std::fprintf(stderr, "gaugehost: %s\n", e.what());
    PrintUsage(stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gaugehost: %s\n", e.what());
    return 1;
  }
}
