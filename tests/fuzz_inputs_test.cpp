// The fuzz targets' seed corpora and the crash inputs kept as regressions (fuzz/), replayed in the ordinary test
// suite so that a fixed crash stays fixed in every build, the sanitized one included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/module_target.h"
#include "fuzz/targets.h"
#include "tests/gau_fixture.h"

namespace gaugehost {
namespace {

namespace fs = std::filesystem;

TEST(FuzzInputs, EverySeedAndKeptCrashIsReadOrRefusedCleanly) {
  const fs::path root = fs::path(GAUGE_TEST_DATA_DIR) / ".." / ".." / "fuzz";
  const struct {
    const char* name;
    void (*run)(std::span<const uint8_t>);
  } targets[] = {{"pe_image", fuzz::PeImageInput},
                 {"bitmap", fuzz::BitmapInput},
                 {"panel", fuzz::PanelInput},
                 {"scenario", fuzz::ScenarioInput},
                 {"module", fuzz::ModuleInput}};
  for (const auto& target : targets) {
    int seeds = 0;
    for (const char* kind : {"corpus", "regressions"}) {
      const fs::path dir = root / kind / target.name;
      if (!fs::exists(dir)) continue;
      for (const fs::directory_entry& file : fs::directory_iterator(dir)) {
        const std::vector<uint8_t> bytes = testing_fixture::ReadFile(file.path().string());
        EXPECT_NO_THROW(target.run(bytes)) << file.path();
        seeds += kind == std::string("corpus");
      }
    }
    EXPECT_GT(seeds, 0) << target.name << " has no seed corpus";
  }
}

}  // namespace
}  // namespace gaugehost
