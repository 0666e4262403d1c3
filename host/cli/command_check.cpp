// check: validates modules, one line per finding.
#include <cstdio>

#include "host/check/check.h"
#include "host/cli/cli.h"

namespace gaugehost {

int RunCheck(const std::vector<std::string>& args) {
  std::vector<std::string> modules;
  bool verbose = false;
  Arguments a(args);
  while (a.Next()) {
    if (a.arg() == "--verbose")
      verbose = true;
    else if (a.IsOption())
      throw UsageError("unknown option " + a.arg());
    else
      modules.push_back(a.arg());
  }
  if (modules.empty()) throw UsageError("check needs at least one module");
  bool errors = false;
  for (const std::string& path : modules) {
    const CheckReport report = ExamineModule(path);
    for (const Finding& f : report.findings) {
      std::printf("%s\n", FormatFinding(path, f).c_str());
      errors |= f.severity == Finding::kError;
    }
    if (report.findings.empty()) std::printf("%s: ok\n", path.c_str());
    if (verbose)
      for (const RoutineCost& c : report.costs)
        std::printf("%s: note: %s: %llu instruction%s%s\n", path.c_str(), c.routine.c_str(),
                    static_cast<unsigned long long>(c.instructions), c.instructions == 1 ? "" : "s",
                    c.calls > 1 ? (" at most, over " + std::to_string(c.calls) + " calls").c_str() : "");
  }
  std::fflush(stdout);
  return errors ? 1 : 0;
}

}  // namespace gaugehost
