// Outputs replace their target only when complete, and what the user names is checked before any work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/draw/picture.h"
#include "host/load/bitmap.h"
#include "host/load/input.h"
#include "host/output/file.h"
#include "host/output/png.h"

namespace gaugehost {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // One folder per test and run: the tests run side by side in their own processes.
    dir = fs::path(::testing::TempDir()) /
          ("gaugehost_output_file_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
           "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Contents(const fs::path& path) {
    std::stringstream s;
    s << std::ifstream(path, std::ios::binary).rdbuf();
    return s.str();
  }
  std::string ErrorOf(const std::function<void()>& work) {
    try {
      work();
    } catch (const InputError& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_F(OutputFileTest, TheTargetKeepsItsOldContentsUntilTheNewAreCommitted) {
  const fs::path target = dir / "picture.png";
  std::ofstream(target) << "old";
  {
    OutputFile out(target.string(), "picture");
    out.Write("new", 3);
    out.Close();
    EXPECT_EQ(Contents(target), "old");
  }  // never committed: a failed run
  EXPECT_EQ(Contents(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "a partial file remains";
  OutputFile out(target.string(), "picture");
  out.Write("new", 3);
  out.Commit();
  EXPECT_EQ(Contents(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(OutputFileTest, LocationsThatCannotTakeTheOutputAreRefusedFirst) {
  fs::create_directories(dir / "folder.png");
  const std::pair<std::string, std::string> cases[] = {
      {(dir / "missing" / "x.png").string(), "the folder " + (dir / "missing").string() + " does not exist"},
      {(dir / "folder.png").string(), "taken by something other than a file"},
      {"/dev/full", "taken by something other than a file"},
      {(dir / "").string(), "needs a name"},
  };
  for (const auto& [path, says] : cases) {
    const std::string error = ErrorOf([&] { WritePng(Picture(2, 2), path); });
    EXPECT_NE(error.find(says), std::string::npos) << path << ": " << error;
  }
}

TEST_F(OutputFileTest, PicturesBeyondTheLimitsAreRefusedBeforeAllocating) {
  const std::pair<int64_t, int64_t> sizes[] = {{16385, 1}, {1, 16385}, {16384, 16384}, {-1, 4}, {1LL << 31, 1}};
  for (auto [w, h] : sizes)
    EXPECT_NE(ErrorOf([&] { CheckPictureSize(w, h, "a window"); }).find("beyond what the host draws"),
              std::string::npos)
        << w << " x " << h;
  EXPECT_EQ(ErrorOf([] { CheckPictureSize(16384, 4096, "a window"); }), "(no error)");
  EXPECT_NE(ErrorOf([] { Picture(16384, 16384); }).find("16384 x 16384"), std::string::npos);
}

TEST_F(OutputFileTest, UserFilesAreCheckedBeforeTheyAreRead) {
  const fs::path big = dir / "big.cfg";
  fs::resize_file((std::ofstream(big), big), (1u << 20) + 1);
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/zero", "is not a regular file"},
      {dir.string(), "is a folder, not a file"},
      {big.string(), "is larger than 1024 KiB"},
      {(dir / "none.cfg").string(), "cannot be opened (No such file or directory)"},
  };
  for (const auto& [path, says] : cases) {
    const std::string error = ErrorOf([&] { ReadTextFile(path, "panel file"); });
    EXPECT_EQ(error, path + ": the panel file " + says);
  }
  std::ofstream(dir / "bom.cfg") << "\xEF\xBB\xBF[Window00]\n";
  EXPECT_EQ(ReadTextFile((dir / "bom.cfg").string(), "panel file"), "[Window00]\n");
  EXPECT_EQ(EscapeControls("a\x1b[31mb\tc"), "a\\x1B[31mb\\x09c");
}

}  // namespace
}  // namespace gaugehost
