// Drawing layers onto a gauge picture: each layer is a picture seen through a transformation, sampled
// bilinearly and laid over what is already there.
#ifndef HOST_DRAW_RASTER_H
#define HOST_DRAW_RASTER_H
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "host/draw/picture.h"
#include "host/load/bitmap.h"
#include "host/load/records.h"
#include "host/load/rect.h"

namespace gaugehost {

// Maps a point of the output picture to the layer's own pixel coordinates (both continuous, pixel (i, j)
// covering [i, i+1) x [j, j+1)): u = xx * x + xy * y + x0, v = yx * x + yy * y + y0.
struct Transform {
  double xx = 1, xy = 0, x0 = 0;
  double yx = 0, yy = 1, y0 = 0;

  // Gauge pixels to output pixels, for a picture `sx` by `sy` times the face.
  static Transform Scale(double sx, double sy);
  static Transform Scale(double s) { return Scale(s, s); }
  // A bitmap placed with its top-left pixel at `position` of the gauge, unturned.
  static Transform Placed(Point position);
  // A needle bitmap turned `degrees` clockwise about its pivot `offset`, the pivot on `position` of the gauge.
  static Transform Turned(Point position, Point offset, double degrees);
  // Applies `inner` after this: output -> this -> inner.
  Transform Then(const Transform& inner) const;
};

// The rasteriser's inner loops exist four times over, one table of them per processor extension (raster_loops.h),
// giving the same pixels bit for bit: kAvx512 and kAvx2 where the processor has AVX-512 or AVX2, kSse2 where the
// compiler targets SSE2 (any x86-64), and kPortable, plain C++ for every machine. Drawing takes the fastest the
// machine has, chosen once, unless a test asks this thread for another; a path the machine lacks gives way to the
// next. SetRasterPath returns the path it replaces.
enum class RasterPath { kAvx512, kAvx2, kSse2, kPortable };
RasterPath FastestRasterPath();
RasterPath SetRasterPath(RasterPath path);

inline Rect WholeOf(const Picture& p) { return {0, 0, p.width, p.height}; }

// The part of a rectangle on a canvas, in the int that row loops count in: taken once per draw, not per pixel.
struct CanvasRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};
inline CanvasRect OnCanvas(const Picture& canvas, const Rect& r) {
  const Rect in = r.Intersect(WholeOf(canvas));
  return {static_cast<int>(in.x0), static_cast<int>(in.y0), static_cast<int>(in.x1), static_cast<int>(in.y1)};
}

// What drawing keeps of a picture it samples frame after frame (a needle, a sprite's texture, a scaled face): a copy
// inside a border of transparent pixels, on which the samples at the picture's edges read like any other, and which
// of the copy's blocks of 4 by 4 pixels are wholly transparent, or all of one colour, so that samples falling only
// on those are passed over unread or laid as that colour. Drawing with one gives the same pixels as drawing without.
class SamplingAid {
 public:
  static constexpr int kBorder = 8;  // a row's groups of samples reach at most this far past the picture
  explicit SamplingAid(const Picture& picture);
  // Empty where the picture is too large to sample eight at a time.
  const Picture& bordered() const { return bordered_; }
  // Whether the copy's pixels in columns [u0, u1] and rows [v0, v1] are all transparent (beyond it they are).
  bool Clear(int64_t u0, int64_t v0, int64_t u1, int64_t v1) const {
    u0 = std::max<int64_t>(u0, 0), v0 = std::max<int64_t>(v0, 0);
    u1 = std::min<int64_t>(u1, bordered_.width - 1), v1 = std::min<int64_t>(v1, bordered_.height - 1);
    if (u0 > u1 || v0 > v1) return true;
    const size_t across = static_cast<size_t>(columns_) + 1;
    const size_t c0 = static_cast<size_t>(u0 >> 2), c1 = static_cast<size_t>(u1 >> 2) + 1;
    const size_t r0 = static_cast<size_t>(v0 >> 2) * across, r1 = (static_cast<size_t>(v1 >> 2) + 1) * across;
    return solid_[r1 + c1] - solid_[r0 + c1] - solid_[r1 + c0] + solid_[r0 + c0] == 0;
  }
  // How far the picture's visible pixels keep from its centre: the distance from the centre (width / 2,
  // height / 2) to the nearest centre of a visible pixel (0 where the centre pixel shows). A ring's hollow.
  double clear_radius() const { return clear_radius_; }
  // Whether any block of the picture itself is clear: where none is, no run of samples inside it reads only clear
  // ones (a horizon's sky and ground).
  bool clear_inside() const { return clear_inside_; }
  // Whether the copy's pixels in columns [u0, u1] and rows [v0, v1], all inside it, are one colour, and which.
  bool Uniform(int64_t u0, int64_t v0, int64_t u1, int64_t v1, uint32_t& colour) const {
    if (u0 < 0 || v0 < 0 || u1 >= bordered_.width || v1 >= bordered_.height || u0 > u1 || v0 > v1) return false;
    const size_t across = static_cast<size_t>(columns_) + 1;
    const size_t c0 = static_cast<size_t>(u0 >> 2), c1 = static_cast<size_t>(u1 >> 2) + 1;
    const size_t r0 = static_cast<size_t>(v0 >> 2), r1 = static_cast<size_t>(v1 >> 2) + 1;
    auto count = [&](const std::vector<int32_t>& sum, size_t x0, size_t y0) {
      return sum[r1 * across + c1] - sum[y0 * across + c1] - sum[r1 * across + x0] + sum[y0 * across + x0];
    };
    // Every block of one colour, each the colour of the one to its left (but in the first column) and of the one
    // above it (but in the first row).
    if (count(mixed_, c0, r0) != 0 || count(left_, c0 + 1, r0) != 0 || count(above_, c0, r0 + 1) != 0) return false;
    colour = colours_[r0 * columns_ + c0];
    return true;
  }

