// The rasteriser's fast paths against the drawing rules computed the plain way, in double precision: the same
// pixels, whole-pixel placements exactly and filtered ones within a rounding step or two; on the AVX2, the SSE2 and
// the portable inner loops (those the machine has), which agree to the bit.
#include "host/draw/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include "host/draw/layers.h"
#include "host/draw/row_span.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

// Bilinear sample of a premultiplied picture at index-space (u, v); outside the picture is transparent.
void Sample(const Picture& p, double u, double v, double sum[4]) {
  sum[0] = sum[1] = sum[2] = sum[3] = 0;
  int iu = static_cast<int>(std::floor(u)), iv = static_cast<int>(std::floor(v));
  double fu = u - iu, fv = v - iv;
  for (int k = 0; k < 4; ++k) {
    int su = iu + (k & 1), sv = iv + (k >> 1);
    if (su < 0 || sv < 0 || su >= p.width || sv >= p.height) continue;
    double w = ((k & 1) ? fu : 1 - fu) * ((k >> 1) ? fv : 1 - fv);
    for (int c = 0; c < 4; ++c) sum[c] += w * p.At(su, sv)[c];
  }
}

void Over(uint8_t* d, const double sum[4]) {
  if (sum[3] < 0.5) return;
  double keep = 1 - sum[3] / 255.0;
  for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(std::lround(std::min(255.0, sum[c] + d[c] * keep)));
}

void PlainLayer(Picture& canvas, const Picture& layer, const Transform& t) {
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      double cx = x + 0.5, cy = y + 0.5, sum[4];
      Sample(layer, t.xx * cx + t.xy * cy + t.x0 - 0.5, t.yx * cx + t.yy * cy + t.y0 - 0.5, sum);
      Over(canvas.At(x, y), sum);
    }
  }
}

void PlainSprite(Picture& canvas, double sx, double sy, const Picture& texture, const IndexedBitmap& mask,
                 const SpritePlacement& place) {
  double r = place.degrees * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < canvas.width; ++x) {
      double gx = (x + 0.5) / sx, gy = (y + 0.5) / sy;
      int mx = static_cast<int>(std::floor(gx)) - place.position.x;
      int my = static_cast<int>(std::floor(gy)) - place.position.y;
      if (mx < 0 || my < 0 || mx >= mask.width || my >= mask.height) continue;
      Rgb m = mask.At(mx, my);
      double sum[4] = {double(m.r), double(m.g), double(m.b), 255};
      if (m == Rgb{0, 0, 0}) continue;
      if (m == Rgb{1, 1, 1}) {
        // About the centre, turned clockwise, the displacement undone, scaled into the texture.
        double px = gx - (place.centre.x + 0.5), py = gy - (place.centre.y + 0.5);
        double tx = c * px - s * py - place.dx, ty = s * px + c * py - place.dy;
        Sample(texture, tx * place.texture_scale_x + texture.width / 2.0 - 0.5,
               ty * place.texture_scale_y + texture.height / 2.0 - 0.5, sum);
      }
      Over(canvas.At(x, y), sum);
    }
  }
}

// Premultiplied pixels of every kind: transparent, opaque and anti-aliased edges.
Picture Noise(int w, int h, unsigned seed, bool opaque) {
  std::mt19937 random(seed);
  Picture p(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int kind = opaque ? 1 : random() % 3;
      int a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<int>(random() % 256);
      uint8_t* px = p.At(x, y);
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(a ? random() % (a + 1) : 0);
      px[3] = static_cast<uint8_t>(a);
    }
  }
  return p;
}

int LargestDifference(const Picture& a, const Picture& b) {
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(a.rgba[i] - b.rgba[i]));
  return worst;
}

// Draws with one path of the rasteriser while it lives.
class UsingPath {
 public:
  explicit UsingPath(RasterPath path) : before_(SetRasterPath(path)) {}
  ~UsingPath() { SetRasterPath(before_); }

 private:
  RasterPath before_;
};

const char* PathName(const ::testing::TestParamInfo<RasterPath>& info) {
  return info.param == RasterPath::kAvx512 ? "avx512"
         : info.param == RasterPath::kAvx2 ? "avx2"
         : info.param == RasterPath::kSse2 ? "sse2"
                                           : "portable";
}

// Whether this machine has the path (the enumeration runs from the fastest down).
bool Runs(RasterPath path) { return static_cast<int>(path) >= static_cast<int>(FastestRasterPath()); }

