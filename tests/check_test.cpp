// `gaugehost check` on the deliverables, which must pass without a finding, and on small gauges broken one fault
// at a time (tests/data/broken), each of which it must name.
#include "host/check/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frame/panel_services.h"
#include "host/check/checker.h"
#include "host/load/guest_records.h"
#include "host/load/pe_image.h"
#include "host/load/records.h"
#include "host/scene/gauge.h"
#include "tests/gau_fixture.h"
#include "tests/support.h"

namespace gaugehost {
namespace {

using testing::RunHost;
using testing_fixture::BrokenGauge;
using testing_fixture::ChangedModule;
namespace g = guest32;

std::string Listing(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) text += FormatFinding("", f) + "\n";
  return text;
}

TEST(Check, TheUnbrokenFixtureHasNoFinding) {
  const std::vector<Finding> findings = CheckModule(BrokenGauge(""));
  EXPECT_TRUE(findings.empty()) << Listing(findings);
}

const RoutineCost* CostOf(const CheckReport& report, const std::string& routine) {
  for (const RoutineCost& c : report.costs)
    if (c.routine == routine) return &c;
  return nullptr;
}

// Without a finding, and so each routine well within what a gauge may take; every routine the simulator calls is
// counted, its value routines over the whole sweep.
TEST(Check, EveryDeliverableBuiltPassesWithoutAFinding) {
  std::stringstream names(GAUGE_MODULE_NAMES);
  int checked = 0;
  for (std::string name; std::getline(names, name, ',');) {
    const CheckReport report = ExamineModule(testing::ModulePath(name, true));
    EXPECT_TRUE(report.findings.empty()) << name << "\n" << Listing(report.findings);
    for (const char* routine :
         {"the library main routine", "Install", "Initialize", "Query", "Update", "Generate", "Draw", "Kill"}) {
      const RoutineCost* cost = CostOf(report, routine);
      ASSERT_NE(cost, nullptr) << name << " " << routine;
      EXPECT_GT(cost->instructions, 0u) << name << " " << routine;
    }
    for (const RoutineCost& c : report.costs) EXPECT_LE(c.instructions, kSlowRoutineInstructions) << c.routine;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(Check, CountsTheInstructionsOfEachRoutine) {
  const CheckReport report = ExamineModule(BrokenGauge(""));
  const RoutineCost* value = CostOf(report, "the value routine of needle 300");
  const RoutineCost* mouse = CostOf(report, "the mouse function of mouse record 1");
  const RoutineCost* update = CostOf(report, "Update");
  ASSERT_TRUE(value && mouse && update) << report.costs.size();
  // Each value routine is swept twice (after Install and after the clicks), the mouse function clicked a dozen
  // times: the count is the longest of those calls.
  EXPECT_GT(value->calls, 60u);
  EXPECT_EQ(mouse->calls, 12u);
  // Update: once with every variable at 0, at four other values, and after each click.
  EXPECT_EQ(update->calls, 17u);
  // A stdcall routine that forwards one call: a handful of instructions, the service's own return among them.
  EXPECT_GE(update->instructions, 4u);
  EXPECT_LE(update->instructions, 12u);

  const CheckReport slow = ExamineModule(BrokenGauge("SLOW"));
  const RoutineCost* slow_value = CostOf(slow, "the value routine of needle 300");
  ASSERT_NE(slow_value, nullptr);
  EXPECT_GT(slow_value->instructions, kSlowRoutineInstructions);
  EXPECT_LT(slow_value->instructions, 5'000'000u);  // it returns: only its slowness is reported
  const std::string warning = "the value routine of needle 300: ran " + std::to_string(slow_value->instructions) +
                              " instructions in one call (input ";
  EXPECT_TRUE(std::any_of(slow.findings.begin(), slow.findings.end(), [&](const Finding& f) {
    return f.severity == Finding::kWarning && f.text.rfind(warning, 0) == 0;
  })) << Listing(slow.findings);
}

// Broken.gau with its GaugeHeader's default_size changed: a panel line without a width places the gauge at that
// size, so it must be a width a window can have.
TEST(Check, WarnsAboutADefaultSizeNoWindowCanHold) {
  struct Case {
    uint32_t size;
    const char* says;  // nullptr: no finding
  };
  const Case cases[] = {
      {1, nullptr},
      {16384, nullptr},
      {0, "GaugeHeader: default_size is 0; a gauge's default width on a panel is 1 to 16384 design units"},
      {16385, "GaugeHeader: default_size is 16385; "},
      {65536, "GaugeHeader: default_size is 65536; "},
      {0x7fffffff, "GaugeHeader: default_size is 2147483647; "},
      {0xffffffff, "GaugeHeader: default_size is 4294967295 (-1 as a signed number); "},
  };
  const std::string path = BrokenGauge("");
  const uint32_t linkage = *PeImage::FromFile(path).FindExport("Linkage");
  const std::string copy = (testing::FreshDir() / "Broken.gau").string();  // named as its export directory says
  for (const Case& c : cases) {
    ChangedModule m(path);
    const uint32_t header = m.Word(m.preferred_base() + linkage + offsetof(g::Linkage, gauges));
    m.SetWord(header + offsetof(g::GaugeHeader, default_size), c.size);
    const std::vector<Finding> findings = CheckModule(m.SaveAs(copy));
    if (c.says == nullptr) {
      EXPECT_TRUE(findings.empty()) << c.size << "\n" << Listing(findings);
      continue;
    }
    ASSERT_EQ(findings.size(), 1u) << c.size << "\n" << Listing(findings);
    EXPECT_EQ(findings[0].severity, Finding::kWarning);
    EXPECT_EQ(findings[0].text.rfind(c.says, 0), 0u) << findings[0].text;
  }

  // The undercarriage indicator's face is taller than wide (79 x 102): at a width a window holds, its height may
  // still be beyond any picture.
  const std::string gear = testing::ModulePath("Corvale_Gear", true);
  const uint32_t gear_linkage = *PeImage::FromFile(gear).FindExport("Linkage");
  const std::string gear_copy = (testing::FreshDir() / "Corvale_Gear.gau").string();
  for (const auto& [size, says] : {std::pair<uint32_t, const char*>{12000, nullptr},
                                   {16384,
                                    "GaugeHeader: default_size 16384 would draw the face (79 x 102) 21154 "
                                    "pixels high, beyond the 16384 a picture may have"}}) {
    ChangedModule m(gear);
    const uint32_t header = m.Word(m.preferred_base() + gear_linkage + offsetof(g::Linkage, gauges));
    m.SetWord(header + offsetof(g::GaugeHeader, default_size), size);
    const std::vector<Finding> findings = CheckModule(m.SaveAs(gear_copy));
    EXPECT_EQ(Listing(findings), says ? ": warning: " + std::string(says) + "\n" : "") << size;
  }
}

// A record pointer that leads nowhere: the host's error and the check's finding both say which record it is.
TEST(Check, AWildRecordPointerIsNamedByTheHostAndTheCheck) {
  const std::string path = BrokenGauge("");
  const ChangedModule good(path);
  const uint32_t base = good.preferred_base();
  const uint32_t linkage = base + *PeImage::FromFile(path).FindExport("Linkage");
  const uint32_t header = good.Word(linkage + offsetof(g::Linkage, gauges));
  const uint32_t root_pointer = good.Word(header + offsetof(g::GaugeHeader, root_element));
  const uint32_t face = good.Word(root_pointer);
  const uint32_t needle = good.Word(good.Word(face + offsetof(g::ElementHeader, next_elements)));
  struct Case {
    size_t field;       // the address of the pointer made wild
    const char* host;   // what the host says, before the address it tried
    const char* check;  // what the check says
  };
  const Case cases[] = {
      {linkage + offsetof(g::Linkage, gauges), "the GaugeHeader that Linkage lists: the host's read of 88 bytes at ",
       "GaugeHeader: the record (0x"},
      {header + offsetof(g::GaugeHeader, name), "the GaugeHeader's name: the host's read of 1 byte at ",
       "GaugeHeader: name (0x"},
      {root_pointer, "Install called InstallElements: the root element at 0x", "the root pointer: the element (0x"},
      {good.Word(face + offsetof(g::ElementHeader, next_elements)), "Install called InstallElements: the element at 0x",
       "static image 200: next_elements entry 0 (0x"},
      {face + offsetof(g::ElementHeader, failures),
       "Install called InstallElements: record 0 of the failure list of static image 200: the host's read of 12 bytes "
       "at ",
       "static image 200: failures (0x"},
      {needle + offsetof(g::NeedleElement, nonlinearity),
       "Install called InstallElements: point 0 of the table of needle 300: the host's read of 24 bytes at ",
       "needle 300: the table of 3 points (0x"},
  };
  for (const Case& c : cases) {
    ChangedModule m(path);
    m.SetWord(static_cast<uint32_t>(c.field), 0x70000000);  // far above the images, wherever the module is loaded
    const std::string wild = m.SaveAs((testing::FreshDir() / "Broken.gau").string());
    std::string host;
    try {
      Variables variables;
      Gauge gauge(OpenModule(wild), &variables);
      gauge.Load();
      gauge.Install();
      gauge.Update();
    } catch (const ModuleError& e) {
      host = e.what();
    }
    EXPECT_EQ(host.rfind(wild + ": " + c.host, 0), 0u) << c.host << "\n" << host;
    EXPECT_NE(host.find("(unmapped)"), std::string::npos) << host;
    const std::vector<Finding> findings = CheckModule(wild);
    EXPECT_TRUE(
        std::any_of(findings.begin(), findings.end(), [&](const Finding& f) { return f.text.rfind(c.check, 0) == 0; }))
        << c.check << "\n"
        << Listing(findings);
  }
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
    {"SLOW", "the value routine of needle 300: ran ", Finding::kWarning},
    {"NO_RELOCATIONS", "has no base relocations"},
    {"LOOKUP_UNREGISTERED", "the value routine of needle 300: looked up variable 501 (the ModuleVariable at 0x",
     Finding::kWarning},
    // Looked up inside an `if`: on an input above 50 only, and in Update only once the knob has been clicked.
    {"LOOKUP_SOMETIMES", ") on some calls only (for input 89, but not for input 0)", Finding::kWarning},
    {"LOOKUP_SOMETIMES", ") on some calls only (after 1 click on mouse record 1, but not with every variable at 0)",
     Finding::kWarning},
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

  // A variable looked up on some calls only: the simulator accepts it, so two warnings and no error.
  const std::string sometimes = BrokenGauge("LOOKUP_SOMETIMES");
  r = RunHost("check " + sometimes);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
  EXPECT_EQ(r.out.find("did not initialise"), std::string::npos) << r.out;

  // --verbose adds one note per routine run, after the module's verdict.
  r = RunHost("check --verbose " + good);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.out.rfind(good + ": ok\n", 0), 0u) << r.out;
  std::istringstream notes(r.out.substr(good.size() + 5));
  const std::regex note("(.*): note: (.+): ([0-9]+) instructions?( at most, over [0-9]+ calls)?");
  std::vector<std::string> routines;
  for (std::string line; std::getline(notes, line);) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, note)) << line;
    EXPECT_EQ(m[1], good);
    routines.push_back(m[2]);
  }
  for (const char* routine : {"Install", "Update", "the value routine of needle 300"})
    EXPECT_NE(std::find(routines.begin(), routines.end(), routine), routines.end()) << routine << "\n" << r.out;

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

