// `gaugehost check`: a validator for .gau modules. It reads the image and the records the host would follow, then
// runs every routine on the emulated CPU the way the simulator calls it, and reports each fault it finds instead of
// stopping at the first one.
#ifndef HOST_CHECK_CHECK_H
#define HOST_CHECK_CHECK_H
#include <string>
#include <vector>

namespace gaugehost {

struct Finding {
  enum Severity { kError, kWarning };
  Severity severity;
  std::string text;  // "<record or routine>: <what is wrong>"
};

// Examines the module at `path`. Never throws for anything the file holds: every fault becomes a finding, in the
// order found, without repeats.
std::vector<Finding> CheckModule(const std::string& path);

// "PATH: error: TEXT", one line without the newline.
std::string FormatFinding(const std::string& path, const Finding& finding);

// The command: `check MODULE...`; prints one line per finding, exits 1 when any module has an error.
int RunCheck(const std::vector<std::string>& args);

}  // namespace gaugehost

#endif
