// The altimeter's bitmaps: the dial face (200), the three hands (300, 400, 500), the pressure setting card (600)
// and the card's window mask (603).
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "art/canvas.h"
#include "art/painters.h"
#include "art/quantise.h"
#include "gauges/flight/altimeter/altimeter_geometry.h"
#include "gauges/shared/bitmap_geometry_art.h"

namespace {

using gaugeart::Box;
using gaugeart::Canvas;
using gaugeart::Facing;
using gaugeart::Font;
using gaugeart::Point;
using gaugeart::Rgb;

constexpr Rgb kCream{222, 198, 165};
constexpr Rgb kCardCream{221, 197, 164};
constexpr Rgb kWindow{1, 1, 1};  // a mask's see-through colour

constexpr Point kPivot = gaugeart::At(kAltimeterPivot);  // a pixel centre of the face
// The host pins the card's centre point, the corner between its four middle pixels, on the rotation centre.
constexpr Point kCardCentre{kPressureCardTexture.width / 2.0 - 0.5, kPressureCardTexture.height / 2.0 - 0.5};
// The pivot in the mask's pixels.
constexpr Point kWindowPivot{kPivot.x - kPressureCardWindowPosition.x, kPivot.y - kPressureCardWindowPosition.y};

double Radians(double degrees) { return degrees * std::numbers::pi / 180; }

// Text bent along a circle glyph by glyph, each glyph upright to the circle: the middle of the ink height lies on
// `radius`, the ink is `height` pixels high and `length` pixels long along the circle (the font's own spacing,
// squeezed or stretched to that length), centred on the direction `degrees`.
struct Bent {
  double radius, degrees, height, length;
};

struct GlyphPlace {
  std::string glyph;
  double along;   // centre of the glyph's ink along the circle from the middle of the text, pixels
  double across;  // centre of the glyph's ink below the middle of the text's ink height, pixels
  double width, height;
};

std::vector<GlyphPlace> LayOut(std::string_view text, double height, double length, Font font, double* size,
                               double* squeeze) {
  constexpr double kMeasure = 100;
  const gaugeart::Extents all = gaugeart::InkExtents(text, kMeasure, font);
  const double k = height / (all.y1 - all.y0);
  *size = kMeasure * k;
  *squeeze = length / ((all.x1 - all.x0) * k);
  std::vector<GlyphPlace> places;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string glyph(text.substr(i, 1));
    const gaugeart::Extents g = gaugeart::InkExtents(glyph, kMeasure, font);
    // In these texts each glyph's right ink edge is the rightmost of the text so far.
    const double right = gaugeart::InkExtents(text.substr(0, i + 1), kMeasure, font).x1;
    const double centre = right - (g.x1 - g.x0) / 2;
    places.push_back({glyph, (centre - (all.x0 + all.x1) / 2) * k * *squeeze,
                      ((g.y0 + g.y1) / 2 - (all.y0 + all.y1) / 2) * k, (g.x1 - g.x0) * k * *squeeze,
                      (g.y1 - g.y0) * k});
  }
  return places;
}

// Where a glyph's ink centre lies and which way it stands: top outward reads clockwise, top inward anticlockwise.
void GlyphFrame(const GlyphPlace& p, Point centre, const Bent& b, Facing facing, Point* at, double* turn) {
  const double sense = facing == Facing::kTopOutward ? 1 : -1;
  const double degrees = b.degrees + sense * p.along / b.radius * 180 / std::numbers::pi;
  *at = gaugeart::OnCircle(centre, b.radius - sense * p.across, degrees);
  *turn = degrees + sense * 90;
}

void BentText(Canvas& canvas, std::string_view text, Point centre, const Bent& b, Font font, Rgb colour,
              Facing facing) {
  double size = 0, squeeze = 0;
  for (const GlyphPlace& p : LayOut(text, b.height, b.length, font, &size, &squeeze)) {
    Point at;
    double turn = 0;
    GlyphFrame(p, centre, b, facing, &at, &turn);
    cairo_t* cr = canvas.context();
    cairo_save(cr);
    cairo_translate(cr, at.x, at.y);
    cairo_rotate(cr, Radians(turn));
    cairo_scale(cr, squeeze, 1);
    canvas.Text(p.glyph, {0, 0}, size, font, colour);
    cairo_restore(cr);
  }
}