struct LayerCase {
  const char* what;
  Transform t;
  int tolerance;
};
const LayerCase kLayerCases[] = {
    {"whole pixels", Transform::Placed({5, 3}), 0},
    {"whole pixels, partly off the canvas", Transform::Placed({-7, 30}), 0},
    {"whole pixels, over the right edge", Transform::Placed({40, -4}), 0},
    {"half a pixel to the right", {1, 0, -5.5, 0, 1, -3}, 2},
    {"a quarter pixel off, over the canvas's last pixels", {1, 0, -42.25, 0, 1, -30}, 2},
    {"a needle turned 30 degrees", Transform::Turned({30, 25}, {4, 11}, 30), 2},
    {"a needle at 630 degrees", Transform::Turned({30, 25}, {4, 11}, 630), 2},
    {"a needle at -90 degrees", Transform::Turned({30, 25}, {4, 11}, -90), 2},
    {"shrunk to 0.6", Transform::Scale(0.6).Then(Transform::Placed({2, 1})), 2},
    {"stretched to 2.5 by 1.5", Transform::Scale(2.5, 1.5).Then(Transform::Placed({3, 2})), 2},
    {"turned and shrunk", Transform::Scale(0.7).Then(Transform::Turned({33, 31}, {18, 11}, 123)), 2},
};

// A sprite's mask: mostly texture, some fixed artwork, some pure black (which draws nothing wherever it stands in
// the palette).
IndexedBitmap SpriteMask() {
  IndexedBitmap mask;
  mask.width = 30, mask.height = 20;
  mask.palette[1] = {1, 1, 1};
  mask.palette[2] = {200, 30, 40};  // fixed artwork
  mask.palette[3] = {0, 0, 0};      // pure black elsewhere in the palette draws nothing too
  mask.pixels.resize(30 * 20);
  std::mt19937 random(4);
  for (uint8_t& m : mask.pixels) m = static_cast<uint8_t>(random() % 10 < 7 ? 1 : random() % 4);
  return mask;
}

struct SpriteCase {
  const char* what;
  double scale;
  SpritePlacement place;
};
const SpriteCase kSpriteCases[] = {
    {"upright", 1, {{6, 5}, {21, 15}, 0, 0, 0, 1, 1, {}}},
    {"turned and displaced", 1, {{6, 5}, {21, 15}, 0, 7.5, 37, 1, 1, {}}},
    {"stretched like the horizon bar", 1, {{6, 5}, {21, 15}, 0, -3.6, -20, 0.5, 0.25, {}}},
    {"shrunk like the pressure card, centre outside", 1, {{6, 5}, {21, -9}, 0, 0, 92, 1.25, 1.25, {}}},
    {"on a picture 1.5 times the face", 1.5, {{6, 5}, {21, 15}, 2, 0, 200, 1, 1, {}}},
};

class RasterTest : public ::testing::TestWithParam<RasterPath> {
 protected:
  void SetUp() override {
    if (!Runs(GetParam())) GTEST_SKIP() << "this processor lacks the path";
  }
  UsingPath path{GetParam()};
};

TEST_P(RasterTest, LayersLandAsTheRulesComputedPlainlySayWhateverThePath) {
  const Picture layer = Noise(37, 23, 1, false);
  for (const LayerCase& c : kLayerCases) {
    for (bool opaque_below : {false, true}) {
      Picture fast = Noise(64, 48, 2, opaque_below), plain = fast;
      DrawLayer(fast, layer, c.t);
      PlainLayer(plain, layer, c.t);
      EXPECT_LE(LargestDifference(fast, plain), c.tolerance) << c.what << (opaque_below ? ", over opaque" : "");
    }
  }
}

TEST_P(RasterTest, SpritesShowTheTextureThroughTheirMaskAsTheRulesComputedPlainlySay) {
  const Picture texture = Noise(64, 64, 3, false);
  const IndexedBitmap mask = SpriteMask();
  for (const SpriteCase& c : kSpriteCases) {
    Picture fast = Noise(70, 50, 5, true), plain = fast;
    DrawSprite(fast, c.scale, c.scale, texture, mask, c.place);
    PlainSprite(plain, c.scale, c.scale, texture, mask, c.place);
    EXPECT_LE(LargestDifference(fast, plain), 2) << c.what;
  }
}

