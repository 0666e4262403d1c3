// The airspeed indicator's bitmaps: the dial face (200) and the shared tan needle (300). Every mark stands at
// the needle's own angle for its speed, the outer ring on the first turn and the inner arc on the second.
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string_view>

#include "art/painters.h"
#include "gauges/flight/airspeed/airspeed_geometry.h"
#include "gauges/shared/bitmap_geometry_art.h"
#include "gauges/shared/cream_dial_art.h"
#include "gauges/shared/tan_needle_art.h"

namespace {

using gaugeart::Canvas;
using gaugeart::Font;
using gaugeart::kDialCream;
using gaugeart::Point;

constexpr Point kPivot = gaugeart::At(kAirspeedPivot);
constexpr double kRim = 136;  // the disc's radius, where the outer marks begin

// The direction on the dial of a speed's mark, on whichever turn the needle reaches it.
double MarkDegrees(double knots) { return std::fmod(AirspeedAngle(knots), 360.0); }

// Bold figures whose ink is `height` pixels tall, centred on `centre`.
void Numeral(Canvas& canvas, std::string_view text, Point centre, double height) {
  const gaugeart::Extents e = gaugeart::InkExtents(text, 100, Font::kSansBold);
  canvas.Text(text, centre, 100 * height / (e.y1 - e.y0), Font::kSansBold, kDialCream);
}

void PaintOuterScale(Canvas& canvas) {
  const struct {
    double inner, width;
    std::initializer_list<int> knots;
  } marks[] = {
      {118, 5, {60, 80, 100, 120, 140, 160, 200, 240}},                                     // long
      {121.5, 4, {70, 90, 110, 130, 150, 180, 220}},                                        // medium
      {124.5, 3, {50, 75, 85, 95, 105, 115, 125, 135, 145, 155, 170, 190, 210, 230, 250}},  // short
      {129, 3, {40}},                                                                       // shorter
  };
  for (const auto& m : marks) {
    for (int v : m.knots) canvas.Fill(gaugeart::RadialMark(kPivot, MarkDegrees(v), m.inner, kRim, m.width), kDialCream);
  }
  // Tens of knots, just inside their long marks; no "18" and no "22".
  const struct {
    const char* text;
    Point centre;
  } numerals[] = {{"6", {65, 214}}, {"8", {40, 176}},  {"10", {35, 125}},  {"12", {56, 75}},
                  {"14", {96, 43}}, {"16", {154, 36}}, {"20", {232, 105}}, {"24", {212, 208}}};
  for (const auto& n : numerals) Numeral(canvas, n.text, n.centre, 20);
}

// The second turn: an arc of radius 83 from 250 knots clockwise over the bottom and the left to the top of the
// scale, 420 knots, its marks reaching inwards to radius 71.
void PaintInnerScale(Canvas& canvas) {
  constexpr double arc_inner = 81.5, arc_outer = 84.5, mark_width = 3;
  const double overhang = mark_width / 2 / arc_outer * 180 / std::numbers::pi;
  canvas.Fill(gaugeart::ArcBand(kPivot, arc_inner, arc_outer, MarkDegrees(250) - overhang,
                                MarkDegrees(kAirspeedHighest) + overhang),
              kDialCream);
  for (int v : {250, 260, 280, 300, 320, 340, 360, 380, 400, 420}) {
    canvas.Fill(gaugeart::RadialMark(kPivot, MarkDegrees(v), 71, arc_outer, mark_width), kDialCream);
  }
  const struct {
    const char* text;
    Point centre;
  } numerals[] = {{"28", {117, 191}}, {"34", {92, 114}}, {"40", {167, 91}}};
  for (const auto& n : numerals) Numeral(canvas, n.text, n.centre, 18);
}

gaugeart::IndexedImage PaintFace() {
  Canvas canvas(kAirspeedFace.width, kAirspeedFace.height);
  canvas.Fill(gaugeart::Pixels(gaugeart::Whole(kAirspeedFace)), gaugeart::kNearBlack);
  PaintOuterScale(canvas);
  PaintInnerScale(canvas);
  static constexpr gaugeart::BoxedText kLegend[] = {{"KNOTS", {101, 162, 180, 179}}};
  gaugeart::PaintBoxedText(canvas, kLegend);
  return gaugeart::FinishDial(canvas, kPivot, kRim);
}

std::vector<gaugeart::Bitmap> PaintAirspeed() {
  return {{kAirspeedFaceBitmap, PaintFace()}, {kAirspeedNeedleBitmap, gaugeart::PaintTanNeedle()}};
}

}  // namespace

GAUGE_ART("Corvale_Airspeed", PaintAirspeed);
