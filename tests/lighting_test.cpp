// Day and night: at night the panel is dimmed and only the elements marked bright (the lamps) keep their full
// brightness, wherever they stand in the drawing order.
#include <gtest/gtest.h>

#include "frame/gauge_records.h"
#include "host/draw/layers.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

// A picture of one opaque (premultiplied) colour.
Picture Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  Picture p(w, h);
  for (int i = 0; i < w * h; ++i) {
    uint8_t* px = &p.rgba[static_cast<size_t>(i) * 4];
    px[0] = r, px[1] = g, px[2] = b, px[3] = a;
  }
  return p;
}

std::array<uint8_t, 4> Pixel(const Picture& p, int x, int y) {
  const uint8_t* c = p.At(x, y);
  return {c[0], c[1], c[2], c[3]};
}

std::array<uint8_t, 4> Dimmed(std::array<uint8_t, 4> c) {
  Picture p = Solid(1, 1, c[0], c[1], c[2], c[3]);
  DimForNight(p);
  return Pixel(p, 0, 0);
}

TEST(LightingTest, NightDimsEveryColourAndKeepsCoverage) {
  Picture p = Solid(2, 1, 200, 100, 50);
  p.At(1, 0)[0] = 0, p.At(1, 0)[1] = 0, p.At(1, 0)[2] = 0, p.At(1, 0)[3] = 0;  // a transparent pixel stays so
  DimForNight(p);
  const auto c = Pixel(p, 0, 0);
  EXPECT_NEAR(c[0], 200 * 0.30, 1);
  EXPECT_NEAR(c[1], 100 * 0.30, 1);
  EXPECT_NEAR(c[2], 50 * 0.40, 1);
  EXPECT_EQ(c[3], 255);
  EXPECT_EQ(Pixel(p, 1, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

// A dimmed copy dropped with ClearNight takes what was kept of it along: a later copy of another picture may be
// given the dropped one's memory, and must not be drawn from the dropped one's aid or runs.
TEST(LightingTest, WhatIsKeptOfADroppedNightCopyGoesWithIt) {
  PictureStore cache;
  const Picture red = Solid(9, 7, 200, 0, 0), blue = Solid(9, 7, 0, 0, 200);
  IndexedBitmap red_mask{.width = 3, .height = 2, .pixels = std::vector<uint8_t>(6, 5)}, blue_mask = red_mask;
  red_mask.palette[5] = {200, 0, 0}, blue_mask.palette[5] = {0, 0, 200};
  cache.Aid(cache.Night(red)), cache.Runs(cache.NightMask(red_mask));
  cache.ClearNight();
  const Picture& night = cache.Night(blue);
  const IndexedBitmap& night_mask = cache.NightMask(blue_mask);
  const SamplingAid& aid = cache.Aid(night);
  EXPECT_EQ(Pixel(aid.bordered(), SamplingAid::kBorder, SamplingAid::kBorder), Pixel(night, 0, 0));
  const Rgb c = night_mask.palette[5];
  EXPECT_EQ(cache.Runs(night_mask).Artwork(0)[0], c.r | c.g << 8 | c.b << 16 | 255u << 24);
}

TEST(LightingTest, ALampKeepsItsBrightnessAndWhatCoversItIsDimmed) {
  // Layers bottom to top: an unlit face, a lit lamp over its left half, an unlit half-transparent glass over the
  // lamp's right part: the glass dims, and what of the lamp shows through it is not dimmed a second time.
  const Picture face = Solid(4, 1, 100, 100, 100), lamp = Solid(2, 1, 250, 20, 20);
  const Picture glass = Solid(1, 1, 0, 64, 0, 128);
  std::vector<Layer> layers(3);
  layers[0].picture = &face;
  layers[1].picture = &lamp;
  layers[1].bright = true;
  layers[2].picture = &glass;
  layers[2].to_layer = Transform::Placed({1, 0});
  for (Lighting light : {Lighting::kDay, Lighting::kNight}) {
    Picture canvas(4, 1);
    DrawLayers(canvas, layers, light);
    const bool night = light == Lighting::kNight;
    EXPECT_EQ(Pixel(canvas, 0, 0), (std::array<uint8_t, 4>{250, 20, 20, 255})) << night;
    const std::array<uint8_t, 4> grey = {100, 100, 100, 255};
    EXPECT_EQ(Pixel(canvas, 3, 0), night ? Dimmed(grey) : grey);
    // Under the glass: the lamp at half strength, plus the glass's own colour (dimmed at night).
    const auto covered = Pixel(canvas, 1, 0);
    EXPECT_NEAR(covered[0], 125, 1) << night;
    EXPECT_NEAR(covered[1], 10 + (night ? 64 * 0.30 : 64), 1) << night;
  }
}

class NightGaugeTest : public ::testing::TestWithParam<bool> {};

TEST_P(NightGaugeTest, TheUndercarriageFaceDimsAndItsLitLampDoesNot) {
  LoadedGauge gear("Corvale_Gear", GetParam());
  gear.Installed();
  gear.variables.Set(331, 16383);
  gear.variables.Set(333, 16383);
  gear->Update();
  gear->Draw();
  const Picture day = Compose(*gear, 1.0), night = Compose(*gear, 1.0, Lighting::kNight);
  // A lit lamp's pixel (the DOWN lamp: the face's first child) and a pixel of the face away from both lamps.
  const ElementState& lamp = gear->elements().at(1);
  ASSERT_FALSE(lamp.hidden);
  const Point at{lamp.record.position.x + lamp.bitmap().width / 2, lamp.record.position.y + lamp.bitmap().height / 2};
  EXPECT_EQ(Pixel(day, at.x, at.y), Pixel(night, at.x, at.y));
  EXPECT_GT(Pixel(day, at.x, at.y)[0] + Pixel(day, at.x, at.y)[1], 100);  // lit: far from black
  // Everywhere else (the UP lamp is dark), the face as by day, dimmed.
  int dimmed = 0, wrong = 0;
  for (int y = 0; y < day.height; ++y)
    for (int x = 0; x < day.width; ++x) {
      if (x >= lamp.record.position.x && y >= lamp.record.position.y &&
          x < lamp.record.position.x + lamp.bitmap().width && y < lamp.record.position.y + lamp.bitmap().height)
        continue;
      wrong += Pixel(night, x, y) != Dimmed(Pixel(day, x, y));
      dimmed += Pixel(night, x, y) != Pixel(day, x, y);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(dimmed, day.width * day.height / 2);
}

INSTANTIATE_TEST_SUITE_P(Builds, NightGaugeTest, ::testing::Bool(), BuildName);

TEST(NightWindowTest, TheWindowsBackgroundDimsToo) {
  PanelFile f = ParsePanelFile(
      "[Window00]\nsize_mm=300,300\nbackground_color=200,180,160\n"
      "gauge00=Corvale_Gear!Corvale Gear Indicator, 10, 10\n",
      "p.cfg");
  Variables v;
  PanelWindowView view(f, f.windows[0], GAUGE_WIN32_MODULE_DIR, &v);
  view.Update();
  const Picture day = DrawWindow(view), night = DrawWindow(view, Lighting::kNight);
  EXPECT_EQ(Pixel(day, 299, 299), (std::array<uint8_t, 4>{200, 180, 160, 255}));
  EXPECT_EQ(Pixel(night, 299, 299), Dimmed({200, 180, 160, 255}));
}

}  // namespace
}  // namespace gaugehost::testing
