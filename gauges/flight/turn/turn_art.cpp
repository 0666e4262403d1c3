// The turn coordinator's bitmaps: the dial face (200), the needle both pointers share (300) and the overlay
// (400), a strip and hub of the face itself drawn over the needles.
#include <cmath>
#include <span>
#include <string>

#include "art/canvas.h"
#include "art/painters.h"
#include "art/quantise.h"
#include "gauges/flight/turn/turn_geometry.h"
#include "gauges/shared/bitmap_geometry_art.h"

namespace {

using gaugeart::Box;
using gaugeart::Canvas;
using gaugeart::Facing;
using gaugeart::Font;
using gaugeart::Point;
using gaugeart::Rgb;

constexpr Rgb kMarking{159, 159, 159};
constexpr Point kPivot = gaugeart::At(kTurnCoordinatorPivot);
constexpr Point kDialCentre{151, 151};
constexpr double kDialRadius = 132;
constexpr double kHubRadius = 42;

double Degrees(double radians) { return radians * 180 / M_PI; }

double Direction(Point from, Point to) {
  const double d = Degrees(std::atan2(to.y - from.y, to.x - from.x));
  return d < 0 ? d + 360 : d;
}

double Distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// How far along the ray from the pivot at `degrees` the circle of `radius` about `centre` lies (the far side).
double RayToCircle(Point centre, double radius, double degrees) {
  const double ux = std::cos(degrees * M_PI / 180), uy = std::sin(degrees * M_PI / 180);
  const double dx = kPivot.x - centre.x, dy = kPivot.y - centre.y;
  const double b = ux * dx + uy * dy;
  return -b + std::sqrt(b * b - (dx * dx + dy * dy) + radius * radius);
}

// Each scale is an arc about its own centre above the pivot; its marks stand on the table points' directions
// about the pivot, from the arc out to the table point.
struct Scale {
  Point centre;
  double radius;  // of the arc's middle line; the arc is 4 pixels thick
  std::span<const NonlinearityPoint> table;
  double numeral_radius;  // from the pivot
  Facing facing;
};

// A spur at one end of the arc: a short point continuing the arc and bending 4 pixels towards its centre.
void Spur(Canvas& canvas, const Scale& s, double end_degrees, double sense) {
  const Point a = gaugeart::OnCircle(s.centre, s.radius + 2, end_degrees);
  const Point b = gaugeart::OnCircle(s.centre, s.radius - 2, end_degrees);
  const Point tip = gaugeart::OnCircle(s.centre, s.radius - 4, end_degrees + sense * 3.0);
  canvas.Fill(gaugeart::Polygon({a, tip, b}), kMarking);
}

void PaintScale(Canvas& canvas, const Scale& s) {
  // The arc runs clockwise from one end mark to the other, the short way (the turn table runs right to left), and
  // a little past each.
  double from = Direction(s.centre, gaugeart::At(s.table.front().point));
  double to = Direction(s.centre, gaugeart::At(s.table.back().point));
  if (std::fmod(to - from + 360, 360) > 180) std::swap(from, to);
  from -= 1.5, to += 1.5;
  canvas.Fill(gaugeart::ArcBand(s.centre, s.radius - 2, s.radius + 2, from, to), kMarking);
  Spur(canvas, s, from, -1);
  Spur(canvas, s, to, +1);
  // A mark and a numeral, the value without its sign, on every table point's direction but the zero's, which has
  // its own sign.
  for (const NonlinearityPoint& p : s.table) {
    if (p.value == 0) continue;
    const Point point = gaugeart::At(p.point);
    const double degrees = Direction(kPivot, point);
    canvas.Fill(gaugeart::RadialMark(kPivot, degrees, RayToCircle(s.centre, s.radius, degrees),
                                     Distance(kPivot, point) + 0.5, 3),
                kMarking);
    const std::string numeral = std::to_string(static_cast<int>(std::abs(p.value)));
    canvas.TextOnCircle(numeral, kPivot, s.numeral_radius, degrees, 15.5, Font::kSans, kMarking, s.facing);
  }
}

void Screw(Canvas& canvas, Point centre) {
  canvas.Fill(gaugeart::Disc(centre, 4.6), {96, 96, 96});
  canvas.Fill(gaugeart::Disc(centre, 3.8), {176, 176, 176});
  canvas.Fill(gaugeart::Disc({centre.x - 0.8, centre.y - 0.8}, 2.2), {206, 206, 206});
  canvas.Fill(gaugeart::Polygon({{centre.x - 3.4, centre.y + 2.4},
                                 {centre.x + 2.4, centre.y - 3.4},
                                 {centre.x + 3.4, centre.y - 2.4},
                                 {centre.x - 2.4, centre.y + 3.4}}),
              {60, 60, 60});
}

// The face with everything on it, before its outline is cut.
void PaintDial(Canvas& canvas) {
  // Mostly levels 3 and 7, with a few lighter greys up to 36.
  constexpr Rgb kFace[] = {{3, 3, 3},    {3, 3, 3},    {3, 3, 3},    {3, 3, 3},   {7, 7, 7},    {7, 7, 7},
                           {7, 7, 7},    {7, 7, 7},    {3, 3, 3},    {7, 7, 7},   {12, 12, 12}, {16, 16, 16},
                           {21, 21, 21}, {26, 26, 26}, {31, 31, 31}, {36, 36, 36}};
  constexpr Rgb kHub[] = {{7, 7, 7},    {12, 12, 12}, {12, 12, 12}, {16, 16, 16}, {16, 16, 16},
                          {21, 21, 21}, {26, 26, 26}, {31, 31, 31}, {36, 36, 36}};
  canvas.Speckle(gaugeart::Disc(kDialCentre, kDialRadius + 1), kFace, 2001);
  gaugeart::Random specks(2002);
  for (int i = 0; i < 90; ++i) {
    const double r = kDialRadius * std::sqrt(specks.Unit()), a = 360 * specks.Unit();
    const Point p = gaugeart::OnCircle(kDialCentre, r, a);
    const uint8_t level = static_cast<uint8_t>(48 + specks.Below(40));
    canvas.SetPixel(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)), {level, level, level});
  }
  canvas.Speckle(gaugeart::Disc(kPivot, kHubRadius), kHub, 2003);

  for (Point p : {Point{120, 151}, Point{187, 150}, Point{121, 214}, Point{187, 213}}) Screw(canvas, p);

  PaintScale(canvas, {{151, 145}, 96, kSideSlipScale, 120, Facing::kTopOutward});
  PaintScale(canvas, {{151, 148}, 108, kTurnScale, 119, Facing::kTopInward});
  // The zeros: a triangle pointing down onto the upper arc's top, a trapezoid hanging from the lower arc's bottom.
  canvas.Fill(gaugeart::Polygon({{142.5, 32.5}, {155.5, 32.5}, {149, 47.2}}), kMarking);
  canvas.Fill(gaugeart::Polygon({{149.5, 256.5}, {156.5, 256.5}, {162.5, 268.5}, {149.5, 268.5}}), kMarking);

  const struct {
    const char* text;
    Box box;
  } legends[] = {
      {"SIDE", {60, 94, 92, 104}},    {"SLIP", {60, 112, 92, 122}},   {"SIDE", {211, 93, 243, 103}},
      {"SLIP", {211, 111, 243, 121}}, {"L", {58, 138, 77, 165}},      {"R", {222, 138, 246, 165}},
      {"TURN", {55, 199, 93, 209}},   {"TURN", {212, 200, 250, 210}},
  };
  for (const auto& l : legends) canvas.FitText(l.text, l.box, Font::kSansBold, kMarking);
}