// A texture with nothing visible is clear however far from its centre: through its aid the sprite shows only the
// mask's artwork.
TEST_P(RasterTest, AClearTextureShowsOnlyTheArtwork) {
  const Picture texture(64, 64);
  const SamplingAid aid(texture);
  const IndexedBitmap mask = SpriteMask();
  const MaskRuns runs(mask);
  for (const SpriteCase& c : kSpriteCases) {
    Picture aided = Noise(70, 50, 5, true), plain = aided;
    DrawSprite(aided, c.scale, c.scale, texture, mask, c.place, WholeOf(aided), &aid, &runs);
    PlainSprite(plain, c.scale, c.scale, texture, mask, c.place);
    EXPECT_TRUE(aided.rgba == plain.rgba) << c.what;
  }
}

TEST_P(RasterTest, FillAndDrawPaintsWhatFillThenDrawLayerPaints) {
  // Bitmap-like layers (opaque or transparent black) and anti-aliased ones, widths that leave odd pixels at the end
  // of a row, placed whole, partly off the canvas, beside the clip, and off whole pixels (the general way round).
  struct Case {
    const char* what;
    int width, height;
    bool bitmap;
    Transform t;
    Rect clip;
  } cases[] = {
      {"a face filling the clip", 37, 23, true, Transform::Placed({5, 3}), {5, 3, 42, 26}},
      {"a face in a larger clip", 37, 23, true, Transform::Placed({5, 3}), {0, 0, 64, 48}},
      {"anti-aliased, clipped inside", 37, 23, false, Transform::Placed({5, 3}), {9, 4, 30, 20}},
      {"off the top left", 70, 9, false, Transform::Placed({-7, -2}), {0, 0, 64, 48}},
      {"over the bottom right", 61, 50, true, Transform::Placed({40, 30}), {0, 0, 64, 48}},
      {"beside the clip", 10, 10, true, Transform::Placed({50, 30}), {0, 0, 20, 20}},
      {"half a pixel off", 37, 23, false, {1, 0, -5.5, 0, 1, -3}, {0, 0, 64, 48}},
  };
  const Rgb colour{38, 42, 46};
  for (const Case& c : cases) {
    Picture layer = Noise(c.width, c.height, 8, false);
    if (c.bitmap) {
      for (size_t i = 0; i < layer.rgba.size(); i += 4)
        if (layer.rgba[i + 3] != 255) std::fill_n(&layer.rgba[i], 4, uint8_t{0});
    }
    Picture one = Noise(64, 48, 9, false), two = one;
    FillAndDraw(one, colour, layer, c.t, c.clip);
    Fill(two, colour, c.clip);
    DrawLayer(two, layer, c.t, c.clip);
    EXPECT_EQ(one.rgba, two.rgba) << c.what;
  }
}

TEST_P(RasterTest, ANeedleOrSpriteTurnedByNotANumberLeavesOnlyTheFixedArtwork) {
  const Picture layer = Noise(20, 10, 6, true);
  IndexedBitmap mask;
  mask.width = 4, mask.height = 1;
  mask.palette[1] = {1, 1, 1}, mask.palette[2] = {200, 30, 40};
  mask.pixels = {1, 2, 1, 0};
  const Picture before = Noise(30, 20, 7, true);
  Picture canvas = before;
  DrawLayer(canvas, layer, Transform::Turned({15, 10}, {2, 5}, NAN));
  DrawLayer(canvas, layer, Transform::Scale(1e-9));
  EXPECT_EQ(canvas.rgba, before.rgba);
  DrawSprite(canvas, 1, 1, layer, mask, {{3, 4}, {15, 10}, 0, 0, NAN, 1, 1, {}});
  Picture expected = before;
  const uint8_t artwork[4] = {200, 30, 40, 255};
  std::memcpy(expected.At(4, 4), artwork, 4);
  EXPECT_EQ(canvas.rgba, expected.rgba);
}

