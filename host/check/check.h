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

// What one routine costs on the emulated CPU: the most instructions any one call of it ran, over all the calls the
// check made of it.
struct RoutineCost {
  std::string routine;  // as findings name it: "Update", "the value routine of needle 300", ...
  uint64_t instructions = 0;
  uint64_t calls = 0;
};

// A routine that runs longer than this in one call is reported as far slower than a gauge needs. The nine
// deliverables' slowest routine runs 78 instructions (an Install), the slowest one called every frame 54 (the
// undercarriage indicator's Update, value routines 50 at most): this is over a hundred times that, room for a
// real gauge's arithmetic and table look-ups. Yet it is small where it matters: the simulator calls a panel's
// routines 18 times a second, and 30 gauges with three routines each at this limit would run 900000 instructions
// an update, about a millisecond of the 55 ms frame on the simulator's CPU.
constexpr uint64_t kSlowRoutineInstructions = 10'000;

struct CheckReport {
  std::vector<Finding> findings;
  std::vector<RoutineCost> costs;  // in the order first called
};

// Examines the module at `path`. Never throws for anything the file holds: every fault becomes a finding, in the
// order found, without repeats.
std::vector<Finding> CheckModule(const std::string& path);
// The same, with what each routine cost.
CheckReport ExamineModule(const std::string& path);

// "PATH: error: TEXT", one line without the newline.
std::string FormatFinding(const std::string& path, const Finding& finding);

}  // namespace gaugehost

#endif
