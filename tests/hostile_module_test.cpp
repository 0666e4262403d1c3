// Modules whose records ask too much of the host or point it astray: each gets an error naming what is wrong, or
// is drawn within bounded memory, never a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "host/draw/layers.h"
#include "host/load/pe_image.h"
#include "host/scene/gauge.h"
#include "host/scene/panel.h"
#include "tests/gau_fixture.h"

namespace gaugehost {
namespace {

namespace fs = std::filesystem;

// The gauge header's words as the frame lays them out.
enum HeaderWord { kQuery = 3, kInstall = 4, kInitialize = 5, kUpdate = 6, kGenerate = 7, kDraw = 8, kKill = 9 };

// Broken.gau written into `folder` with one word of its gauge header replaced by another of its words.
std::string WithHeaderWord(const fs::path& folder, HeaderWord word, HeaderWord from) {
  const std::string source = testing_fixture::BrokenGauge("");
  std::vector<uint8_t> bytes = testing_fixture::ReadFile(source);
  const PeImage image = PeImage::FromBytes(source, bytes);
  const auto image_bytes = image.image();
  uint32_t header = 0;
  std::memcpy(&header, &image_bytes[*image.FindExport("Linkage") + 24], 4);
  // The header's bytes as loaded are its bytes in the file: found there by their contents.
  const auto record = image_bytes.subspan(header - image.preferred_base(), 56);
  const auto at = std::search(bytes.begin(), bytes.end(), record.begin(), record.end());
  if (at == bytes.end()) throw std::runtime_error("gauge header not found in " + source);
  std::copy_n(at + 4 * from, 4, at + 4 * word);
  fs::create_directories(folder);
  const std::string path = (folder / "Broken.gau").string();
  testing_fixture::WriteFile(path, bytes);
  return path;
}

class HostileModuleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("hostile_module_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

// An Install that never installs the element tree (here the gauge's Generate, which takes the same one argument)
// leaves nothing to draw: the module is named at Install, by info and render and in a panel window alike.
TEST_F(HostileModuleFiles, AnInstallThatInstallsNoElementsIsTheModulesError) {
  const std::string path = WithHeaderWord(folder_, kInstall, kGenerate);
  Variables variables;
  Gauge gauge(OpenModule(path), &variables);
  gauge.Load();
  try {
    gauge.Install();
    FAIL() << "installed";
  } catch (const ModuleError& e) {
    EXPECT_NE(std::string(e.what()).find("Install installed no elements"), std::string::npos) << e.what();
  }
  const PanelFile panel =
      ParsePanelFile("[Window00]\nsize_mm=100\ngauge00=Broken!Broken Gauge, 0, 0\n", (folder_ / "p.cfg").string());
  EXPECT_THROW(PanelWindowView(panel, panel.windows[0], folder_.string(), &variables), ModuleError);
}

// A module may show one large bitmap through many element records: it is read once, and drawing decodes its picture
// once, so memory grows with the bitmaps, not with the number of elements showing them.
TEST(HostileModule, ElementsShowingOneBitmapShareIt) {
  Variables variables;
  Gauge gauge(OpenModule(testing_fixture::Fixture("Repeated.gau")), &variables);
  gauge.Load();
  gauge.Install();
  gauge.Initialize();
  gauge.Update();
  const std::vector<ElementState>& e = gauge.elements();
  ASSERT_EQ(e.size(), 49u);
  EXPECT_EQ(e[1].bitmap().width, 2048);
  for (size_t i = 2; i < e.size(); ++i) EXPECT_EQ(&e[i].bitmap(), &e[1].bitmap()) << i;
  PictureStore store;
  const std::vector<Layer> layers = GaugeLayers(gauge, store, 1.0, 1.0);
  ASSERT_EQ(layers.size(), e.size());
  for (size_t i = 2; i < layers.size(); ++i) EXPECT_EQ(layers[i].picture, layers[1].picture) << i;
  EXPECT_NE(layers[0].picture, layers[1].picture);
  EXPECT_EQ(store.decoded(), 2u);
  const Picture drawn = Compose(gauge, 1.0);
  EXPECT_EQ(drawn.width, 32);
}

}  // namespace
}  // namespace gaugehost
