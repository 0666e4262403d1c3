// check: validates modules, one line per finding.
#include <cstdio>

#include "host/check/check.h"
#include "host/cli/cli.h"

namespace gaugehost {

int RunCheck(const std::vector<std::string>& args) {
  std::vector<std::string> modules;
  Arguments a(args);
  while (a.Next()) {
    if (a.IsOption()) throw UsageError("unknown option " + a.arg());
    modules.push_back(a.arg());
  }
  if (modules.empty()) throw UsageError("check needs at least one module");
  bool errors = false;
  for (const std::string& path : modules) {
    const std::vector<Finding> findings = CheckModule(path);
    for (const Finding& f : findings) {
      std::printf("%s\n", FormatFinding(path, f).c_str());
      errors |= f.severity == Finding::kError;
    }
    if (findings.empty()) std::printf("%s: ok\n", path.c_str());
  }
  std::fflush(stdout);
  return errors ? 1 : 0;
}

}  // namespace gaugehost
