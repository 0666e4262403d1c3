// The undercarriage indicator's bitmaps: the lamp panel (100) and the two lit lamps, DOWN (300) and UP (400).
#include "art/canvas.h"
#include "art/painters.h"
#include "art/quantise.h"
#include "gauges/engine/gear/gear_geometry.h"
#include "gauges/shared/bitmap_geometry_art.h"

namespace {

using gaugeart::Box;
using gaugeart::Canvas;
using gaugeart::Font;
using gaugeart::Rgb;

constexpr Rgb kShadow = gaugeart::kNearBlack;
constexpr Rgb kBevel{176, 176, 180};
constexpr Rgb kLettering = gaugeart::kWhite;

// The letters of each lamp, in lamp pixels; placed at the lamp's position they fall on the panel's own letters.
constexpr Box kUpLetters{17, 7, 34, 16};
constexpr Box kDownLetters{4, 6, 48, 16};

Box Shifted(Box b, int dx, int dy) { return {b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy}; }
Box Shifted(Box b, PixelPoint by) { return Shifted(b, by.x, by.y); }

// One colour per pixel of the box from a weighted choice: the colours are listed as often as they should appear.
void Mottle(Canvas& canvas, Box box, std::initializer_list<Rgb> colours, uint64_t seed) {
  const std::vector<Rgb> list(colours);
  canvas.Speckle(gaugeart::Pixels(box), list, seed);
}

// A few single pixels of `colour` scattered over the box.
void Sprinkle(Canvas& canvas, Box box, Rgb colour, int count, uint64_t seed) {
  gaugeart::Random random(seed);
  for (int i = 0; i < count; ++i) {
    const int x = box.x0 + static_cast<int>(random.Below(static_cast<uint32_t>(box.x1 - box.x0 + 1)));
    const int y = box.y0 + static_cast<int>(random.Below(static_cast<uint32_t>(box.y1 - box.y0 + 1)));
    canvas.SetPixel(x, y, colour);
  }
}

gaugeart::IndexedImage PaintPanel() {
  Canvas canvas(kGearPanel.width, kGearPanel.height);
  // The panel, x 5 to 72 and y 9 to 89, with each corner cut by three one-pixel steps.
  constexpr Rgb kSlate[] = {{27, 27, 36}, {36, 36, 44}, {36, 36, 44}, {44, 44, 53},
                            {44, 44, 53}, {53, 53, 61}, {61, 69, 69}, {70, 78, 78}};
  constexpr Rgb kSlateLight[] = {{53, 53, 61}, {61, 69, 69}, {70, 78, 78}};
  for (int y = 9; y <= 89; ++y) {
    const int step = y <= 11 ? 12 - y : y >= 87 ? y - 86 : 0;
    canvas.Speckle(gaugeart::Pixels({5 + step, y, 72 - step, y}), kSlate, 1001 + y);
    canvas.Speckle(gaugeart::Pixels({69, y, 72 - step, y}), kSlateLight, 1201 + y);  // lighter right edge
  }

  // Upper window: an unlit red lamp, shadowed along its top and right edges, bevelled along its left and bottom.
  canvas.Fill(gaugeart::Pixels({11, 17, 66, 17}), kShadow);
  canvas.Fill(gaugeart::Pixels({66, 17, 66, 43}), kShadow);
  canvas.Fill(gaugeart::Pixels({11, 18, 12, 43}), kBevel);
  canvas.Fill(gaugeart::Pixels({11, 43, 65, 43}), kBevel);
  Mottle(canvas, {13, 18, 65, 42}, {{123, 96, 90}, {104, 87, 79}}, 1301);
  Sprinkle(canvas, {13, 18, 65, 42}, {222, 38, 38}, 40, 1302);
  canvas.FitText("UP", Shifted(kUpLetters, kUpLampPosition), Font::kSansBold, kLettering);

  // Lower window: an unlit green lamp, with a two-pixel shadow on top.
  canvas.Fill(gaugeart::Pixels({11, 54, 66, 55}), kShadow);
  canvas.Fill(gaugeart::Pixels({66, 54, 66, 80}), kShadow);
  canvas.Fill(gaugeart::Pixels({12, 56, 12, 79}), {20, 30, 28});
  canvas.Fill(gaugeart::Pixels({11, 56, 11, 80}), kBevel);
  canvas.Fill(gaugeart::Pixels({11, 80, 65, 80}), kBevel);
  Mottle(canvas, {13, 56, 65, 79}, {{17, 44, 37}, {21, 45, 41}, {27, 47, 45}}, 1401);
  // Within a pixel of the lit lamp's letters, which fall on (17,62)-(61,72).
  canvas.FitText("DOWN", {17, 63, 60, 72}, Font::kSansBold, kLettering);

  // The knob between the windows, lit from the upper right.
  canvas.Fill(gaugeart::Disc({38, 48}, 4.9), {22, 22, 27});
  canvas.Fill(gaugeart::Disc({38, 48}, 3.6), {14, 14, 18});
  canvas.Fill(gaugeart::Disc({40, 46}, 1.4), {200, 200, 204});

  canvas.FitText("CHASSIS", {20, 82, 57, 87}, Font::kSansBold, {236, 236, 236});
  return gaugeart::Quantise(canvas.Export());
}

// A lit lamp is opaque over its whole rectangle: it carries no pure black, so the host draws all of it.
gaugeart::IndexedImage PaintUpLamp() {
  Canvas canvas(kGearLamp.width, kGearLamp.height);
  const Box lamp = gaugeart::Whole(kGearLamp);
  Mottle(canvas, lamp, {{218, 43, 43}, {218, 43, 43}, {218, 43, 43}, {218, 43, 43}, {214, 46, 45}}, 4001);
  Sprinkle(canvas, lamp, {176, 30, 30}, 14, 4002);
  // A softer glow around the letters: the letters spread by a pixel every way under the letters themselves.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx != 0 || dy != 0) canvas.FitText("UP", Shifted(kUpLetters, dx, dy), Font::kSansBold, {208, 79, 75});
  canvas.FitText("UP", kUpLetters, Font::kSansBold, {250, 250, 246});
  canvas.PushClip(gaugeart::Pixels({0, 12, 51, 22}));  // warmer lower half
  canvas.FitText("UP", kUpLetters, Font::kSansBold, {253, 245, 213});
  canvas.PopClip();
  return gaugeart::Quantise(canvas.Export());
}

gaugeart::IndexedImage PaintDownLamp() {
  Canvas canvas(kGearLamp.width, kGearLamp.height);
  Mottle(canvas, gaugeart::Whole(kGearLamp),
         {{2, 190, 2}, {8, 189, 9}, {4, 192, 4}, {2, 190, 2}, {8, 189, 9}, {4, 192, 4}, {6, 172, 8}, {10, 160, 12}},
         3001);
  // Thinner letters than the panel's: the lit field dominates the lamp.
  canvas.FitText("DOWN", kDownLetters, Font::kSans, kLettering);
  return gaugeart::Quantise(canvas.Export());
}

std::vector<gaugeart::Bitmap> PaintGear() {
  return {{kGearPanelBitmap, PaintPanel()}, {kDownLampBitmap, PaintDownLamp()}, {kUpLampBitmap, PaintUpLamp()}};
}

}  // namespace

GAUGE_ART("Corvale_Gear", PaintGear);
