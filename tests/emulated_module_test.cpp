#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/load/module.h"
#include "tests/gau_fixture.h"

namespace gaugehost {
namespace {

using testing_fixture::FixturePath;

// Records every service call; `act`, when set, plays the host's part.
struct Recorder : ServiceHandler {
  struct Call {
    int slot;
    std::vector<uint64_t> args;
  };
  void Service(int slot, std::span<const uint64_t> args) override {
    calls.push_back({slot, std::vector<uint64_t>(args.begin(), args.end())});
    if (act) act(slot, args);
  }
  std::vector<Call> calls;
  std::function<void(int, std::span<const uint64_t>)> act;
};

class FixtureModule : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = OpenEmulatedModule(FixturePath());
    module_->SetServiceHandler(&recorder_);
    const uint32_t table = static_cast<uint32_t>(module_->ServiceTable());
    module_->Write(module_->ExportAddress("Services"), &table, 4);
  }
  uint32_t Int(const std::string& name, std::vector<uint64_t> args = {}) {
    return module_->CallInt(module_->ExportAddress(name), args, name);
  }
  double Double(const std::string& name, std::vector<uint64_t> args = {}) {
    return module_->CallDouble(module_->ExportAddress(name), args, name);
  }
  uint32_t Read32(uint64_t address) {
    uint32_t v = 0;
    module_->Read(address, &v, 4);
    return v;
  }
  // The message of the ModuleError that `call` raises.
  std::string ErrorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const ModuleError& e) {
      return e.what();
    }
    return "(no error)";
  }

  std::unique_ptr<LoadedModule> module_;
  Recorder recorder_;
};

TEST_F(FixtureModule, LibraryMainReturnsOneForEveryReason) {
  EXPECT_GT(module_->EntryPoint(), module_->ResourceHandle());
  for (uint64_t reason : {0, 1, 2, 3}) {
    const uint64_t args[] = {module_->ResourceHandle(), reason, 0};
    EXPECT_EQ(module_->CallInt(module_->EntryPoint(), args, "LibraryMain"), 1u) << reason;
  }
}

TEST_F(FixtureModule, LoadsAwayFromThePreferredBaseWithRelocationsApplied) {
  EXPECT_EQ(module_->pointer_size(), 4);
  EXPECT_NE(module_->ResourceHandle(), 0x10000000u);
  const uint64_t self = module_->ExportAddress("SelfPointer");
  EXPECT_EQ(Read32(self), self);
  EXPECT_EQ(Int("SelfAddress"), self);
  EXPECT_THROW(module_->ExportAddress("NoSuchExport"), ModuleError);
  // Every slot of the service table leads to a stub of its own.
  std::vector<uint32_t> table(kServiceTableSlots);
  module_->Read(module_->ServiceTable(), table.data(), 4 * table.size());
  std::sort(table.begin(), table.end());
  EXPECT_EQ(std::adjacent_find(table.begin(), table.end()), table.end());
}

TEST_F(FixtureModule, ReturnsIntegersAndDoublesAtFullPrecision) {
  EXPECT_EQ(Int("Add2", {2, 3}), 5u);
  EXPECT_EQ(Int("Add2", {0xffffffffffffffffu, 2}), 1u);  // a sign-extended -1 is pushed as 32 bits
  EXPECT_EQ(Double("Half", {7}), 3.5);
  // The routine left the control word at 24-bit precision; the next call still starts at 53 bits.
  Int("SinglePrecision");
  EXPECT_EQ(Double("Third"), 1.0 / 3.0);
  EXPECT_THROW(Int("Add2", {uint64_t{1} << 32, 0}), ModuleError);
}

