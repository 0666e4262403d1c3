// The vertical speed indicator's bitmaps: the dial face (200) and the needle (300).
#include <array>
#include <cmath>

#include "art/canvas.h"
#include "art/painters.h"
#include "art/quantise.h"
#include "gauges/flight/vsi/vsi_geometry.h"
#include "gauges/shared/bitmap_geometry_art.h"

namespace {

using gaugeart::Box;
using gaugeart::Canvas;
using gaugeart::Font;
using gaugeart::Point;
using gaugeart::Rgb;

constexpr Rgb kMarking{185, 185, 185};
constexpr Point kPivot = gaugeart::At(kVerticalSpeedPivot);
constexpr double kRim = 136;
// The directions of the needle's table points, descent 4000 to climb 4000: about 37.5 degrees per thousand feet
// per minute, zero at 9 o'clock, climb clockwise.
const auto kThousands = [] {
  std::array<double, kVerticalSpeedScale.size()> degrees{};
  for (size_t i = 0; i < degrees.size(); ++i) {
    const PixelPoint p = kVerticalSpeedScale[i].point;
    const double d = std::atan2(p.y - kPivot.y, p.x - kPivot.x) * 180 / M_PI;
    degrees[i] = d < 0 ? d + 360 : d;
  }
  return degrees;
}();

gaugeart::IndexedImage PaintFace() {
  Canvas canvas(kVerticalSpeedFace.width, kVerticalSpeedFace.height);
  canvas.Fill(gaugeart::Disc(kPivot, kRim), gaugeart::kNearBlack);

  // One mark every 200 feet per minute from descent 4000 to climb 4000; the 3 o'clock sector between the ends
  // stays empty. The long marks, at each thousand, stand on the table points' directions and the short ones
  // evenly between them, where the needle points for their speeds.
  constexpr int kLast = kVerticalSpeedScale.size() - 1;
  for (int k = 0; k <= kLast * 5; ++k) {
    const int thousand = k / 5, fifth = k % 5;
    const double from = kThousands[thousand], to = thousand < kLast ? kThousands[thousand + 1] : from;
    const double degrees = from + (to - from) * fifth / 5;
    const bool long_mark = fifth == 0;
    canvas.Fill(gaugeart::RadialMark(kPivot, degrees, long_mark ? 117.5 : 125, kRim + 2, long_mark ? 5 : 4), kMarking);
  }

  // Thin upright digits in thousands, just inside the long marks, without a sign.
  constexpr double kDigitHeight = 25, kDigitRadius = 102;
  const gaugeart::Extents zero = gaugeart::InkExtents("0", 100, Font::kSans);
  const double size = kDigitHeight / (zero.y1 - zero.y0) * 100;
  for (size_t i = 0; i < kVerticalSpeedScale.size(); ++i) {
    const int thousands = static_cast<int>(std::abs(kVerticalSpeedScale[i].value) / 1000);
    const char digit[2] = {static_cast<char>('0' + thousands), 0};
    canvas.Text(digit, gaugeart::OnCircle(kPivot, kDigitRadius, kThousands[i]), size, Font::kSans, kMarking);
  }

  const struct {
    const char* text;
    Box box;
  } legends[] = {
      {"CLIMB", {92, 79, 174, 98}},
      {"THOUSAND", {82, 104, 187, 117}},
      {"FEET / MINUTE", {68, 155, 201, 168}},
      {"DESCENT", {74, 171, 199, 190}},
  };
  for (const auto& l : legends) canvas.FitText(l.text, l.box, Font::kSansBold, kMarking);

  canvas.KeepInside(gaugeart::Disc(kPivot, kRim));
  gaugeart::PaletteRules palette;
  palette.pinned = {gaugeart::kNearBlack, kMarking};
  return gaugeart::Quantise(canvas.Export(), palette);
}

// Pointing right from its pivot (10,10): a dark hub and bar, then the light pointer tapering to x 134.
gaugeart::IndexedImage PaintNeedle() {
  constexpr Rgb kHub{58, 58, 58}, kSpot{23, 23, 23}, kEdge{40, 40, 40}, kPointer = kMarking;
  Canvas canvas(kVerticalSpeedNeedle.size.width, kVerticalSpeedNeedle.size.height);
  canvas.Fill(gaugeart::Disc({9.6, 10}, 10.3), kHub);  // x 0 to 19, full height
  canvas.Fill(gaugeart::Pixels({10, 4, 29, 16}), kHub);
  canvas.Fill(gaugeart::Disc(gaugeart::At(kVerticalSpeedNeedle.pivot), 3.5), kSpot);
  // The pointer, rows 4 to 16, over a one-pixel dark edge on rows 3 and 17; its point covers rows 9 and 10.
  canvas.Fill(gaugeart::Polygon({{29.5, 2.5}, {117.5, 2.5}, {134.5, 8.2}, {134.5, 10.8}, {117.5, 17.5}, {29.5, 17.5}}),
              kEdge);
  canvas.Fill(gaugeart::Polygon({{29.5, 3.5}, {117.5, 3.5}, {134.5, 8.6}, {134.5, 10.4}, {117.5, 16.5}, {29.5, 16.5}}),
              kPointer);
  gaugeart::PaletteRules palette;
  palette.pinned = {kHub, kSpot, kPointer};
  return gaugeart::Quantise(canvas.Export(), palette);
}

std::vector<gaugeart::Bitmap> PaintVerticalSpeed() {
  return {{kVerticalSpeedFaceBitmap, PaintFace()}, {kVerticalSpeedNeedleBitmap, PaintNeedle()}};
}

}  // namespace

GAUGE_ART("Halvirk_VSI", PaintVerticalSpeed);