// The pixel box (edges, not centres) that the glyphs' ink boxes of a bent text cover.
std::array<double, 4> BentInkEdges(std::string_view text, Point centre, const Bent& b, Font font, Facing facing) {
  double size = 0, squeeze = 0;
  std::array<double, 4> e{1e9, 1e9, -1e9, -1e9};
  for (const GlyphPlace& p : LayOut(text, b.height, b.length, font, &size, &squeeze)) {
    Point at;
    double turn = 0;
    GlyphFrame(p, centre, b, facing, &at, &turn);
    const double c = std::cos(Radians(turn)), s = std::sin(Radians(turn));
    for (double u : {-p.width / 2, p.width / 2}) {
      for (double v : {-p.height / 2, p.height / 2}) {
        const double x = at.x + c * u - s * v, y = at.y + s * u + c * v;
        e = {std::min(e[0], x), std::min(e[1], y), std::max(e[2], x), std::max(e[3], y)};
      }
    }
  }
  return {e[0] + 0.5, e[1] + 0.5, e[2] + 0.5, e[3] + 0.5};  // pixel centres are integers; edges lie between
}

// The bending that brings a text of `height` pixels closest to covering the inclusive pixel box: radius,
// direction and length by Gauss-Newton least squares on the four edges, from the box's own middle.
Bent FitBent(std::string_view text, Point centre, Box box, double height, Font font, Facing facing) {
  const std::array<double, 4> target{double(box.x0), double(box.y0), box.x1 + 1.0, box.y1 + 1.0};
  const double mx = (box.x0 + box.x1) / 2.0 - centre.x, my = (box.y0 + box.y1) / 2.0 - centre.y;
  std::array<double, 3> p{std::hypot(mx, my), std::atan2(my, mx) * 180 / std::numbers::pi, box.x1 - box.x0 + 1.0};
  const auto residual = [&](const std::array<double, 3>& q) {
    const std::array<double, 4> e = BentInkEdges(text, centre, {q[0], q[1], height, q[2]}, font, facing);
    return std::array<double, 4>{e[0] - target[0], e[1] - target[1], e[2] - target[2], e[3] - target[3]};
  };
  for (int round = 0; round < 20; ++round) {
    const std::array<double, 4> r = residual(p);
    double j[4][3];
    for (int col = 0; col < 3; ++col) {
      std::array<double, 3> q = p;
      q[col] += 1e-4;
      const std::array<double, 4> rq = residual(q);
      for (int row = 0; row < 4; ++row) j[row][col] = (rq[row] - r[row]) / 1e-4;
    }
    // Normal equations (J'J) step = -J'r, solved by Cramer's rule.
    double a[3][3] = {}, b[3] = {};
    for (int i = 0; i < 3; ++i) {
      for (int row = 0; row < 4; ++row) b[i] -= j[row][i] * r[row];
      for (int k = 0; k < 3; ++k) {
        for (int row = 0; row < 4; ++row) a[i][k] += j[row][i] * j[row][k];
      }
    }
    const auto det = [](const double m[3][3]) {
      return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
             m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    for (int col = 0; col < 3; ++col) {
      double m[3][3];
      for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) m[i][k] = k == col ? b[i] : a[i][k];
      }
      p[col] += det(m) / d;
    }
  }
  return {p[0], p[1], height, p[2]};
}