TEST_F(FixtureModule, FaultsAreErrorsNamingTheFileAndRoutine) {
  const uint64_t heap = module_->Allocate(16);
  const uint64_t code = module_->ExportAddress("Add2");
  struct Case {
    const char* routine;
    std::vector<uint64_t> args;
    bool returns_double;
    const char* message;
  };
  const Case cases[] = {
      {"CdeclAdd2", {1, 2}, false, "CdeclAdd2 did not remove its 8 bytes of arguments"},
      {"RemovesTooMuch", {1}, false, "RemovesTooMuch removed 8 bytes of arguments; it was given 4"},
      {"Spin", {1}, false, "Spin did not return within 5000000 instructions"},
      {"ReadAt", {0x10}, false, "ReadAt: 4-byte read of unmapped memory at 0x00000010"},
      {"WriteAt", {code}, false, "WriteAt: 4-byte write to read-only memory"},
      {"WriteAt", {heap}, false, "(host heap)"},
      {"JumpTo", {heap}, false, "JumpTo: jump to non-executable memory"},
      {"JumpTo", {0}, false, "JumpTo: jump to unmapped memory at 0x00000000"},
      {"Divide", {1, 0}, false, "Divide: divide error"},
      {"ClobbersEbx", {}, false, "ClobbersEbx did not preserve EBX"},
      {"LeavesOne", {}, false, "LeavesOne left 1 value(s) on the x87 stack"},
      {"LeavesTwo", {}, true, "LeavesTwo left 2 value(s) on the x87 stack"},
      {"Add2", {1, 2}, true, "Add2 left 0 value(s) on the x87 stack"},
      {"CallService1", {30, 0}, false, "CallService1 called service slot 30, which the host does not provide"},
      {"ReturnsDeeper",
       {},
       false,
       "ReturnsDeeper returned with ESP 8 bytes below its return address rather than past it"},
      {"Syscall", {}, false, "Syscall: executed syscall at "},
      {"Sysenter", {}, false, "Sysenter: executed sysenter at "},
      {"InPort", {}, false, "InPort: executed in (a port read) at "},
      {"OutPort", {}, false, "OutPort: executed out (a port write) at "},
      {"Cli", {}, false, "Cli: executed cli at "},
      {"MovCr0", {}, false, "MovCr0: executed mov to or from a control register at "},
      {"Int80", {}, false, "Int80: executed int 0x80 at "},
      {"Lgdt", {}, false, "Lgdt: executed lgdt at "},
      {"Wrmsr", {}, false, "Wrmsr: executed wrmsr at "},
      {"Hlt", {}, false, "Hlt: executed hlt at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    const std::string message = ErrorOf([&] {
      if (c.returns_double) {
        Double(c.routine, c.args);
      } else {
        Int(c.routine, c.args);
      }
    });
    EXPECT_EQ(message.rfind(FixturePath() + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(Int("Add2", {2, 3}), 5u);  // the module stays usable
  }
}

TEST_F(FixtureModule, ServicesReceiveTheirArgumentsAndRemoveThem) {
  Int("CallService3", {32, 1, 2, 0xfffffffe});
  Int("CallService1", {40, 0x12345678});
  ASSERT_EQ(recorder_.calls.size(), 2u);
  EXPECT_EQ(recorder_.calls[0].slot, 32);
  EXPECT_EQ(recorder_.calls[0].args, (std::vector<uint64_t>{1, 2, 0xfffffffe}));
  EXPECT_EQ(recorder_.calls[1].slot, 40);
  EXPECT_EQ(recorder_.calls[1].args, (std::vector<uint64_t>{0x12345678}));

  // A handler's own exception reaches the caller as it was thrown.
  struct HostFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  recorder_.act = [](int, std::span<const uint64_t>) { throw HostFailure("host says no"); };
  EXPECT_THROW(Int("CallService1", {40, 0}), HostFailure);
  // The host's refusal of what a service was handed says which routine called which service.
  recorder_.act = [this](int, std::span<const uint64_t>) {
    throw ModuleError(module_->path() + ": the record at 0x10: read of 4 bytes");
  };
  EXPECT_EQ(
      ErrorOf([&] {
        Int("CallService1", {40, 0});
      }),
      module_->path() + ": CallService1 called " + FindServiceSlot(40)->name + ": the record at 0x10: read of 4 bytes");
  // A handler must not call back into the module.
  recorder_.act = [this](int, std::span<const uint64_t>) { Int("Add2", {1, 2}); };
  EXPECT_NE(ErrorOf([&] {
              Int("CallService1", {40, 0});
            }).find("Add2 was called while CallService1 runs"),
            std::string::npos);
  recorder_.act = nullptr;
  module_->SetServiceHandler(nullptr);
  EXPECT_NE(ErrorOf([&] { Int("CallService1", {40, 0}); }).find("no service handler"), std::string::npos);
  module_->SetServiceHandler(&recorder_);
  EXPECT_EQ(Int("Add2", {2, 3}), 5u);
}

// Every instruction a call ran, each once: the routine's own, and the return of each service it called.
TEST_F(FixtureModule, CountsTheInstructionsOfEachCall) {
  EXPECT_EQ(module_->InstructionsOfLastCall(), std::nullopt);
  Int("Add2", {1, 2});  // mov, add, ret
  EXPECT_EQ(module_->InstructionsOfLastCall(), 3u);
  Int("CallService1", {40, 0});  // nine of its own and the service's ret
  EXPECT_EQ(module_->InstructionsOfLastCall(), 10u);
  EXPECT_THROW(Int("Spin", {1}), ModuleError);
  EXPECT_EQ(module_->InstructionsOfLastCall(), std::nullopt);
  Int("Add2", {1, 2});
  EXPECT_EQ(module_->InstructionsOfLastCall(), 3u);
}

TEST_F(FixtureModule, MemoryIsCheckedForTheHostToo) {
  const uint64_t a = module_->Allocate(100), b = module_->Allocate(1);
  EXPECT_EQ(a % 16, 0u);
  EXPECT_GE(b, a + 100);
  std::vector<uint8_t> zero(100, 0xaa);
  module_->Read(a, zero.data(), zero.size());
  EXPECT_EQ(zero, std::vector<uint8_t>(100, 0));
  const uint32_t word = 0xc0ffee;
  module_->Write(a + 4, &word, 4);
  EXPECT_EQ(Int("ReadAt", {a + 4}), word);  // the module reads what the host wrote

  uint32_t out;
  const uint64_t code = module_->ExportAddress("Add2");
  // Each says what the host tried and where the module's pointer led it, in the module's terms.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { module_->Read(0x10, &out, 4); }, "the host's read of 4 bytes at 0x00000010 (unmapped)"},
      {[&] { module_->Read(0xfffffffe, &out, 4); },
       "the host's read of 4 bytes at 0xFFFFFFFE goes beyond 32-bit memory"},
      {[&] { module_->Write(code, &word, 4); },  // code never changes after load
       "that is not the module's writable data, where every record the host writes must lie"},
  };
  for (const auto& [work, says] : cases) {
    const std::string message = ErrorOf(work);
    EXPECT_NE(message.find(says), std::string::npos) << message;
    EXPECT_EQ(message.find("reaches"), std::string::npos) << message;
  }
  EXPECT_THROW(module_->Allocate(std::numeric_limits<size_t>::max()), ModuleError);
  module_->Read(code, &out, 4);  // code can be read
}

