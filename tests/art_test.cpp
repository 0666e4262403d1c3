// The art pipeline: the palette rules of the quantiser, the bitmap file layout, and the fuel gauge's bitmaps as
// its module carries them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "art/canvas.h"
#include "art/dib.h"
#include "art/quantise.h"
#include "host/draw/picture.h"
#include "host/load/bitmap.h"
#include "host/load/module.h"

namespace {

using gaugeart::Image;
using gaugeart::IndexedImage;
using gaugeart::PaletteRules;
using gaugeart::Rgb;
using gaugeart::Rgba;

constexpr Rgb kCream{231, 198, 165};

// More colours than a palette holds: a ramp between two pinned colours with the third channel stirred, flat
// pinned pixels, every alpha from 0 to 255 around the transparency threshold, and opaque pure black.
Image CrowdedPicture() {
  Image image{256, 4, std::vector<Rgba>(256 * 4)};
  for (int x = 0; x < 256; ++x) {
    const double t = x / 255.0;
    const auto mix = [t](int a, int b) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); };
    image.at(x, 0) = {mix(8, 231), mix(8, 198), static_cast<uint8_t>(mix(8, 165) ^ (x & 3)), 255};
    image.at(x, 1) = x % 2 ? Rgba{8, 8, 8, 255} : Rgba{231, 198, 165, 255};
    image.at(x, 2) = {200, 100, 50, static_cast<uint8_t>(x)};
    image.at(x, 3) = {0, 0, 0, 255};
  }
  return image;
}

struct PaletteCase {
  const char* name;
  int black_index;
  std::vector<std::pair<int, Rgb>> reserved;
};

class QuantiseTest : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(QuantiseTest, PinnedColoursStayExactAndPureBlackOnlyWhereTransparent) {
  const Image picture = CrowdedPicture();
  PaletteRules rules;
  rules.black_index = GetParam().black_index;
  rules.reserved = GetParam().reserved;
  rules.pinned = {gaugeart::kNearBlack, kCream};
  const IndexedImage out = gaugeart::Quantise(picture, rules);

