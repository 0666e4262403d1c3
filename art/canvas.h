// Vector drawing of gauge art on Cairo: an anti-aliased ARGB picture in which alpha 0 is transparent.
// Coordinates are pixel coordinates with integer values at pixel centres, so pixel (x,y) covers
// [x-0.5,x+0.5] x [y-0.5,y+0.5]; x to the right, y downwards. Angles are degrees clockwise from 3 o'clock.
#ifndef ART_CANVAS_H
#define ART_CANVAS_H
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "art/image.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace gaugeart {

struct Point {
  double x = 0, y = 0;
};

// An inclusive pixel box: (x0,y0) and (x1,y1) are both inside.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

enum class Font { kSans, kSansBold };

// How text bent along a circle stands: top outward reads upright at the top of the circle, top inward
// (top towards the centre) reads upright at the bottom.
enum class Facing { kTopOutward, kTopInward };

// A closed outline: adds subpaths to the context. The shape functions below make the usual ones.
using Shape = std::function<void(cairo_t*)>;

Shape Disc(Point centre, double radius);
// The part of the ring between the radii from one angle clockwise to the other.
Shape ArcBand(Point centre, double inner, double outer, double from_degrees, double to_degrees);
// A bar of the given width along the ray at `degrees` from `centre`, between the two radii (square ends).
Shape RadialMark(Point centre, double degrees, double inner, double outer, double width);
Shape Polygon(std::vector<Point> corners);
// Whole pixels of an inclusive box.
Shape Pixels(Box box);

// The point at `radius` from `centre` in the direction `degrees`.
Point OnCircle(Point centre, double radius, double degrees);

// A deterministic pseudo-random sequence: the same seed gives the same picture on every build.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  uint32_t Below(uint32_t bound);  // uniform in [0, bound)
  double Unit();                   // uniform in [0, 1)

 private:
  uint64_t state_;
};

class Canvas {
 public:
  Canvas(int width, int height);  // fully transparent
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // For drawing not covered here; the pixel-centre translation is already applied.
  cairo_t* context() const { return cr_; }

  void Fill(const Shape& shape, Rgb colour);
  // Fills the shape with a per-pixel random choice of the colours, in cells of grain x grain pixels.
  void Speckle(const Shape& shape, std::span<const Rgb> colours, uint64_t seed, int grain = 1);
  // Drawing after PushClip stays inside the shape until the matching PopClip.
  void PushClip(const Shape& shape);
  void PopClip();
  // Makes everything outside the shape transparent; edge pixels keep their colour with partial alpha. Not
  // while a clip is pushed.
  void KeepInside(const Shape& shape);
  void SetPixel(int x, int y, Rgb colour);
  // Off for pictures of exact colours only, such as masks.
  void SetAntialias(bool on);

  // Text of `size` pixels per em whose ink box is centred on `centre`.
  void Text(std::string_view text, Point centre, double size, Font font, Rgb colour);
  // Text stretched so that its ink box covers exactly the inclusive pixel box.
  void FitText(std::string_view text, Box box, Font font, Rgb colour);
  // Text bent along the circle of `radius` about `centre` (the radius of the middle of its ink height), centred
  // on the direction `degrees`, each glyph upright to the circle.
  void TextOnCircle(std::string_view text, Point centre, double radius, double degrees, double size, Font font,
                    Rgb colour, Facing facing);

  // The picture with straight (not premultiplied) colours.
  Image Export() const;

 private:
  int width_, height_;
  int clips_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// Ink extents (left, top, right, bottom) of text at `size` pixels per em, relative to its origin on the baseline.
struct Extents {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Extents InkExtents(std::string_view text, double size, Font font);

}  // namespace gaugeart

#endif