TEST(RowSpanTest, TheQuickWayFindsEveryRowAsThePlainOne) {
  // Turns at random and at quarter turns (whose span ends fall on whole pixels), scales, and places off and on
  // whole pixels; every row of a canvas larger than the layer's reach.
  std::mt19937 random(12);
  std::uniform_real_distribution<double> unit(0, 1);
  const Picture layer(37, 11);
  std::vector<Transform> transforms;
  for (double degrees : {0.0, 90.0, 180.0, 270.0, 45.0, -30.0, 1e-7, 89.999999})
    transforms.push_back(Transform::Turned({40, 30}, {5, 5}, degrees));
  for (int i = 0; i < 300; ++i) {
    const double scale = 0.3 + 3 * unit(random);
    const Point at{static_cast<int32_t>(random() % 60), static_cast<int32_t>(random() % 60)};
    transforms.push_back(Transform::Scale(scale).Then(Transform::Turned(at, {3, 4}, 360 * unit(random))));
    transforms.push_back(Transform::Scale(scale, 1 / scale).Then(Transform::Placed(at)));
  }
  int rows = 0;
  for (const Transform& t : transforms) {
    const row_span::RowSpans spans(t, layer);
    for (int y = -2; y < 90; ++y) {
      int xs = 0, xe = 0, quick_xs = 0, quick_xe = 0;
      int64_t u = 0, v = 0, quick_u = 0, quick_v = 0;
      const bool plain = row_span::RowSpan(t, layer, y, 0, 90, xs, xe, u, v);
      const bool quick = spans.Find(y, 0, 90, quick_xs, quick_xe, quick_u, quick_v);
      ASSERT_EQ(quick, plain) << "row " << y;
      if (!plain) continue;
      ++rows;
      ASSERT_EQ((std::vector<int64_t>{quick_xs, quick_xe, quick_u, quick_v}), (std::vector<int64_t>{xs, xe, u, v}))
          << "row " << y;
    }
    // Eight rows at a time, side by side where the processor can, and cut short.
    for (bool wide : {false, true}) {
      if (wide && !Runs(RasterPath::kAvx512)) continue;
      for (int y = -2; y < 90; y += 8) {
        const int n = y + 8 <= 90 ? 8 : 90 - y;
        row_span::Span eight[8];
        const unsigned has = spans.FindEight(y, n, 0, 90, eight, wide);
        ASSERT_EQ(has >> n, 0u);
        for (int k = 0; k < n; ++k) {
          int xs = 0, xe = 0;
          int64_t u = 0, v = 0;
          ASSERT_EQ(bool(has >> k & 1), row_span::RowSpan(t, layer, y + k, 0, 90, xs, xe, u, v)) << "row " << y + k;
          if (!(has >> k & 1)) continue;
          ASSERT_EQ((std::vector<int64_t>{eight[k].xs, eight[k].xe, eight[k].u, eight[k].v}),
                    (std::vector<int64_t>{xs, xe, u, v}))
              << "row " << y + k << (wide ? " side by side" : "");
        }
      }
    }
  }
  EXPECT_GT(rows, 10000);
}

INSTANTIATE_TEST_SUITE_P(Paths, RasterTest,
                         ::testing::Values(RasterPath::kAvx512, RasterPath::kAvx2, RasterPath::kSse2,
                                           RasterPath::kPortable),
                         PathName);

// The paths round alike at every step, so they agree to the bit: each one the machine has against the portable
// one, on the cases above and on every gauge as it draws, at its own size and scaled.
class RasterPaths : public ::testing::TestWithParam<RasterPath> {
 protected:
  void SetUp() override {
    if (!Runs(GetParam())) GTEST_SKIP() << "this processor lacks the path";
  }
  UsingPath path{GetParam()};
};

// Noise with wholly transparent stretches, as a ring or a needle has: a disc in the middle, a band along the top and
// every fourth column, each met by samples from its edges inwards.
Picture Holed(int w, int h, unsigned seed) {
  Picture p = Noise(w, h, seed, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = x - w / 2.0, dy = y - h / 2.0;
      if (dx * dx + dy * dy < w * h / 9.0 || y < h / 5 || x % 4 == 1) std::fill_n(p.At(x, y), 4, uint8_t{0});
    }
  return p;
}

// Wide stretches of one colour, as a horizon's sky and ground have: opaque, half transparent and wholly
// transparent quarters, a noisy band across them and a thin line where two colours meet.
Picture Patched(int w, int h, unsigned seed) {
  Picture p = Noise(w, h, seed, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (y >= h / 2 - 3 && y < h / 2 + 2) continue;
      const uint8_t opaque[4] = {30, 140, 220, 255}, half[4] = {60, 20, 10, 128}, line[4] = {250, 250, 250, 255};
      const uint8_t* c = x == w - 3 ? line : y < h / 2 ? opaque : x < w / 2 ? half : nullptr;
      if (c)
        std::memcpy(p.At(x, y), c, 4);
      else
        std::fill_n(p.At(x, y), 4, uint8_t{0});
    }
  return p;
}

