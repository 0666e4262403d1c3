// The attitude indicator's bitmaps: the plain face (200), the horizon bar texture (300) and its disc mask (303),
// the bank ring texture (400) and its mask (403), which carries the fixed aircraft symbol and bank pointer.
#include <cmath>
#include <numbers>

#include "art/canvas.h"
#include "art/painters.h"
#include "art/quantise.h"
#include "gauges/flight/attitude/attitude_geometry.h"
#include "gauges/shared/bitmap_geometry_art.h"

namespace {

using gaugeart::Box;
using gaugeart::Canvas;
using gaugeart::Facing;
using gaugeart::Font;
using gaugeart::Point;
using gaugeart::Rgb;

constexpr Rgb kCream{220, 199, 166};
constexpr Rgb kBarCream{231, 198, 165};
constexpr Rgb kField{27, 27, 27};
constexpr Rgb kPost{31, 30, 33};
constexpr Rgb kOutline{18, 17, 19};
constexpr Rgb kWindow{1, 1, 1};  // a mask's see-through colour

// The host pins the ring texture's centre point, the corner between its four middle pixels, on the rotation centre.
constexpr Point kRingCentre{kBankRingTexture.width / 2.0 - 0.5, kBankRingTexture.height / 2.0 - 0.5};

// The dial centre in the pixels of a mask placed at `position`.
constexpr Point DialCentreInMask(PixelPoint position) {
  return gaugeart::At({kAttitudeDialCentre.x - position.x, kAttitudeDialCentre.y - position.y});
}

gaugeart::IndexedImage OnlyPinned(const Canvas& canvas, std::vector<Rgb> colours) {
  gaugeart::PaletteRules palette;
  palette.pinned = std::move(colours);
  palette.only_pinned = true;
  return gaugeart::Quantise(canvas.Export(), palette);
}

// Every pixel whose centre lies within `radius` of `centre`.
void FillDiscPixels(Canvas& canvas, Point centre, double radius, Rgb colour) {
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      if (std::hypot(x - centre.x, y - centre.y) <= radius) canvas.SetPixel(x, y, colour);
    }
  }
}

// The face: a plain near-black disc over x and y 29 to 284.
gaugeart::IndexedImage PaintFace() {
  Canvas canvas(kAttitudeFace.width, kAttitudeFace.height);
  FillDiscPixels(canvas, {156.5, 156.5}, 127.99, gaugeart::kNearBlack);
  return OnlyPinned(canvas, {gaugeart::kNearBlack});
}

// The horizon: a grey field with one cream row across the middle, drawn stretched to 512 by 1024 on the dial.
gaugeart::IndexedImage PaintHorizon() {
  Canvas canvas(kHorizonBarTexture.width, kHorizonBarTexture.height);
  canvas.Fill(gaugeart::Pixels(gaugeart::Whole(kHorizonBarTexture)), kField);
  canvas.Fill(gaugeart::Pixels({80, 128, 175, 128}), kBarCream);
  canvas.Fill(gaugeart::Pixels({0, 255, 255, 255}), gaugeart::kNearBlack);
  // No pixel is pure black, so the whole texture is drawn; entry 0 is white and taken by no pixel.
  gaugeart::PaletteRules palette;
  palette.black_index = 212;
  palette.reserved = {{0, gaugeart::kWhite}};
  palette.pinned = {kField, kBarCream, gaugeart::kNearBlack};
  return gaugeart::Quantise(canvas.Export(), palette);
}

// The horizon's window: a disc of radius 103 about the dial centre, mask pixel (103, 103).
gaugeart::IndexedImage PaintHorizonMask() {
  Canvas canvas(kHorizonBarWindow.width, kHorizonBarWindow.height);
  FillDiscPixels(canvas, DialCentreInMask(kHorizonBarWindowPosition), 103, kWindow);
  return OnlyPinned(canvas, {kWindow});
}

