// The oil temperature gauge's bitmaps: the dial face (200) and the shared tan needle (300).
#include <cmath>
#include <numbers>

#include "art/painters.h"
#include "gauges/engine/oil_temp/oil_temp_geometry.h"
#include "gauges/shared/bitmap_geometry_art.h"
#include "gauges/shared/cream_dial_art.h"
#include "gauges/shared/tan_needle_art.h"

namespace {

using gaugeart::kDialCream;

constexpr gaugeart::Point kPivot = gaugeart::At(kOilTempPivot);

gaugeart::IndexedImage PaintFace() {
  gaugeart::Canvas canvas(kOilTempFace.width, kOilTempFace.height);
  canvas.Fill(gaugeart::Pixels(gaugeart::Whole(kOilTempFace)), gaugeart::kNearBlack);

  // The arc runs over the top from the 0 mark to the 100 mark and ends flush with their outer sides; the bottom
  // sector between them stays bare.
  constexpr double arc_inner = 135, arc_outer = 137.5, major_width = 5;
  const double overhang = major_width / 2 / 136 * 180 / std::numbers::pi;
  canvas.Fill(gaugeart::ArcBand(kPivot, arc_inner, arc_outer, OilTempAngle(kOilTempLowest) - overhang,
                                OilTempAngle(kOilTempHighest) + overhang),
              kDialCream);
  // A mark every 5, a major one every 10.
  for (double v = kOilTempLowest; v <= kOilTempHighest; v += 5) {
    const bool major = std::fmod(v - kOilTempLowest, 10) == 0;
    canvas.Fill(gaugeart::RadialMark(kPivot, OilTempAngle(v), major ? 116 : 123, arc_outer, major ? major_width : 3),
                kDialCream);
  }

  static constexpr gaugeart::BoxedText kLegends[] = {
      {"0", {81, 211, 95, 234}},     {"10", {40, 177, 71, 200}},    {"20", {27, 126, 59, 149}},
      {"30", {41, 76, 73, 99}},      {"40", {73, 42, 106, 65}},     {"50", {122, 25, 154, 48}},
      {"60", {168, 42, 200, 65}},    {"70", {201, 75, 233, 98}},    {"80", {216, 126, 248, 149}},
      {"90", {200, 177, 232, 200}},  {"100", {162, 211, 211, 234}}, {"OIL", {111, 82, 167, 107}},
      {"TEMP", {94, 165, 188, 189}},
  };
  gaugeart::PaintBoxedText(canvas, kLegends);

  return gaugeart::FinishDial(canvas, kPivot, 138);  // the disc fills the bitmap; its corners stay transparent
}

std::vector<gaugeart::Bitmap> PaintOilTemp() {
  return {{kOilTempFaceBitmap, PaintFace()}, {kOilTempNeedleBitmap, gaugeart::PaintTanNeedle()}};
}

}  // namespace

GAUGE_ART("Corvale_OilTemp", PaintOilTemp);