TEST_F(FixtureModule, TheHostSeesTheModulesMemoryAsTheModuleLeftIt) {
  const uint64_t services = module_->ExportAddress("Services");
  Int("WriteAt", {services});
  EXPECT_EQ(Read32(services), 1u);
  // One read may cross from region to region (headers, code, data): it sees what the reads of each page see.
  const uint64_t base = module_->ResourceHandle();
  const uint64_t end = (module_->ExportAddress("SelfPointer") | 0xfff) + 1;
  std::vector<uint8_t> whole(end - base), pages(end - base);
  module_->Read(base, whole.data(), whole.size());
  for (uint64_t at = base; at < end; at += 0x1000) module_->Read(at, pages.data() + (at - base), 0x1000);
  EXPECT_EQ(whole, pages);
  EXPECT_EQ(std::memcmp(whole.data(), "MZ", 2), 0);
}

TEST_F(FixtureModule, BitmapsComeFromThisModulesHandleOnly) {
  EXPECT_EQ(module_->Bitmap(module_->ResourceHandle(), 7), testing_fixture::EnglishDib());
  EXPECT_EQ(module_->Bitmap(module_->ResourceHandle(), 8), testing_fixture::GermanDib());
  EXPECT_EQ(module_->Bitmap(module_->ResourceHandle(), 99), std::nullopt);
  EXPECT_THROW(module_->Bitmap(module_->ResourceHandle() + 0x10000, 7), ModuleError);
}

// Copies of the fixture changed in one way each, written next to it.
class ChangedFixture : public testing_fixture::ChangedModule {
 public:
  ChangedFixture() : ChangedModule(FixturePath()) {}
};

TEST(EmulatedModule, RefusesWhatItCannotRun) {
  ChangedFixture imports;
  // The end entry of the empty import directory becomes a descriptor naming a DLL (the export directory's name).
  const size_t descriptor = imports.FileOffset(imports.Get(imports.Optional(96 + 8)));
  const size_t exports = imports.FileOffset(imports.Get(imports.Optional(96)));
  imports.Put(descriptor + 12, imports.Get(exports + 12));
  imports.Put(descriptor + 16, imports.Get(exports + 28));
  ChangedFixture writable_code;
  writable_code.Put(writable_code.Section(0) + 36, writable_code.Get(writable_code.Section(0) + 36) | 0x80000000);

  const std::pair<std::string, const char*> cases[] = {
      {imports.Save("importing_fixture.gau"), "imports from fixture.gau"},
      {writable_code.Save("writable_code_fixture.gau"), "section .text is both writable and executable"},
  };
  for (const auto& [path, message] : cases) {
    try {
      OpenEmulatedModule(path);
      ADD_FAILURE() << path << " loaded";
    } catch (const ModuleError& e) {
      EXPECT_NE(std::string(e.what()).find(path + ": " + message), std::string::npos) << e.what();
    }
  }
}