gaugeart::IndexedImage PaintFace() {
  Canvas canvas(kTurnCoordinatorFace.width, kTurnCoordinatorFace.height);
  PaintDial(canvas);
  canvas.KeepInside(gaugeart::Disc(kDialCentre, kDialRadius));
  gaugeart::PaletteRules palette;
  palette.pinned = {kMarking};
  return gaugeart::Quantise(canvas.Export(), palette);
}

// The face's own pixels, with its palette, wherever they hide the needles' inner parts: the strip of dial rows
// 130 to 179 and the hub disc. Everything else is the transparent black.
gaugeart::IndexedImage PaintOverlay(const gaugeart::IndexedImage& face) {
  constexpr int kTop = kTurnCoordinatorOverlayPosition.y;
  gaugeart::IndexedImage overlay{kTurnCoordinatorOverlay.width, kTurnCoordinatorOverlay.height, face.palette, {}};
  overlay.pixels.assign(static_cast<size_t>(overlay.width) * overlay.height, 0);
  for (int y = 0; y < overlay.height; ++y) {
    const int dial_y = kTop + y;
    for (int x = 0; x < overlay.width; ++x) {
      const bool strip = dial_y >= 130 && dial_y <= 179;
      // The hub, dial rows 112 to 195: the disc about the pivot pixel's lower edge.
      const bool hub = Distance({double(x), double(dial_y)}, {kPivot.x, kPivot.y + 0.5}) <= kHubRadius;
      if (strip || hub) overlay.pixels[static_cast<size_t>(y) * overlay.width + x] = face.index(x, dial_y);
    }
  }
  return overlay;
}

// Pointing right from its pivot (9,9): a dark root, a light shaft narrowing from 13 rows to 9, and a diamond head
// whose point ends at x 110.
gaugeart::IndexedImage PaintNeedle() {
  constexpr Rgb kRoot{44, 44, 44}, kLight{176, 176, 176};
  Canvas canvas(kTurnCoordinatorNeedle.size.width, kTurnCoordinatorNeedle.size.height);
  canvas.Fill(gaugeart::Pixels({0, 3, 18, 15}), kRoot);
  canvas.Fill(gaugeart::Polygon({{18.5, 2.5}, {83.5, 4.5}, {94, 4.5}, {94, 13.5}, {83.5, 13.5}, {18.5, 15.5}}), kLight);
  canvas.Fill(gaugeart::Polygon({{87.5, 9}, {99, -0.5}, {110.5, 8}, {110.5, 9}, {99, 18.5}}), kLight);
  gaugeart::PaletteRules palette;
  palette.pinned = {kRoot, kLight};
  return gaugeart::Quantise(canvas.Export(), palette);
}

std::vector<gaugeart::Bitmap> PaintTurnCoordinator() {
  gaugeart::IndexedImage face = PaintFace();
  gaugeart::IndexedImage overlay = PaintOverlay(face);
  return {{kTurnCoordinatorFaceBitmap, std::move(face)},
          {kTurnCoordinatorNeedleBitmap, PaintNeedle()},
          {kTurnCoordinatorOverlayBitmap, std::move(overlay)}};
}

}  // namespace

GAUGE_ART("Druvenna_Turn", PaintTurnCoordinator);