  EXPECT_EQ(out.palette[rules.black_index], gaugeart::kBlack);
  for (const auto& [index, colour] : rules.reserved) {
    EXPECT_EQ(out.palette[index], colour);
    EXPECT_EQ(std::count(out.pixels.begin(), out.pixels.end(), index), 0);
  }
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
      const Rgba in = picture.at(x, y);
      const Rgb got = out.colour(x, y);
      if (in.a < 128) {
        EXPECT_EQ(out.index(x, y), rules.black_index);
        continue;
      }
      ASSERT_NE(got, gaugeart::kBlack);
      const Rgb want = Rgb{in.r, in.g, in.b} == gaugeart::kBlack ? gaugeart::kNearBlack : Rgb{in.r, in.g, in.b};
      if (want == kCream || want == gaugeart::kNearBlack) {
        EXPECT_EQ(got, want);
      } else {  // the ramp, reduced: close to its own colour
        EXPECT_LE(std::abs(got.r - want.r) + std::abs(got.g - want.g) + std::abs(got.b - want.b), 6);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Palettes, QuantiseTest,
                         ::testing::Values(PaletteCase{"BlackAtZero", 0, {}},
                                           PaletteCase{"BlackAt54WhiteAtZero", 54, {{0, gaugeart::kWhite}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Quantise, KeepsEveryColourWhenThePaletteHoldsThem) {
  Image picture{16, 16, std::vector<Rgba>(256)};
  for (int i = 0; i < 255; ++i) picture.pixels[i] = {static_cast<uint8_t>(i), 17, static_cast<uint8_t>(255 - i), 255};
  const IndexedImage out = gaugeart::Quantise(picture);
  for (int i = 0; i < 255; ++i) {
    const Rgba in = picture.pixels[i];
    EXPECT_EQ(out.palette[out.pixels[i]], (Rgb{in.r, in.g, in.b})) << "pixel " << i;
  }
  EXPECT_EQ(out.pixels[255], 0);  // the one transparent pixel
}

TEST(Quantise, MaskModeGivesExactlyBlackAndOneAboveBlack) {
  gaugeart::Canvas canvas(109, 57);
  canvas.Fill(gaugeart::ArcBand({54, -57}, 75, 101.5, 65, 115), {1, 1, 1});  // anti-aliased edges
  PaletteRules rules;
  rules.pinned = {{1, 1, 1}};
  rules.only_pinned = true;
  const IndexedImage out = gaugeart::Quantise(canvas.Export(), rules);
  EXPECT_EQ(out.palette[0], gaugeart::kBlack);
  EXPECT_EQ(out.palette[1], (Rgb{1, 1, 1}));
  EXPECT_TRUE(std::all_of(out.pixels.begin(), out.pixels.end(), [](uint8_t i) { return i <= 1; }));
  EXPECT_EQ(out.index(54, 30), 1);  // inside the window
  EXPECT_EQ(out.index(0, 0), 0);
}

uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

TEST(Dib, HeadersPaletteAndPaddedBottomUpRows) {
  IndexedImage image;
  image.width = 5;  // rows of 5 bytes padded to 8
  image.height = 3;
  for (int i = 0; i < 256; ++i) image.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), 7};
  for (int i = 0; i < 15; ++i) image.pixels.push_back(static_cast<uint8_t>(i + 1));
  const std::vector<uint8_t> file = gaugeart::EncodeDib(image);

  ASSERT_EQ(file.size(), 14u + 40 + 1024 + 8 * 3);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(U32(file, 2), file.size());
  EXPECT_EQ(U32(file, 10), 14u + 40 + 1024);                        // pixels follow the palette
  EXPECT_EQ(U32(file, 14), 40u);                                    // information header size
  EXPECT_EQ(U32(file, 18), 5u);                                     // width
  EXPECT_EQ(U32(file, 22), 3u);                                     // positive height: bottom-up
  EXPECT_EQ(U32(file, 26), 1u | 8u << 16);                          // one plane, 8 bits per pixel
  EXPECT_EQ(U32(file, 30), 0u);                                     // uncompressed
  EXPECT_EQ(U32(file, 34), 24u);                                    // image size
  EXPECT_EQ(U32(file, 46), 256u);                                   // palette entries
  EXPECT_EQ(U32(file, 54 + 4 * 200), 7u | 100u << 8 | 200u << 16);  // entry 200 as B, G, R, 0
  const std::vector<uint8_t> bottom_row(file.begin() + 1078, file.begin() + 1086);
  EXPECT_EQ(bottom_row, (std::vector<uint8_t>{11, 12, 13, 14, 15, 0, 0, 0}));

  // The host's reader agrees.
  const gaugehost::IndexedBitmap read = gaugehost::ParseBitmap(file, "test bitmap", true);
  EXPECT_EQ(read.pixels, image.pixels);
  EXPECT_EQ(read.At(4, 2), (gaugehost::Rgb{15, 7, 7}));
}

// The fuel gauge's bitmaps, read from its native module as the host reads them.
class FuelArt : public ::testing::Test {
 protected:
  static gaugehost::IndexedBitmap Load(uint32_t id) {
    const auto module = gaugehost::OpenNativeModule(std::string(GAUGE_NATIVE_MODULE_DIR) + "/Halvirk_Fuel.so");
    const auto bytes = module->Bitmap(module->ResourceHandle(), id);
    if (!bytes) throw std::runtime_error("no bitmap " + std::to_string(id));
    return gaugehost::ParseBitmap(*bytes, "bitmap " + std::to_string(id));
  }
  static bool Black(gaugehost::Rgb c) { return c == gaugehost::Rgb{0, 0, 0}; }
  static bool Cream(gaugehost::Rgb c) { return c == gaugehost::Rgb{231, 198, 165}; }
};

TEST_F(FuelArt, NeedleIsItsBarAndSteppedPointOnPureBlack) {
  const gaugehost::IndexedBitmap needle = Load(300);
  ASSERT_EQ(needle.width, 146);
  ASSERT_EQ(needle.height, 21);
  // Rows drawn in each column of the point, from x 131 to the tip.
  const struct {
    int last_x, top, bottom;
  } point[] = {{133, 4, 15}, {135, 5, 14}, {138, 6, 13}, {140, 7, 12}, {144, 8, 11}, {145, 10, 10}};
  const auto drawn = [&](int x, int y) {
    if (x >= 97 && x <= 130) return y >= 3 && y <= 17;
    for (const auto& span : point) {
      if (x >= 131 && x <= span.last_x) return y >= span.top && y <= span.bottom;
    }
    return false;
  };
  for (int y = 0; y < 21; ++y) {
    for (int x = 0; x < 146; ++x) {
      EXPECT_EQ(!Black(needle.At(x, y)), drawn(x, y)) << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(needle.At(110, 10), (gaugehost::Rgb{216, 197, 170}));
  EXPECT_EQ(needle.At(110, 3), (gaugehost::Rgb{39, 36, 30}));
  EXPECT_EQ(needle.At(110, 17), (gaugehost::Rgb{11, 10, 9}));
}

TEST_F(FuelArt, FaceIsADiscWithItsScaleAndLegendsInPlace) {
  const gaugehost::IndexedBitmap face = Load(200);
  ASSERT_EQ(face.width, 276);
  ASSERT_EQ(face.height, 276);
  for (int y = 0; y < 276; ++y) {
    for (int x = 0; x < 276; ++x) {
      const double r = std::hypot(x - 137.5, y - 137.5);
      if (r > 132 || r < 131) {
        EXPECT_EQ(Black(face.At(x, y)), r > 132) << "pixel " << x << "," << y;
      }
    }
  }
  // The needle's table points lie on the 0, 55 and 110 marks; the pivot on the right stroke of the "U".
  for (const auto& [x, y] : {std::pair{25, 120}, {138, 60}, {251, 121}, {138, 200}}) {
    EXPECT_TRUE(Cream(face.At(x, y))) << "pixel " << x << "," << y;
  }
  EXPECT_EQ(face.At(138, 105), (gaugehost::Rgb{8, 8, 8}));  // between the numerals and the panel
  // Each numeral and legend fills its box: the cream ink's bounds, looked for one pixel beyond the box.
  const struct {
    const char* text;
    int x0, y0, x1, y1;
  } boxes[] = {{"0", 37, 123, 50, 143},    {"30", 76, 88, 99, 104},     {"50", 114, 74, 143, 94},
               {"70", 157, 80, 180, 96},   {"110", 204, 123, 239, 143}, {"GALLONS", 81, 149, 195, 166},
               {"FUEL", 92, 179, 192, 208}};
  for (const auto& b : boxes) {
    int x0 = 999, y0 = 999, x1 = -1, y1 = -1;
    for (int y = b.y0 - 1; y <= b.y1 + 1; ++y) {
      for (int x = b.x0 - 1; x <= b.x1 + 1; ++x) {
        if (face.At(x, y).r <= 120) continue;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
    EXPECT_EQ((std::vector{x0, y0, x1, y1}), (std::vector{b.x0, b.y0, b.x1, b.y1})) << b.text;
  }
}

}  // namespace
