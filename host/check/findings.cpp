// The checker's findings, each said once, and the order the checks run in.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "host/check/checker.h"

namespace gaugehost::checking {

// The image checks decide whether anything else runs. Records are checked even when the module
// cannot be run, but the routine, mouse, engine and cost checks need the opened module. An
// exception ends the run with the findings gathered so far plus one error for it.
std::vector<Finding> Checker::Run() {
  try {
    if (!CheckImage()) return findings_;
    OpenModule();
    CheckRecords();
    if (module_) {
      CheckRoutines();
      CheckMouseFunctions();
      CheckLookupsOnEveryCall();
      CheckWithEngine();
      CheckCosts();
    }
  } catch (const ModuleError& e) {
    Error("", Strip(e));
  } catch (const std::exception& e) {
    Error("", std::string("the check could not go on: ") + e.what());
  }
  return findings_;
}

// Findings are kept once. The key is the severity number joined to the final text, so the same
// message under the same subject and severity is dropped, while the same text as both error and
// warning is kept.
void Checker::Add(Finding::Severity severity, const std::string& subject, const std::string& text) {
  Finding f{severity, subject.empty() ? text : subject + ": " + text};
  if (seen_.insert(std::to_string(severity) + f.text).second) findings_.push_back(std::move(f));
}

bool Checker::HasErrors() const {
  return std::any_of(findings_.begin(), findings_.end(),
                     [](const Finding& f) { return f.severity == Finding::kError; });
}

std::string Checker::Strip(const std::exception& e) const {
  std::string text = e.what();
  // Drops a leading "path: " prefix: with path m.gau, "m.gau: bad header" becomes "bad header",
  // and FormatFinding puts the path back in front.
  if (text.rfind(path_ + ": ", 0) == 0) text.erase(0, path_.size() + 2);
  return text;
}

std::string PointText(int64_t x, int64_t y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

std::string BoxText(const Rect& b) {
  return PointText(b.x0, b.y0) + " " + std::to_string(b.width()) + " x " + std::to_string(b.height());
}

}  // namespace gaugehost::checking

namespace gaugehost {

std::vector<Finding> CheckModule(const std::string& path) { return checking::Checker(path).Run(); }

CheckReport ExamineModule(const std::string& path) {
  checking::Checker checker(path);
  CheckReport report;
  report.findings = checker.Run();
  // Copied only after Run has finished, since every check runs inside it.
  report.costs = checker.costs();
  return report;
}

std::string FormatFinding(const std::string& path, const Finding& finding) {
  return path + (finding.severity == Finding::kError ? ": error: " : ": warning: ") + finding.text;
}

}  // namespace gaugehost