TEST_P(RasterPaths, DrawThePixelsThePortableLoopsDraw) {
  auto both = [](const std::function<void(Picture&)>& draw, const Picture& below) {
    Picture fast = below, portable = below;
    draw(fast);
    UsingPath path(RasterPath::kPortable);
    draw(portable);
    return std::pair{fast.rgba, portable.rgba};
  };
  // Each case drawn as it comes, and from a sampling aid, which passes over the transparent stretches unread.
  for (const Picture& layer : {Noise(37, 23, 1, false), Holed(37, 23, 1), Patched(37, 23, 1)}) {
    const SamplingAid aid(layer);
    for (const LayerCase& c : kLayerCases) {
      for (bool opaque_below : {false, true}) {
        const Picture below = Noise(64, 48, 2, opaque_below);
        auto [fast, portable] = both([&](Picture& p) { DrawLayer(p, layer, c.t); }, below);
        EXPECT_TRUE(fast == portable) << c.what << (opaque_below ? ", over opaque" : "");
        Picture aided = below;
        DrawLayer(aided, layer, c.t, WholeOf(aided), &aid);
        EXPECT_TRUE(aided.rgba == portable) << c.what << (opaque_below ? ", over opaque" : "") << ", aided";
      }
    }
  }
  // Sprites also drawn from the mask's runs, clipped too: the runs cut at the clip as the mask's pixels are. A
  // window of long runs of texture as well as the scattered mask.
  IndexedBitmap window = SpriteMask();
  window.width = 58, window.height = 40;
  window.pixels.assign(58 * 40, 1);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 58; ++x)
      if (x < 2 || y < 2 || x >= 56 || y >= 38 || (x < 12 && y < 10)) window.pixels[y * 58 + x] = x < 12 ? 3 : 2;
  for (const IndexedBitmap& mask : {SpriteMask(), window}) {
    const MaskRuns runs(mask);
    for (const Picture& texture : {Noise(64, 64, 3, false), Holed(64, 64, 3), Patched(64, 64, 3)}) {
      const SamplingAid aid(texture);
      for (const SpriteCase& c : kSpriteCases) {
        const Picture below = Noise(70, 50, 5, true);
        auto [fast, portable] =
            both([&](Picture& p) { DrawSprite(p, c.scale, c.scale, texture, mask, c.place); }, below);
        EXPECT_TRUE(fast == portable) << c.what;
        Picture aided = below;
        DrawSprite(aided, c.scale, c.scale, texture, mask, c.place, WholeOf(aided), &aid, &runs);
        EXPECT_TRUE(aided.rgba == portable) << c.what << ", aided";
        for (const Rect& clip : {Rect{0, 0, 40, 50}, Rect{13, 9, 29, 21}}) {
          Picture clipped = below, plain = below;
          DrawSprite(clipped, c.scale, c.scale, texture, mask, c.place, clip, &aid, &runs);
          DrawSprite(plain, c.scale, c.scale, texture, mask, c.place, clip);
          EXPECT_TRUE(clipped.rgba == plain.rgba) << c.what << ", clipped to " << clip.x0 << "," << clip.y0;
        }
      }
    }
  }

  std::stringstream names(GAUGE_MODULE_NAMES);
  for (std::string name; std::getline(names, name, ',');) {
    LoadedGauge gauge(name, false);
    gauge.Installed();
    // A state away from rest: every needle off its stop, the sprites displaced and turned.
    for (auto [id, value] : {std::pair{61, 140.0},
                             {74, 3700.0},
                             {76, 30.12},
                             {78, 8.0},
                             {80, -25.0},
                             {69, 12.7},
                             {70, 546.0},
                             {65, 1881.6},
                             {152, 36000.0},
                             {147, 10240.0},
                             {303, 12.0},
                             {304, 26.0},
                             {305, 12.0},
                             {331, 8000.0},
                             {333, 16383.0}})
      gauge.variables.Set(id, value);
    gauge->Update();
    for (double scale : {1.0, 0.65, 1.7}) {
      for (Lighting light : {Lighting::kDay, Lighting::kNight}) {
        const Picture fast = Compose(*gauge, scale, light);
        // As a painter draws, keeping each sampled picture's aid.
        PictureStore store;
        Picture aided(fast.width, fast.height);
        DrawLayers(aided, GaugeLayers(*gauge, store, scale, scale), WholeOf(aided), light, &store);
        EXPECT_TRUE(aided.rgba == fast.rgba) << name << " at " << scale << ", aided";
        UsingPath path(RasterPath::kPortable);
        EXPECT_TRUE(Compose(*gauge, scale, light).rgba == fast.rgba) << name << " at " << scale;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Simd, RasterPaths,
                         ::testing::Values(RasterPath::kAvx512, RasterPath::kAvx2, RasterPath::kSse2), PathName);

}  // namespace
}  // namespace gaugehost::testing
