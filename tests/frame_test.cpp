// The module frame as the simulator sees it: the order and arguments of every service call.
#include <gtest/gtest.h>

#include "tests/support.h"

namespace gaugehost::testing {
namespace {

// Each test runs once for each value of the bool parameter, which is handed to LoadedGauge as its
// second argument; INSTANTIATE_TEST_SUITE_P below supplies false and true.
class FrameTest : public ::testing::TestWithParam<bool> {
 protected:
  // Built before SetUp runs. GetParam is usable here because gtest sets the parameter before it
  // constructs the fixture.
  LoadedGauge gauge{"Halvirk_Fuel", GetParam()};
  // Recording starts before any test body runs, so the calls made while installing are captured
  // too. Tests that check a single routine call ClearCalls first.
  void SetUp() override { gauge->RecordCalls(true); }

  // The recorded service names in call order, so that a whole sequence can be compared in one
  // assertion.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const ServiceCall& c : gauge.gauge->calls()) names.push_back(c.name);
    return names;
  }
  // Uses at(), so an index past the recorded calls throws rather than reading past the end. The
  // Names() assertions ahead of it fix the count.
  const ServiceCall& Call(size_t i) const { return gauge.gauge->calls().at(i); }
};

TEST_P(FrameTest, LibraryMainReturnsOneForEveryReason) {
  // Reasons 0 through 3 are each tried; the streamed reason names the one that failed.
  for (uint32_t reason : {0u, 1u, 2u, 3u}) EXPECT_EQ(gauge->LibraryMain(reason), 1) << "reason " << reason;
}

TEST_P(FrameTest, InstallInitialisesVariablesAfterTheElementsAndHandsOverTheFaceSize) {
  // Drops the calls recorded while the gauge was loading, so only Install's own calls are
  // compared.
  gauge->ClearCalls();
  gauge->Install();
  ASSERT_EQ(Names(), (std::vector<std::string>{"InstallElements", "InitializeVariable", "InitializeVariable",
                                               "InstallMouseRects", "RegisterMouseRects"}));
  uint64_t root = gauge->RootElement();
  EXPECT_EQ(Call(0).args, (std::vector<uint64_t>{root, gauge->module().ResourceHandle()}));
  RecordReader reader(gauge->module());
  // The two InitializeVariable calls name variables 303 and 305, in that order; 304 is not
  // initialised here.
  EXPECT_EQ(reader.VariableId(Call(1).args[0]), 303);
  EXPECT_EQ(reader.VariableId(Call(2).args[0]), 305);
  // The face size pointer is read after InstallElements: the image record the host stored, plus 4 bytes.
  uint64_t image = reader.Pointer(reader.StaticImageWord(root));
  EXPECT_EQ(Call(3).args[2], image + 4);
  EXPECT_EQ(gauge->face_size().x, 276);
  EXPECT_EQ(gauge->face_size().y, 276);
  // InstallMouseRects gets the header address as its second argument. RegisterMouseRects then gets
  // the same list pointer as InstallMouseRects' first argument, together with that address.
  EXPECT_EQ(Call(3).args[1], gauge->header().address);
  EXPECT_EQ(Call(4).args, (std::vector<uint64_t>{Call(3).args[0], gauge->header().address}));
  EXPECT_TRUE(gauge->mouse_registered());
}

TEST_P(FrameTest, EachRoutineForwardsTheRootElement) {
  gauge.Installed();
  uint64_t root = gauge->RootElement();
  struct Case {
    // A pointer to a Gauge member routine, invoked through the Gauge that gauge.gauge wraps.
    void (Gauge::*routine)();
    const char* service;
  };
  // Each of these three routines makes exactly one service call, with the root element as its only
  // argument.
  for (Case c : {Case{&Gauge::Query, "QueryElements"}, Case{&Gauge::Initialize, "InitializeElements"},
                 Case{&Gauge::Draw, "DrawElements"}}) {
    gauge->ClearCalls();
    ((*gauge.gauge).*c.routine)();
    ASSERT_EQ(Names(), std::vector<std::string>{c.service});
    EXPECT_EQ(Call(0).args, std::vector<uint64_t>{root});
  }
  // Update forwards too; the needle's value routine then looks up both stand-alone variables.
  gauge->ClearCalls();
  gauge->Update();
  EXPECT_EQ(Names(), (std::vector<std::string>{"UpdateElements", "LookupVariable", "LookupVariable"}));
  EXPECT_EQ(Call(0).args, std::vector<uint64_t>{root});
}

TEST_P(FrameTest, GeneratePassesItsArgumentUnchanged) {
  gauge.Installed();
  // The values include the sign bit and all ones. Because args holds uint64_t, a sign-extended
  // 0x80000000 would show as 0xffffffff80000000 and fail the comparison.
  for (uint32_t value : {0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
    gauge->ClearCalls();
    gauge->Generate(value);
    ASSERT_EQ(Names(), std::vector<std::string>{"GenerateElements"});
    EXPECT_EQ(Call(0).args, (std::vector<uint64_t>{gauge->RootElement(), value}));
  }
}

TEST_P(FrameTest, KillUnregistersTheRegisteredListBeforeKillingTheElements) {
  gauge->Install();
  // Taken before ClearCalls empties the record, so that Kill's unregister can be compared with it.
  std::vector<uint64_t> registered = gauge->calls().back().args;  // RegisterMouseRects comes last
  // One Update runs first, so Kill follows a full frame rather than coming straight after Install.
  gauge->Update();
  gauge->ClearCalls();
  gauge->Kill();
  ASSERT_EQ(Names(), (std::vector<std::string>{"UnregisterMouseRects", "KillElements"}));
  // The unregister call receives exactly the arguments that were registered.
  EXPECT_EQ(Call(0).args, registered);
  EXPECT_EQ(Call(1).args, std::vector<uint64_t>{gauge->RootElement()});
  EXPECT_FALSE(gauge->mouse_registered());
}

// BuildName names the two instances after the build they test.
INSTANTIATE_TEST_SUITE_P(Builds, FrameTest, ::testing::Bool(), BuildName);

}  // namespace
}  // namespace gaugehost::testing
