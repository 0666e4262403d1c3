// The fuel gauge's bitmaps: the dial face (200) and the needle (300).
#include <cmath>

#include "art/canvas.h"
#include "art/painters.h"
#include "art/quantise.h"
#include "gauges/engine/fuel/fuel_geometry.h"
#include "gauges/shared/bitmap_geometry_art.h"

namespace {

using gaugeart::Box;
using gaugeart::Canvas;
using gaugeart::Font;
using gaugeart::Point;
using gaugeart::Rgb;

constexpr Rgb kCream{231, 198, 165};
constexpr Rgb kPanel[] = {{36, 36, 53}, {44, 53, 53}, {36, 44, 44}};
constexpr Rgb kPanelRim[] = {{61, 69, 69}, {53, 53, 61}};

constexpr Point kPivot = gaugeart::At(kFuelPivot);

gaugeart::IndexedImage PaintFace() {
  Canvas canvas(kFuelFace.width, kFuelFace.height);
  canvas.Fill(gaugeart::Pixels(gaugeart::Whole(kFuelFace)), gaugeart::kNearBlack);

  // The raised panel: the part of the disc inside a circle below the pivot, with a lighter rim on its arch.
  const Point panel_centre{138, 212};
  canvas.Speckle(gaugeart::Disc(panel_centre, 98), kPanel, 2101);
  canvas.Speckle(gaugeart::ArcBand(panel_centre, 96.5, 98, 0, 360), kPanelRim, 2102);

  // The arc ends flush with the outer sides of the end marks.
  const double overhang = 1.0;
  canvas.Fill(
      gaugeart::ArcBand(kPivot, 142, 146, FuelAngle(kFuelLowest) - overhang, FuelAngle(kFuelHighest) + overhang),
      kCream);
  // A mark every 5 gallons, a long one every 10.
  for (double v = kFuelLowest; v <= kFuelHighest; v += 5) {
    const bool long_mark = std::fmod(v - kFuelLowest, 10) == 0;
    canvas.Fill(gaugeart::RadialMark(kPivot, FuelAngle(v), long_mark ? 128 : 132.5, 146, long_mark ? 5 : 3), kCream);
  }

  const struct {
    const char* text;
    Box box;
  } numerals[] = {
      {"0", {37, 123, 50, 143}},     {"30", {76, 88, 99, 104}},     {"50", {114, 74, 143, 94}},
      {"70", {157, 80, 180, 96}},    {"110", {204, 123, 239, 143}}, {"GALLONS", {81, 149, 195, 166}},
      {"FUEL", {92, 179, 192, 208}},
  };
  for (const auto& n : numerals) canvas.FitText(n.text, n.box, Font::kSansBold, kCream);

  canvas.KeepInside(gaugeart::Disc({137.5, 137.5}, 131.5));
  gaugeart::PaletteRules palette;
  palette.pinned = {gaugeart::kNearBlack, kCream, kPanel[0], kPanel[1], kPanel[2], kPanelRim[0], kPanelRim[1]};
  return gaugeart::Quantise(canvas.Export(), palette);
}

// Drawn pixel by pixel: a bar with dark outline rows and a dark end, then a stepped point ending on the pivot's row.
gaugeart::IndexedImage PaintNeedle() {
  constexpr Rgb kBar{216, 197, 170}, kBarUpper{196, 178, 153}, kBarLower{178, 161, 139};
  constexpr Rgb kOutlineTop{39, 36, 30}, kOutlineBottom{11, 10, 9};
  Canvas canvas(kFuelNeedle.size.width, kFuelNeedle.size.height);
  for (int x = 97; x <= 130; ++x) {
    canvas.SetPixel(x, 3, kOutlineTop);
    canvas.SetPixel(x, 4, x == 97 ? kOutlineTop : kBarUpper);
    for (int y = 5; y <= 15; ++y) canvas.SetPixel(x, y, x == 97 ? kOutlineTop : kBar);
    canvas.SetPixel(x, 16, x == 97 ? kOutlineTop : kBarLower);
    canvas.SetPixel(x, 17, kOutlineBottom);
  }
  // Rows of the point column by column, narrowing by one row at each end until the single pixel at the tip.
  const struct {
    int last_x, top, bottom;
  } point[] = {{133, 4, 15}, {135, 5, 14}, {138, 6, 13}, {140, 7, 12}, {144, 8, 11}, {145, 10, 10}};
  int x = 131;
  for (const auto& span : point) {
    for (; x <= span.last_x; ++x) {
      for (int y = span.top; y <= span.bottom; ++y) {
        const bool edge = span.top < span.bottom && (y == span.top || y == span.bottom);
        canvas.SetPixel(x, y, !edge ? kBar : y == span.top ? kBarUpper : kBarLower);
      }
    }
  }
  return gaugeart::Quantise(canvas.Export());
}

std::vector<gaugeart::Bitmap> PaintFuel() {
  return {{kFuelFaceBitmap, PaintFace()}, {kFuelNeedleBitmap, PaintNeedle()}};
}

}  // namespace

GAUGE_ART("Halvirk_Fuel", PaintFuel);