// Dial face: 50 marks, the numerals but "5", three rows of bent legends and "ALT".
gaugeart::IndexedImage PaintFace() {
  Canvas canvas(kAltimeterFace.width, kAltimeterFace.height);
  // The disc's extent on the face: x 32 to 277, y 30 to 275.
  const gaugeart::Shape disc = gaugeart::Disc({154.5, 152.5}, 123);
  canvas.Fill(disc, gaugeart::kNearBlack);

  // One mark every 20 feet of the long hand from 12 o'clock, a long one every 100.
  for (int k = 0; k < 50; ++k) {
    const bool long_mark = k % 5 == 0;
    const double degrees = HandAngle(kHundredsHandDegreesPerFoot, 20.0 * k);
    canvas.Fill(gaugeart::RadialMark(kPivot, degrees, long_mark ? 103 : 110, 120, long_mark ? 5 : 3), kCream);
  }

  // Digit centres as they stand inside their long marks; the place of "5" is the pressure window's.
  const struct {
    const char* digit;
    Point centre;
  } numerals[] = {{"0", {154, 65}},     {"1", {209.5, 77}},    {"2", {240, 125.5}},
                  {"3", {237, 182.5}},  {"4", {207.5, 222.5}}, {"6", {101, 226}},
                  {"7", {63.5, 182.5}}, {"8", {67, 126}},      {"9", {103, 79.5}}};
  const gaugeart::Extents zero = gaugeart::InkExtents("0", 100, Font::kSansBold);
  const double digit_size = 100 * 25 / (zero.y1 - zero.y0);
  for (const auto& n : numerals) canvas.Text(n.digit, n.centre, digit_size, Font::kSansBold, kCream);

  const struct {
    const char* text;
    Box box;
  } legends[] = {
      {"100", {113, 50, 132, 67}},   {"FEET", {172, 50, 204, 67}},    {"1000", {116, 83, 142, 100}},
      {"FEET", {168, 83, 200, 100}}, {"10000", {111, 106, 144, 123}}, {"FEET", {168, 106, 200, 123}},
  };
  for (const auto& l : legends) {
    const Bent bent = FitBent(l.text, kPivot, l.box, 10, Font::kSans, Facing::kTopOutward);
    BentText(canvas, l.text, kPivot, bent, Font::kSans, kCream, Facing::kTopOutward);
  }
  canvas.FitText("ALT", {129, 195, 179, 214}, Font::kSansBold, kCream);

  canvas.KeepInside(disc);
  gaugeart::PaletteRules palette;
  palette.pinned = {gaugeart::kNearBlack, kCream};
  return gaugeart::Quantise(canvas.Export(), palette);
}

// A hand pointing right, pixel by pixel: a grey shank under a pale olive blade shaded from its upper to its lower
// edge, ending in a three-step point. `blade_top` is the blade's upper row, 9 rows high.
struct Hand {
  BitmapSize size;
  int shank_end;   // last column of the shank
  int blade_from;  // first column of the blade
  int blade_top;
};

Rgb Mix(Rgb a, Rgb b, double t) {
  const auto mix = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (y - x) * t)); };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

constexpr Rgb kBladeUpper{189, 189, 148}, kBladeLower{70, 70, 30};

void PaintBlade(Canvas& canvas, const Hand& h) {
  const int tip = h.size.width - 1;
  for (int x = h.blade_from; x <= tip; ++x) {
    // The point: two columns each of 7, 5 and 3 rows at the tip.
    const int inset = std::max(0, 3 - (tip - x) / 2);
    for (int row = inset; row <= 8 - inset; ++row) {
      canvas.SetPixel(x, h.blade_top + row, Mix(kBladeUpper, kBladeLower, row / 8.0));
    }
  }
}

gaugeart::PaletteRules HandPalette() {
  // Black, the transparent colour, stands away from entry 0, which is white and taken by no pixel.
  gaugeart::PaletteRules palette;
  palette.black_index = 54;
  palette.reserved = {{0, gaugeart::kWhite}};
  palette.pinned = {kBladeUpper, kBladeLower};
  return palette;
}

// The short and medium hands: shank and blade both on rows 3 to 11, centred on the pivot row 7.
gaugeart::IndexedImage PaintShortHand(const Hand& h) {
  Canvas canvas(h.size.width, h.size.height);
  for (int x = 0; x <= h.shank_end; ++x) {
    for (int row = 0; row <= 8; ++row) {
      const uint8_t grey = static_cast<uint8_t>(std::lround(99 - 70 * row / 8.0));
      canvas.SetPixel(x, 3 + row, {grey, grey, grey});
    }
  }
  PaintBlade(canvas, h);
  return gaugeart::Quantise(canvas.Export(), HandPalette());
}

// The long hand: a round knob and a widening grey tail, a near-black band, then the blade, all centred on row 9.
gaugeart::IndexedImage PaintLongHand() {
  const Hand h{kHundredsHand.size, 0, 54, 5};
  Canvas canvas(h.size.width, h.size.height);
  constexpr Rgb kTail{128, 128, 128}, kKnob{112, 112, 112}, kBand{6, 6, 6};
  // The tail widens from the knob's 13 rows at x 12 to all 19 rows at x 35.
  for (int x = 6; x <= 52; ++x) {
    const double grow = std::clamp((x - 12) / 23.0, 0.0, 1.0);
    const int top = static_cast<int>(std::lround(3 - 3 * grow)), bottom = static_cast<int>(std::lround(15 + 3 * grow));
    for (int y = top; y <= bottom; ++y) canvas.SetPixel(x, y, kTail);
  }
  canvas.Fill(gaugeart::Disc({6, 9}, 6.5), kKnob);
  canvas.Fill(gaugeart::Pixels({53, 0, 69, 18}), kBand);
  PaintBlade(canvas, h);
  gaugeart::PaletteRules palette = HandPalette();
  palette.pinned.push_back(kBand);
  return gaugeart::Quantise(canvas.Export(), palette);
}