TEST(EmulatedModule, NeverLoadsWhereTheModuleAsks) {
  ChangedFixture moved;
  moved.Put(moved.Optional(28), 0x20000000);  // the host's usual load base
  const std::unique_ptr<LoadedModule> m = OpenEmulatedModule(moved.Save("moved_fixture.gau"));
  EXPECT_NE(m->ResourceHandle(), 0x20000000u);
  EXPECT_NE(m->ResourceHandle(), 0x10000000u);
}

// Modules sharing one space each get a base of their own, all relocated, and run as themselves; a module that has
// gone leaves neither memory nor code behind.
TEST(EmulatedModule, ModulesShareOneSpaceAtBasesOfTheirOwn) {
  ChangedFixture moved;
  moved.Put(moved.Optional(28), 0x20000000);  // where the first module of a space would go
  std::shared_ptr<EmulatedSpace> space = NewEmulatedSpace(FixturePath());
  std::vector<std::unique_ptr<LoadedModule>> modules;
  for (const std::string& path : {FixturePath(), moved.Save("shared_fixture.gau"), FixturePath()})
    modules.push_back(OpenEmulatedModule(path, space));
  const uint64_t gone_base = modules[0]->ResourceHandle();
  const uint64_t gone_code = modules[0]->ExportAddress("Add2");
  const uint64_t args[] = {1, 0};
  EXPECT_EQ(modules[0]->CallInt(gone_code, std::span(args, 2), "Add2"), 1u);  // translated, then unloaded
  modules.erase(modules.begin());
  std::set<uint64_t> bases;
  for (const auto& m : modules) {
    bases.insert(m->ResourceHandle());
    EXPECT_NE(m->ResourceHandle(), gone_base);
    EXPECT_NE(m->ResourceHandle(), 0x10000000u);
    EXPECT_NE(m->ResourceHandle(), 0x20000000u);
    const uint64_t sum[] = {2, 3};
    EXPECT_EQ(m->CallInt(m->ExportAddress("Add2"), sum, "Add2"), 5u);
  }
  EXPECT_EQ(bases.size(), 2u);
  LoadedModule& m = *modules.back();
  const std::pair<const char*, std::string> cases[] = {
      {"ReadAt", "ReadAt: 4-byte read of unmapped memory"},
      {"JumpTo", "JumpTo: jump to unmapped memory"},
  };
  for (const auto& [routine, message] : cases) {
    try {
      const uint64_t at[] = {std::string(routine) == "ReadAt" ? gone_base : gone_code};
      m.CallInt(m.ExportAddress(routine), at, routine);
      ADD_FAILURE() << routine << " reached the module that has gone";
    } catch (const ModuleError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(m.path() + ": " + message, 0), 0u) << e.what();
    }
  }
}

