// The boost gauge's bitmaps: the dial face (200) and the shared tan needle (300).
#include <cmath>
#include <numbers>

#include "art/painters.h"
#include "gauges/engine/boost/boost_geometry.h"
#include "gauges/shared/bitmap_geometry_art.h"
#include "gauges/shared/cream_dial_art.h"
#include "gauges/shared/tan_needle_art.h"

namespace {

using gaugeart::kDialCream;

constexpr gaugeart::Point kPivot = gaugeart::At(kBoostPivot);

double HalfWidthDegrees(double width, double radius) { return width / 2 / radius * 180 / std::numbers::pi; }

gaugeart::IndexedImage PaintFace() {
  gaugeart::Canvas canvas(kBoostFace.width, kBoostFace.height);
  canvas.Fill(gaugeart::Pixels(gaugeart::Whole(kBoostFace)), gaugeart::kNearBlack);

  // The arc runs 310 degrees clockwise from -6 to 25, flush with the outer sides of its two end marks (a major
  // mark at -6, a minor one at 25); the sector between 25 and -6 on the left stays bare.
  constexpr double arc_inner = 131, arc_outer = 134, major_width = 5, minor_width = 3;
  canvas.Fill(gaugeart::ArcBand(kPivot, arc_inner, arc_outer,
                                BoostAngle(kBoostLowest) - HalfWidthDegrees(major_width, arc_outer),
                                BoostAngle(kBoostHighest) + HalfWidthDegrees(minor_width, arc_outer)),
              kDialCream);
  // A mark at every whole reading. Major marks at the even readings stand out past the arc; minor ones at the odd
  // readings end on its rim.
  for (double v = kBoostLowest; v <= kBoostHighest; ++v) {
    const bool major = std::fmod(v, 2) == 0;
    canvas.Fill(gaugeart::RadialMark(kPivot, BoostAngle(v), major ? 116 : 121, major ? 136 : arc_outer,
                                     major ? major_width : minor_width),
                kDialCream);
  }

  // Every fourth reading; -4 is painted without its sign, left of the "0".
  static constexpr gaugeart::BoxedText kLegends[] = {
      {"4", {64, 47, 83, 75}},     {"0", {128, 28, 146, 57}},    {"4", {186, 47, 205, 75}},
      {"8", {225, 107, 243, 136}}, {"12", {191, 168, 230, 196}}, {"16", {153, 210, 192, 239}},
      {"20", {85, 210, 126, 239}}, {"24", {46, 170, 88, 198}},   {"BOOST", {86, 84, 196, 107}},
  };
  gaugeart::PaintBoxedText(canvas, kLegends);

  // A disc of radius 136 spanning x and y 2 to 273, half a pixel up and left of the pivot.
  return gaugeart::FinishDial(canvas, {137.5, 137.5}, 136);
}

std::vector<gaugeart::Bitmap> PaintBoost() {
  return {{kBoostFaceBitmap, PaintFace()}, {kBoostNeedleBitmap, gaugeart::PaintTanNeedle()}};
}

}  // namespace

GAUGE_ART("Corvale_Boost", PaintBoost);
