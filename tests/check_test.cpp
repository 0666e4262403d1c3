// `gaugehost check` on the deliverables, which must pass without a finding, and on small gauges broken one fault
// at a time (tests/data/broken), each of which it must name.
#include "host/check/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/gau_fixture.h"
#include "tests/support.h"

namespace gaugehost {
namespace {

using testing::RunHost;
using testing_fixture::BrokenGauge;

std::string Listing(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) text += FormatFinding("", f) + "\n";
  return text;
}

TEST(Check, TheUnbrokenFixtureHasNoFinding) {
  const std::vector<Finding> findings = CheckModule(BrokenGauge(""));
  EXPECT_TRUE(findings.empty()) << Listing(findings);
}

TEST(Check, EveryDeliverableBuiltPassesWithoutAFinding) {
  std::stringstream names(GAUGE_MODULE_NAMES);
  int checked = 0;
  for (std::string name; std::getline(names, name, ',');) {
    const std::vector<Finding> findings = CheckModule(testing::ModulePath(name, true));
    EXPECT_TRUE(findings.empty()) << name << "\n" << Listing(findings);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

struct Fault {
  const char* fault;  // the broken gauge's BROKEN_ macro (tests/data/CMakeLists.txt builds one module for each)
  const char* says;
  Finding::Severity severity = Finding::kError;
};

const Fault kFaults[] = {
    {"CDECL_VALUE", "the value routine of needle 300 did not remove its 4 bytes of arguments"},
    {"CDECL_MOUSE", "the mouse function of mouse record 1 did not remove its 8 bytes of arguments"},
    {"UNENDED_CHILDREN",
     "static image 200: next_elements runs out of its section after 1 entries without a null terminator"},
    {"UNENDED_MOUSE", "the mouse list: has no end-of-list record within 3 records"},
    {"UNENDED_FAILURES",
     "static image 200: the failure list runs out of its section after 1 records without a zero end record"},
    {"TABLE_ORDER", "needle 300: table values are not strictly increasing: point 2 (50) follows point 1 (100)"},
    {"MISSING_BITMAP", "needle 300: bitmap 300 is missing from the module's resources"},
    {"BAD_BITMAP", "static image 200: bitmap 200: bitmap is not 8 bits per pixel"},
    {"NEVER_RETURNS", "the value routine of needle 300 did not return within 5000000 instructions"},
    {"RECURSES", "(below the stack: overflow)"},
    {"MEMORY_FAULT", "Draw: 4-byte write to unmapped memory at 0x00000010"},
    {"WRITES_RECORD",
     "the value routine of needle 300: wrote into its record (source.previous_value of needle 300 changed)"},
    {"UNCLAMPED",
     "the value routine of needle 300: returned -1 for the input -1, outside its table's "
     "range [0, 100]"},
    {"STRAY_SERVICE", "Update called service slot 30, which the host does not provide"},
    {"TIP", "needle 300: tip (11,2) is not the bitmap's width and pivot row (12,2)"},
    {"CYCLE", "needle 300: next_elements leads back to static image 200, above it in the tree"},
    {"FAR_BOX", "mouse record 2: box (2000000000,0) 16 x 16 lies beyond the range of gauge pixels"},
    {"HEADER_VERSION", "GaugeHeader: header_version is 600, not 610"},
    {"KILL_FAULT", "Kill: 4-byte write to unmapped memory at 0x00000010"},
    {"IMPORTS", "imports from ", Finding::kWarning},
    {"NO_RELOCATIONS", "has no base relocations"},
};

TEST(Check, NamesEachBrokenRecordAndRoutine) {
  for (const Fault& fault : kFaults) {
    const std::vector<Finding> findings = CheckModule(BrokenGauge(fault.fault));
    const bool found = std::any_of(findings.begin(), findings.end(), [&](const Finding& f) {
      return f.severity == fault.severity && f.text.find(fault.says) != std::string::npos;
    });
    EXPECT_TRUE(found) << fault.fault << "\nexpected: " << fault.says << "\ngot:\n" << Listing(findings);
  }
}

TEST(CheckCommand, PrintsOneLinePerFindingAndFailsOnAnError) {
  const std::string good = BrokenGauge(""), broken = BrokenGauge("TIP_HEADER_VERSION");
  testing::HostRun r = RunHost("check " + good + " " + broken);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, good + ": ok\n" + broken + ": error: GaugeHeader: header_version is 600, not 610\n" + broken +
                       ": error: needle 300: tip (11,2) is not the bitmap's width and pivot row (12,2)\n");

  r = RunHost("check " + BrokenGauge("IMPORTS"));
  EXPECT_EQ(r.status, 0) << "warnings alone pass\n" << r.out;
  EXPECT_NE(r.out.find(": warning: imports from "), std::string::npos) << r.out;

  r = RunHost("check");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("check needs at least one module"), std::string::npos) << r.err;
}

// render meets the same broken modules with one clear line and a failure, never a hang or a crash; info, which
// runs fewer routines, either succeeds or fails the same way.
TEST(CheckCommand, TheHostRefusesBrokenModulesWithoutCrashing) {
  const std::string png = ::testing::TempDir() + "broken.png";
  for (const char* fault : {"NEVER_RETURNS", "RECURSES", "MEMORY_FAULT", "KILL_FAULT", "CYCLE", "MISSING_BITMAP",
                            "STRAY_SERVICE", "FAR_BOX"}) {
    const std::string gau = BrokenGauge(fault);
    for (const std::string& command : {"render " + gau + " --set 500=50 -o " + png, "info " + gau}) {
      const testing::HostRun r = RunHost(command);
      if (r.status == 0 && command.rfind("info", 0) == 0) continue;
      EXPECT_EQ(r.status, 1) << fault << ": " << command << "\n" << r.err;
      EXPECT_EQ(r.err.rfind("gaugehost: " + gau + ": ", 0), 0u) << fault << "\n" << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << fault << "\n" << r.err;
    }
  }
}

}  // namespace
}  // namespace gaugehost