// The bank ring: a near-black band from radius 103 outwards, with a dot at the bottom, "3" and "6" either side
// and bars at 90 degrees. Angles from straight down, clockwise on the dial at 90 + degrees.
gaugeart::IndexedImage PaintRing() {
  Canvas canvas(kBankRingTexture.width, kBankRingTexture.height);
  canvas.Fill(gaugeart::ArcBand(kRingCentre, 103, 200, 0, 360), gaugeart::kNearBlack);
  canvas.Fill(gaugeart::Disc(gaugeart::OnCircle(kRingCentre, 110, 90), 7.5), kCream);
  const gaugeart::Extents three = gaugeart::InkExtents("3", 100, Font::kSansBold);
  const double size = 100 * 16 / (three.y1 - three.y0);
  for (double side : {-1.0, 1.0}) {
    canvas.TextOnCircle("3", kRingCentre, 114, 90 - side * 30, size, Font::kSansBold, kCream, Facing::kTopInward);
    canvas.TextOnCircle("6", kRingCentre, 114, 90 - side * 60, size, Font::kSansBold, kCream, Facing::kTopInward);
  }
  canvas.Fill(gaugeart::Pixels({5, 126, 24, 130}), kCream);
  canvas.Fill(gaugeart::Pixels({231, 126, 250, 130}), kCream);
  gaugeart::PaletteRules palette;
  palette.pinned = {gaugeart::kNearBlack, kCream};
  return gaugeart::Quantise(canvas.Export(), palette);
}

// The ring's window and the instrument's fixed parts: the post from the top, the aircraft symbol on the centre and
// the bank pointer at the bottom, in the mask's own pixels (the dial centre is mask pixel (128, 128)).
gaugeart::IndexedImage PaintRingMask() {
  Canvas canvas(kBankRingWindow.width, kBankRingWindow.height);
  FillDiscPixels(canvas, DialCentreInMask(kBankRingWindowPosition), 128, kWindow);

  // The post, 23 pixels wide (x 117 to 139), widening over its top 24 rows to 41 at the top edge (x 107 to 147).
  for (int y = 0; y <= 124; ++y) {
    const double flare = y < 24 ? (24 - y) / 24.0 : 0;
    canvas.Fill(gaugeart::Pixels({117 - static_cast<int>(std::lround(10 * flare)), y,
                                  139 + static_cast<int>(std::lround(8 * flare)), y}),
                kPost);
  }

  // The aircraft symbol: each wing in three steps thinning outwards, and a small circle on the centre; cream with a
  // dark outline one pixel wide.
  const Box wings[] = {{71, 124, 117, 126},  {139, 124, 185, 126}, {86, 127, 117, 128},
                       {139, 127, 170, 128}, {101, 129, 117, 130}, {139, 129, 154, 130}};
  bool symbol[256][256] = {};
  for (const Box& w : wings) {
    for (int y = w.y0; y <= w.y1; ++y) {
      for (int x = w.x0; x <= w.x1; ++x) symbol[y][x] = true;
    }
  }
  for (int y = 124; y <= 130; ++y) {
    for (int x = 125; x <= 131; ++x) {
      if (std::hypot(x - 128, y - 127) <= 3.6) symbol[y][x] = true;
    }
  }
  // The outline rings the cream outside, where it does not lie on the post.
  for (int y = 1; y < 255; ++y) {
    for (int x = 1; x < 255; ++x) {
      if (symbol[y][x]) {
        canvas.SetPixel(x, y, kCream);
        continue;
      }
      bool beside = false;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) beside |= symbol[y + dy][x + dx];
      }
      const bool on_post = y <= 124 && x >= 117 && x <= 139;
      if (beside && !on_post) canvas.SetPixel(x, y, kOutline);
    }
  }

  // The bank pointer: a wedge pointing down, 17 pixels wide at row 200 narrowing in steps to 7 on rows 222 to 229.
  const struct {
    int from, to, half;
  } steps[] = {{200, 205, 8}, {206, 210, 7}, {211, 215, 6}, {216, 218, 5}, {219, 221, 4}, {222, 229, 3}};
  for (const auto& s : steps) canvas.Fill(gaugeart::Pixels({128 - s.half, s.from, 128 + s.half, s.to}), kCream);

  return OnlyPinned(canvas, {kWindow, kPost, kCream, kOutline});
}

std::vector<gaugeart::Bitmap> PaintAttitude() {
  return {{kAttitudeFaceBitmap, PaintFace()},
          {kHorizonBarBitmap, PaintHorizon()},
          {kHorizonBarMaskBitmap, PaintHorizonMask()},
          {kBankRingBitmap, PaintRing()},
          {kBankRingMaskBitmap, PaintRingMask()}};
}

}  // namespace

GAUGE_ART("Corvale_Attitude", PaintAttitude);
