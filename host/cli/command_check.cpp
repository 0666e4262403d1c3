// check: validates modules, one line per finding.
#include <cstdio>

#include "host/check/check.h"
#include "host/cli/cli.h"

namespace gaugehost {

// Takes one or more modules and only the --verbose flag.
const Command kCheckCommand = {
    "check",
    "validate modules as the simulator would meet them",
    "Examines each module statically and by running it on the emulated CPU, and prints one line per\n"
    "finding (FILE: error: ... or FILE: warning: ...), or FILE: ok. Exits 1 on any error. A routine\n"
    "that runs more than 10000 instructions in one call is warned about.",
    {"MODULE", "module", true, Completion::kModule},
    {Flag("--verbose", "also print each routine run, with the most instructions one call of it ran")},
    "gaugehost check dist/*.gau --verbose",
    RunCheck};

// Prints one line per finding (and with --verbose one per routine with its instruction count); exits 1 when any
// module has an error.
int RunCheck(const CommandLine& line) {
  const std::vector<std::string>& modules = line.arguments();
  const bool verbose = line.Has("--verbose");
  // Errors accumulate across all modules instead of stopping at the first one, so every module
  // gets its lines.
  bool errors = false;
  for (const std::string& path : modules) {
    const CheckReport report = ExamineModule(path);
    for (const Finding& f : report.findings) {
      std::printf("%s\n", EscapeControls(FormatFinding(path, f)).c_str());
      // Only error findings affect the exit status; warnings are printed but still end in 0.
      errors |= f.severity == Finding::kError;
    }
    // "ok" appears only when there is no finding at all, so a module that has only warnings prints
    // no ok line.
    if (report.findings.empty()) std::printf("%s: ok\n", EscapeControls(path).c_str());
    // Cost lines look like "250 instructions at most, over 3 calls". With a single call the "at
    // most" part is left off, and a count of 1 drops the plural s.
    if (verbose)
      for (const RoutineCost& c : report.costs)
        std::printf("%s: note: %s: %llu instruction%s%s\n", path.c_str(), c.routine.c_str(),
                    static_cast<unsigned long long>(c.instructions), c.instructions == 1 ? "" : "s",
                    c.calls > 1 ? (" at most, over " + std::to_string(c.calls) + " calls").c_str() : "");
  }
  // Output is flushed so that every line is written before the exit status is returned.
  std::fflush(stdout);
  return errors ? 1 : 0;
}

}  // namespace gaugehost