// A module loaded again and again into one space, as a gauge writer's saves reload it, always finds room: the
// bases of images gone are used again, and never with code translated from the image that was there before; the
// host heap the host allocated for each is given back, zeroed, when it goes.
TEST(EmulatedModule, LoadsAgainAndAgainIntoOneSpaceWithoutRunningOldCode) {
  // Two versions of one module: the mended one's RemovesTooMuch removes its 4 bytes of arguments, the other's 8.
  ChangedFixture broken, mended;
  mended.PutByte(mended.FindBytes({0x8b, 0x44, 0x24, 0x04, 0xc2, 0x08, 0x00}) + 5, 0x04);  // ret 8 -> ret 4
  const std::string paths[] = {broken.Save("reloaded_broken.gau"), mended.Save("reloaded_mended.gau")};
  std::shared_ptr<EmulatedSpace> space = NewEmulatedSpace(paths[0]);
  std::set<uint64_t> bases;
  const uint64_t argument[] = {42};
  for (int i = 0; i < 2000; ++i) {
    const bool is_mended = i % 3 != 0;  // out of step with the reuse of bases: each base sees both versions
    const std::unique_ptr<LoadedModule> m = OpenEmulatedModule(paths[is_mended], space);
    bases.insert(m->ResourceHandle());
    // 64 KiB of records a load: the 64 MiB heap would be full after a thousand loads that never gave theirs back.
    const uint64_t records = m->Allocate(0x10000);
    uint32_t last = 1;
    m->Read(records + 0xfffc, &last, 4);
    ASSERT_EQ(last, 0u) << "load " << i;
    m->Write(records + 0xfffc, &i, 4);
    const uint64_t routine = m->ExportAddress("RemovesTooMuch");
    if (is_mended)
      ASSERT_EQ(m->CallInt(routine, argument, "RemovesTooMuch"), 42u) << "load " << i;
    else
      ASSERT_THROW(m->CallInt(routine, argument, "RemovesTooMuch"), ModuleError) << "load " << i;
  }
  // A few bases, used again and again: the space never runs out, however often a module is loaded.
  EXPECT_LT(bases.size(), 100u);

  // The images a space holds at a time are bounded: one more that may be shared is refused, naming itself, until
  // one goes; a spare copy of its own still finds room beside them.
  std::vector<std::unique_ptr<LoadedModule>> held;
  for (size_t i = 0; i < kMaxSpaceImages; ++i) held.push_back(OpenEmulatedModule(FixturePath(), space));
  try {
    OpenEmulatedModule(paths[1], space, ImageSharing::kShared);
    ADD_FAILURE() << "loaded one image more than a space holds";
  } catch (const ModuleError& e) {
    EXPECT_EQ(
        std::string(e.what()).rfind(
            paths[1] + ": the emulated address space already holds " + std::to_string(kMaxSpaceImages) + " modules", 0),
        0u)
        << e.what();
  }
  EXPECT_NO_THROW(OpenEmulatedModule(paths[1], space));
  held.pop_back();
  EXPECT_NO_THROW(OpenEmulatedModule(paths[1], space, ImageSharing::kShared));
}

// Opens of one file that share images (a panel's gauges naming one module, which the simulator loads once) are
// one image: its base, its state, its parsed bitmaps. Once retired, or once the file has changed, the file is
// loaded afresh; the modules on the old image run on.
TEST(EmulatedModule, OpensOfOneFileShareItsImageUntilRetiredOrChanged) {
  const std::string path = ::testing::TempDir() + "shared_image.gau";
  std::filesystem::copy_file(FixturePath(), path, std::filesystem::copy_options::overwrite_existing);
  std::shared_ptr<EmulatedSpace> space = NewEmulatedSpace(path);
  auto open = [&](ImageSharing sharing) { return OpenEmulatedModule(path, space, sharing); };
  const std::unique_ptr<LoadedModule> first = open(ImageSharing::kShared), second = open(ImageSharing::kShared);
  const std::unique_ptr<LoadedModule> own = open(ImageSharing::kOwnImage);
  const uint64_t base = first->ResourceHandle();
  EXPECT_EQ(second->ResourceHandle(), base);
  EXPECT_NE(own->ResourceHandle(), base);
  const uint32_t word = 0x5eed;
  first->Write(first->ExportAddress("Services"), &word, 4);
  uint32_t seen = 0;
  second->Read(second->ExportAddress("Services"), &seen, 4);
  EXPECT_EQ(seen, word);
  EXPECT_EQ(first->ParsedBitmap(base, 7), second->ParsedBitmap(base, 7));
  EXPECT_NE(own->ParsedBitmap(own->ResourceHandle(), 7), first->ParsedBitmap(base, 7));
  EXPECT_EQ(own->ParsedBitmap(own->ResourceHandle(), 7)->pixels, first->ParsedBitmap(base, 7)->pixels);

  second->RetireImage();
  const std::unique_ptr<LoadedModule> after_retiring = open(ImageSharing::kShared);
  EXPECT_NE(after_retiring->ResourceHandle(), base);
  ChangedFixture changed;
  changed.Put(changed.Optional(64), 0x1234);  // the checksum: the image's headers differ
  changed.SaveAs(path);
  const std::unique_ptr<LoadedModule> after_change = open(ImageSharing::kShared);
  EXPECT_NE(after_change->ResourceHandle(), after_retiring->ResourceHandle());
  EXPECT_EQ(open(ImageSharing::kShared)->ResourceHandle(), after_change->ResourceHandle());
  const uint64_t sum[] = {2, 3};
  EXPECT_EQ(first->CallInt(first->ExportAddress("Add2"), sum, "Add2"), 5u);
}