// A module reads its face's size through the image record: the validator must hand Install the record the engine
// hands it, word for word, or a module could pass the check and draw wrong.
TEST(Check, TheValidatorHandsInstallTheImageRecordTheEngineDoes) {
  auto record_of = [](LoadedModule& module, uint64_t element) {
    uint32_t address = 0, words[4] = {};
    module.Read(RecordReader(module).StaticImageWord(element), &address, sizeof address);
    module.Read(address, words, sizeof words);
    return std::vector<uint32_t>(std::begin(words), std::end(words));
  };
  Variables variables;
  Gauge engine(OpenEmulatedModule(BrokenGauge("")), &variables);
  engine.Load();
  engine.Install();
  const ElementState& root = engine.elements().at(0);
  const std::vector<uint32_t> drawn = record_of(engine.module(), root.record.address);
  EXPECT_EQ(drawn[0], root.record.resource_id);

  std::unique_ptr<LoadedModule> checked = OpenEmulatedModule(BrokenGauge(""));
  checking::CheckHost host(*checked);
  host.static_images.push_back({static_cast<uint32_t>(root.record.address),
                                root.record.resource_id,
                                {root.bitmap().width, root.bitmap().height}});
  const uint64_t args[2] = {root.record.address, checked->ResourceHandle()};
  host.Service(SLOT_INSTALL_ELEMENTS, args);
  EXPECT_EQ(record_of(*checked, root.record.address), drawn);
  engine.Kill();
}

}  // namespace
}  // namespace gaugehost
