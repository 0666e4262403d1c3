// The flight animation: frames streamed into the file as only what changed, played back exactly.
#include "host/output/animation.h"

#include <gtest/gtest.h>
#include <webp/demux.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "host/draw/painter.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

namespace fs = std::filesystem;

// Opening a missing file leaves the stream failed, so the iterators meet at once and the result is
// empty.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every frame a player shows, by the time it stops showing it.
std::map<int, std::vector<uint8_t>> Play(const std::vector<uint8_t>& file, int& width, int& height) {
  WebPData data{file.data(), file.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  // On data libwebp cannot parse the decoder is null, and the map comes back empty with width and
  // height unchanged.
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  std::map<int, std::vector<uint8_t>> shown;
  if (!decoder) return shown;
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  width = static_cast<int>(info.canvas_width), height = static_cast<int>(info.canvas_height);
  uint8_t* pixels;
  int until;
  // Each frame is keyed by the timestamp at which its display ends; the map keeps the last frame
  // written for any key.
  while (WebPAnimDecoderGetNext(decoder, &pixels, &until))
    shown[until].assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
  WebPAnimDecoderDelete(decoder);
  return shown;
}

class AnimationFile : public ::testing::Test {
 protected:
  // The process id gives each concurrent run its own folder, which TearDown removes with
  // everything in it.
  fs::path dir = fs::temp_directory_path() / ("animation_test_" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

class AnimationTest : public AnimationFile, public ::testing::WithParamInterface<bool> {};

TEST_P(AnimationTest, EveryUpdateIsShownExactlyAndStillOnesAddNothing) {
  PanelFile file = ReadPanelFile(std::string(GAUGE_TEST_DATA_DIR) + "/../../panels/sample_panel.cfg");
  Variables v;
  PanelWindowView view(file, file.windows[0], GetParam() ? GAUGE_WIN32_MODULE_DIR : GAUGE_NATIVE_MODULE_DIR, &v,
                       GetParam() ? ModuleLookup::kGau : ModuleLookup::kNative);
  WindowPainter painter(view);
  const fs::path out = dir / "flight.webp";
  AnimationWriter animation(painter.picture().width, painter.picture().height, out.string());
  std::vector<std::pair<int, std::vector<uint8_t>>> updates;  // what each update drew, from when
  // Forty updates 100 ms apart; for k = 4, 9, 14 and so on no variable is set, so the picture can
  // match the previous one.
  for (int k = 0; k < 40; ++k) {
    // Needles on both sides of the panel, the horizon, a lamp; every fifth update nothing moves.
    if (k % 5 != 4) v.Set(61, 60 + 3 * k), v.Set(303, 40 - k), v.Set(80, k % 7), v.Set(331, k > 20 ? 16383 : 0);
    view.Update();
    view.Draw();
    const std::vector<Rect>& changed = painter.Paint();
    animation.Add(painter.picture(), changed, k * 100);
    // Only an update whose picture differs from the last recorded one starts a new entry, so a
    // still update lengthens the previous entry.
    if (updates.empty() || updates.back().second != painter.picture().rgba)
      updates.emplace_back(k * 100, painter.picture().rgba);
  }
  // 4000 is 40 updates times 100 ms, the end of the last update.
  animation.Finish(4000);
  // Finish must leave no hidden partial file next to the output.
  EXPECT_FALSE(fs::exists(dir / ".flight.webp.partial"));
  int width = 0, height = 0;
  std::map<int, std::vector<uint8_t>> shown = Play(ReadFile(out), width, height);
  ASSERT_EQ(width, painter.picture().width);
  ASSERT_EQ(height, painter.picture().height);
  ASSERT_EQ(shown.rbegin()->first, 4000) << "the animation lasts as long as the flight";
  // The last part of each update is shown until the next update: there the picture is the update's, pixel for pixel.
  for (size_t i = 0; i < updates.size(); ++i) {
    // An entry stays on screen until the next recorded change, or until 4000 for the last one.
    int until = i + 1 < updates.size() ? updates[i + 1].first : 4000;
    ASSERT_TRUE(shown.count(until)) << "update at " << updates[i].first << " ms";
    EXPECT_TRUE(shown[until] == updates[i].second) << "update at " << updates[i].first << " ms";
  }
  EXPECT_LT(updates.size(), 40u) << "updates in which nothing moved are not in the file";
  // Each distinct update may take at most four frames in the file.
  EXPECT_LE(animation.frames_written(), 4 * updates.size());
}

// The writer is destroyed without Finish, so the old file must keep its contents and remain alone
// in the folder.
TEST_F(AnimationFile, AFailedRunLeavesNoFileAndKeepsTheOldOne) {
  const fs::path out = dir / "kept.webp";
  std::ofstream(out) << "the old animation";
  {
    AnimationWriter animation(8, 8, out.string());
    Picture frame(8, 8);
    Fill(frame, {1, 2, 3});
    animation.Add(frame, 0);
  }  // never finished
  EXPECT_EQ(ReadFile(out).size(), std::string("the old animation").size());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // The constructor throws InputError when the output folder does not exist.
  EXPECT_THROW(AnimationWriter(8, 8, (dir / "no" / "such" / "folder.webp").string()), InputError);
}

INSTANTIATE_TEST_SUITE_P(Builds, AnimationTest, ::testing::Bool(), BuildName);

}  // namespace
}  // namespace gaugehost::testing