// The real fuel gauge, run as the host runs it: records read through guest memory, services answered.
TEST(EmulatedModule, RunsTheFuelGauge) {
  const std::string path = std::string(GAUGE_WIN32_MODULE_DIR) + "/Halvirk_Fuel.gau";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not built";
  std::unique_ptr<LoadedModule> m = OpenEmulatedModule(path);
  auto read32 = [&m](uint64_t address) {
    uint32_t v = 0;
    m->Read(address, &v, 4);
    return uint64_t{v};
  };
  for (uint64_t reason : {0, 1, 2, 3}) {
    const uint64_t args[] = {m->ResourceHandle(), reason, 0};
    EXPECT_EQ(m->CallInt(m->EntryPoint(), args, "LibraryMain"), 1u);
  }
  const uint32_t table = static_cast<uint32_t>(m->ServiceTable());
  m->Write(m->ExportAddress("ImportTable") + 4, &table, 4);
  const uint64_t header = read32(m->ExportAddress("Linkage") + 24);
  const uint64_t root = read32(read32(header + 8));
  const uint64_t needle = read32(read32(root + 40));

  // The host's part: InstallElements stores an image record (its second word begins the face's size), and
  // LookupVariable fills a stand-alone variable's value.
  std::map<int32_t, double> variables = {{303, 0}, {305, 0}};
  uint64_t image = 0;
  Recorder host;
  host.act = [&](int slot, std::span<const uint64_t> args) {
    if (slot == 25) {
      image = m->Allocate(12);
      const uint32_t record[] = {0, 276, 276};
      m->Write(image, record, sizeof record);
      const uint32_t pointer = static_cast<uint32_t>(image);
      m->Write(args[0] + 60, &pointer, 4);
    } else if (slot == 40) {
      m->Write(args[0] + 12, &variables.at(static_cast<int32_t>(read32(args[0]))), 8);
    }
  };
  m->SetServiceHandler(&host);
  const uint64_t install[] = {m->ResourceHandle()};
  m->CallInt(read32(header + 16), install, "Install");
  std::vector<int> slots;
  for (const auto& c : host.calls) slots.push_back(c.slot);
  EXPECT_EQ(slots, (std::vector<int>{25, 38, 38, 32, 33}));
  EXPECT_EQ(host.calls[0].args, (std::vector<uint64_t>{root, m->ResourceHandle()}));
  EXPECT_EQ(read32(host.calls[1].args[0]), 303u);
  EXPECT_EQ(read32(host.calls[2].args[0]), 305u);
  EXPECT_EQ(host.calls[3].args[1], header);
  EXPECT_EQ(host.calls[3].args[2], image + 4);

  struct Reading {
    double source, a, b, expected;
  };
  const Reading readings[] = {
      {10, 20, 30, 60}, {100, 10, 5, 110}, {-5, 0, 0, 0}, {std::numeric_limits<double>::quiet_NaN(), 1, 1, 0}};
  for (const Reading& r : readings) {
    variables = {{303, r.a}, {305, r.b}};
    m->Write(needle + 60 + 12, &r.source, 8);
    const uint64_t arg[] = {needle + 60};
    EXPECT_EQ(m->CallDouble(read32(needle + 88), arg, "FuelNeedleValue"), r.expected);
  }
  host.calls.clear();
  m->CallInt(read32(header + 36), {}, "Kill");
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0].slot, 34);
  EXPECT_EQ(host.calls[1].slot, 31);
}

}  // namespace
}  // namespace gaugehost

namespace gaugehost {
namespace {

// The emulator ends the whole process when it cannot reserve its translator's memory: a limit too low for it is
// an error naming the module instead.
TEST(EmulatedModule, AMemoryLimitTooLowForTheEmulatorIsAnErrorNamingTheModule) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory lies beyond any such limit";
#else
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{900u << 20, 900u << 20};
    setrlimit(RLIMIT_AS, &limit);
    std::string said = "(no error)";
    try {
      OpenModule(testing_fixture::FixturePath());
    } catch (const ModuleError& e) {
      said = e.what();
    }
    if (write(pipe_ends[1], said.data(), said.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the emulator ended the process";
  EXPECT_EQ(said.rfind(testing_fixture::FixturePath() + ": cannot run it on the emulated CPU", 0), 0u) << said;
#endif
}

}  // namespace
}  // namespace gaugehost