// Pressure card: a mark every 0.02 inch along the card's law, from 28.1 at 3 o'clock to 31.5.
gaugeart::IndexedImage PaintCard() {
  Canvas canvas(kPressureCardTexture.width, kPressureCardTexture.height);
  canvas.Fill(gaugeart::Disc(kCardCentre, 128), gaugeart::kNearBlack);

  // The 20 degrees without a scale, from 340 degrees round to 3 o'clock.
  constexpr Rgb kSpeckle[] = {{16, 16, 16}, {8, 16, 16}};
  canvas.PushClip(gaugeart::Pixels({236, 88, 255, 125}));
  canvas.Speckle(gaugeart::ArcBand(kCardCentre, 100, 130, 340.5, 359.5), kSpeckle, 6001);
  canvas.PopClip();

  constexpr double kMarkStep = 0.02;  // inches
  const int marks = static_cast<int>((kPressureCardHighest - kPressureCardLowest) / kMarkStep + 0.5);
  for (int k = 0; k <= marks; ++k) {
    const bool long_mark = k % 5 == 0;
    const double degrees = PressureCardMarkDegrees(kPressureCardLowest + kMarkStep * k);
    canvas.Fill(gaugeart::RadialMark(kCardCentre, degrees, long_mark ? 113 : 117.5, 125.5, long_mark ? 2.5 : 1.5),
                kCardCream);
  }
  // Every 0.2 from 28.2, read upright when turned to the bottom of the dial.
  for (int k = 0; k < 17; ++k) {
    const double inches = 28.2 + 0.2 * k;
    char text[8];
    std::snprintf(text, sizeof text, "%.1f", inches);
    BentText(canvas, text, kCardCentre, {106, PressureCardMarkDegrees(inches), 12, 26}, Font::kSans, kCardCream,
             Facing::kTopInward);
  }

  canvas.KeepInside(gaugeart::Disc(kCardCentre, 128));
  gaugeart::PaletteRules palette;
  palette.pinned = {gaugeart::kNearBlack, kCardCream, kSpeckle[0], kSpeckle[1]};
  return gaugeart::Quantise(canvas.Export(), palette);
}

// The card's window: the ring from radius 75 to 101.5 about the pivot within 25 degrees of the window's middle,
// straight down.
gaugeart::IndexedImage PaintWindowMask() {
  Canvas canvas(kPressureCardWindow.width, kPressureCardWindow.height);
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      const double dx = x - kWindowPivot.x, dy = y - kWindowPivot.y;
      const double r = std::hypot(dx, dy);
      const double off_middle =
          std::abs(std::remainder(std::atan2(dy, dx) * 180 / std::numbers::pi - kPressureCardWindowDegrees, 360));
      // Pixels cut by a side edge count as inside up to a quarter of a degree beyond it.
      if (r >= 75 && r <= 101.5 && off_middle <= 25.25) canvas.SetPixel(x, y, kWindow);
    }
  }
  gaugeart::PaletteRules palette;
  palette.pinned = {kWindow};
  palette.only_pinned = true;
  return gaugeart::Quantise(canvas.Export(), palette);
}

std::vector<gaugeart::Bitmap> PaintAltimeter() {
  return {{kAltimeterFaceBitmap, PaintFace()},
          {kTenThousandsHandBitmap, PaintShortHand({kTenThousandsHand.size, 30, 24, 3})},
          {kThousandsHandBitmap, PaintShortHand({kThousandsHand.size, 41, 35, 3})},
          {kHundredsHandBitmap, PaintLongHand()},
          {kPressureCardBitmap, PaintCard()},
          {kPressureCardMaskBitmap, PaintWindowMask()}};
}

}  // namespace

GAUGE_ART("Druvenna_Altimeter", PaintAltimeter);