 private:
  Picture bordered_;
  double clear_radius_ = 0;
  bool clear_inside_ = false;
  int columns_ = 0;  // blocks across
  // Per block corner (rows + 1 by columns + 1): how many blocks above and to the left hold a visible pixel.
  std::vector<int32_t> solid_;
  // The same sums of blocks not all one colour, of blocks another colour than the block to their left, and than the
  // one above them; and each block's colour where it has one.
  std::vector<int32_t> mixed_, left_, above_;
  std::vector<uint32_t> colours_;
};

// Draws `layer` over `canvas`; `to_layer` maps canvas coordinates to layer coordinates. Only pixels inside `clip`
// change, and each of them exactly as when the whole canvas is drawn: every pixel's sample position is found the
// same way whatever the clip.
// `aid`, if given, is the layer's own.
void DrawLayer(Picture& canvas, const Picture& layer, const Transform& to_layer, const Rect& clip,
               const SamplingAid* aid = nullptr);
inline void DrawLayer(Picture& canvas, const Picture& layer, const Transform& to_layer) {
  DrawLayer(canvas, layer, to_layer, WholeOf(canvas));
}
// Whether a layer drawn through `to_layer` is laid pixel for pixel, unsampled (it needs no SamplingAid).
bool OnWholePixels(const Transform& to_layer);
// The canvas pixels that drawing `layer` through `to_layer` may change.
Rect LayerReach(const Picture& canvas, const Picture& layer, const Transform& to_layer);

// Paints every pixel of `clip` the opaque `colour`.
void Fill(Picture& canvas, Rgb colour, const Rect& clip);
inline void Fill(Picture& canvas, Rgb colour) { Fill(canvas, colour, WholeOf(canvas)); }
// Fill, then DrawLayer: the same pixels. A layer placed on whole pixels is laid on the colour in the same pass, each
// pixel written once and none read.
void FillAndDraw(Picture& canvas, Rgb colour, const Picture& layer, const Transform& to_layer, const Rect& clip,
                 const SamplingAid* aid = nullptr);

// A texture seen through a mask window: the mask's top-left pixel at `position`, the texture's centre on
// `centre` moved by (dx, dy) gauge pixels along the texture's own axes, the whole turned `degrees`
// counterclockwise about `centre`, `texture_scale` texture pixels to a gauge pixel.
struct SpritePlacement {
  Point position;
  Point centre;
  double dx = 0, dy = 0, degrees = 0;
  double texture_scale_x = 1, texture_scale_y = 1;
  Point origin;  // where the gauge's top-left pixel lands on the canvas
};

// Canvas coordinates to the texture's own pixel coordinates (as for DrawLayer), for a sprite drawn at `scale_x` by
// `scale_y` output pixels per gauge pixel, the gauge's top-left at `place.origin`.
Transform SpriteTexture(double scale_x, double scale_y, const Picture& texture, const SpritePlacement& place);

// What a sprite's mask does, read once: each row as runs of pixels that draw nothing, show the texture or show
// artwork, and the artwork's colours as opaque pixels.
class MaskRuns {
 public:
  enum Kind : uint8_t { kNothing, kTexture, kArtwork };
  struct Run {
    int end;  // the run ends before this column; it begins where the one before it ends, or at 0
    Kind kind;
  };
  explicit MaskRuns(const IndexedBitmap& mask);
  std::span<const Run> Row(int y) const {
    return {runs_.data() + rows_[static_cast<size_t>(y)], runs_.data() + rows_[static_cast<size_t>(y) + 1]};
  }
  const uint32_t* Artwork(int y) const { return artwork_.data() + static_cast<size_t>(y) * width_; }
  // Whether these can be the runs of `mask`: they are read for its rows.
  bool Of(const IndexedBitmap& mask) const {
    return mask.width == width_ && static_cast<size_t>(mask.height) + 1 == rows_.size();
  }

 private:
  int width_ = 0;
  std::vector<Run> runs_;
  std::vector<size_t> rows_;  // where each row's runs begin in runs_, and where the last row's end
  std::vector<uint32_t> artwork_;
};

// The mask decides each window pixel: pure black draws nothing, (1,1,1) shows the texture, any other colour is
// fixed artwork drawn as it is. The scales are output pixels per gauge pixel. `aid`, if given, is the texture's;
// `runs`, if given, the mask's.
void DrawSprite(Picture& canvas, double scale_x, double scale_y, const Picture& texture, const IndexedBitmap& mask,
                const SpritePlacement& place, const Rect& clip, const SamplingAid* aid = nullptr,
                const MaskRuns* runs = nullptr);
inline void DrawSprite(Picture& canvas, double scale_x, double scale_y, const Picture& texture,
                       const IndexedBitmap& mask, const SpritePlacement& place) {
  DrawSprite(canvas, scale_x, scale_y, texture, mask, place, WholeOf(canvas));
}
// The canvas pixels a sprite may change: its mask window.
Rect SpriteReach(const Picture& canvas, double scale_x, double scale_y, const IndexedBitmap& mask,
                 const SpritePlacement& place);

}  // namespace gaugehost

#endif
