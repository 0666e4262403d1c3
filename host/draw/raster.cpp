#include "host/draw/raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "host/draw/raster_loops.h"
#include "host/draw/row_span.h"

namespace gaugehost {

using raster::Load;
using raster::Loops;
using raster::RowRun;
using raster::Step;
using raster::Store;
using row_span::Fixed;
using row_span::RowSpan;
using row_span::RowSpans;

Transform Transform::Scale(double sx, double sy) { return {1 / sx, 0, 0, 0, 1 / sy, 0}; }

Transform Transform::Placed(Point position) { return {1, 0, -double(position.x), 0, 1, -double(position.y)}; }

Transform Transform::Turned(Point position, Point offset, double degrees) {
  // Pixel centres meet: the pivot pixel of the needle lies on the pivot pixel of the dial.
  double r = degrees * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
  double px = position.x + 0.5, py = position.y + 0.5, ox = offset.x + 0.5, oy = offset.y + 0.5;
  // Turning back by the angle takes a dial point into the needle's own frame (y down, clockwise positive).
  return {c, s, ox - c * px - s * py, -s, c, oy + s * px - c * py};
}

Transform Transform::Then(const Transform& in) const {
  return {in.xx * xx + in.xy * yx, in.xx * xy + in.xy * yy, in.xx * x0 + in.xy * y0 + in.x0,
          in.yx * xx + in.yy * yx, in.yx * xy + in.yy * yy, in.yx * x0 + in.yy * y0 + in.y0};
}

Transform SpriteTexture(double scale_x, double scale_y, const Picture& texture, const SpritePlacement& place) {
  // Back from the face to the texture: about the centre, turn clockwise, undo the displacement, scale.
  double r = place.degrees * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
  double cx = place.centre.x + 0.5, cy = place.centre.y + 0.5;
  double kx = place.texture_scale_x, ky = place.texture_scale_y;
  Transform face{kx * c, -kx * s, kx * (-c * cx + s * cy - place.dx) + texture.width / 2.0,
                 ky * s, ky * c,  ky * (-s * cx - c * cy - place.dy) + texture.height / 2.0};
  Transform t = Transform::Scale(scale_x, scale_y).Then(face);
  return place.origin.x || place.origin.y ? Transform::Placed(place.origin).Then(t) : t;
}

namespace {

bool HasAvx2() {
#if defined(GAUGEHOST_AVX2)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool HasAvx512() {
#if defined(GAUGEHOST_AVX2)
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
#else
  return false;
#endif
}

// The table for `path`, or where the processor or the build lacks it, the next one down.
const Loops& LoopsFor(RasterPath path) {
#if defined(GAUGEHOST_AVX2)
  static const bool avx2 = HasAvx2(), avx512 = avx2 && HasAvx512();
  if (path == RasterPath::kAvx512 && avx512) return raster::kAvx512;
  if ((path == RasterPath::kAvx512 || path == RasterPath::kAvx2) && avx2) return raster::kAvx2;
#endif
#if defined(GAUGEHOST_SSE2)
  if (path != RasterPath::kPortable) return raster::kSse2;
#endif
  (void)path;
  return raster::kGeneric;
}

// Chosen once, the fastest the machine has; a test may ask a thread for another (SetRasterPath).
const Loops& Fastest() {
  static const Loops& fastest = LoopsFor(RasterPath::kAvx512);
  return fastest;
}
thread_local const Loops* chosen = nullptr;

const Loops& Use() { return chosen ? *chosen : Fastest(); }

}  // namespace

RasterPath FastestRasterPath() { return Fastest().path; }

RasterPath SetRasterPath(RasterPath use) {
  const RasterPath before = Use().path;
  chosen = &LoopsFor(use);
  return before;
}

namespace {

// Transforms the fixed-point stepping can follow: finite, and not so steep or far that a row's positions leave the
// 32-bit range (no gauge comes near: these are thousands of times past any scale a panel asks for).
bool Steppable(const Transform& t) {
  for (double c : {t.xx, t.xy, t.yx, t.yy})
    if (!(std::abs(c) <= 0x1p20)) return false;
  return std::abs(t.x0) <= 0x1p40 && std::abs(t.y0) <= 0x1p40;
}

// The transparent border of a bordered copy: a row's span reaches at most a step past the picture, and its last
// group of eight samples seven steps further; at a layer pixel a step or less, all stay within the border.
constexpr int kBorder = SamplingAid::kBorder;

bool Borderable(const Picture& layer) {
  return layer.width > 0 && layer.height > 0 && layer.width < 0x8000 - 2 * kBorder &&
         layer.height < 0x8000 - 2 * kBorder;
}

// `layer` inside a border of kBorder transparent pixels, into `copy` (reusing its memory).
void Border(const Picture& layer, Picture& copy) {
  copy.width = layer.width + 2 * kBorder, copy.height = layer.height + 2 * kBorder;
  copy.rgba.resize(static_cast<size_t>(copy.width) * copy.height * 4);
  const size_t row = static_cast<size_t>(copy.width) * 4, side = kBorder * 4;
  std::memset(copy.At(0, 0), 0, row * kBorder + side);
  for (int y = 0; y < layer.height; ++y) {
    std::memcpy(copy.At(kBorder, y + kBorder), layer.At(0, y), row - 2 * side);
    std::memset(copy.At(copy.width - kBorder, y + kBorder), 0, 2 * side);  // this row's right, the next one's left
  }
  std::memset(copy.At(0, copy.height - kBorder), 0, row * kBorder);
}

// The canvas rectangle that can receive pixels of the layer.
void Bounds(const Picture& canvas, const Picture& layer, const Transform& t, int& x0, int& y0, int& x1, int& y1) {
  // Invert the affine map to find where the layer's corners land.
  double det = t.xx * t.yy - t.xy * t.yx;
  x0 = y0 = 0;
  x1 = canvas.width;
  y1 = canvas.height;
  if (!(std::abs(det) >= 1e-12)) return;
  double minx = 1e30, miny = 1e30, maxx = -1e30, maxy = -1e30;
  for (double u : {-1.0, layer.width + 1.0}) {
    for (double v : {-1.0, layer.height + 1.0}) {
      double du = u - t.x0, dv = v - t.y0;
      double x = (t.yy * du - t.xy * dv) / det, y = (-t.yx * du + t.xx * dv) / det;
      minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
  }
  auto clamp = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, double(hi))); };
  x0 = clamp(std::floor(minx), canvas.width);
  y0 = clamp(std::floor(miny), canvas.height);
  x1 = clamp(std::ceil(maxx) + 1, canvas.width);
  y1 = clamp(std::ceil(maxy) + 1, canvas.height);
}

// A layer neither scaled nor turned and placed on whole pixels samples each pixel exactly at its centre: no
// filtering, just each layer pixel laid over the canvas pixel it lands on.
bool WholePixelOffset(const Transform& t, int& dx, int& dy) {
  if (t.xx != 1 || t.xy != 0 || t.yx != 0 || t.yy != 1) return false;
  if (std::abs(t.x0) > 1 << 24 || std::abs(t.y0) > 1 << 24) return false;
  double rx = std::round(t.x0), ry = std::round(t.y0);
  if (std::abs(t.x0 - rx) > 1e-9 || std::abs(t.y0 - ry) > 1e-9) return false;
  dx = static_cast<int>(rx), dy = static_cast<int>(ry);  // canvas (x, y) shows layer (x + dx, y + dy)
  return true;
}

uint32_t Opaque(Rgb colour) { return colour.r | colour.g << 8 | colour.b << 16 | 255u << 24; }

void FillRow(uint8_t* d, uint32_t pixel, int count) {
  for (int x = 0; x < count; ++x, d += 4) Store(d, pixel);
}

Rect OffsetReach(const Picture& canvas, const Picture& layer, int dx, int dy) {
  return Rect{-dx, -dy, layer.width - dx, layer.height - dy}.Intersect(WholeOf(canvas));
}

void DrawOffset(Picture& canvas, const Picture& layer, int dx, int dy, const Rect& clip) {
  const CanvasRect r = OnCanvas(canvas, OffsetReach(canvas, layer, dx, dy).Intersect(clip));
  const int x0 = r.x0, x1 = r.x1, y0 = r.y0, y1 = r.y1;
  if (r.Empty()) return;
  const Loops& loops = Use();
  for (int y = y0; y < y1; ++y) loops.lay_row(canvas.At(x0, y), layer.At(x0 + dx, y + dy), x1 - x0);
}

}  // namespace

namespace {

// The mask window in canvas pixels, before any clip but the canvas's.
Rect SpriteWindow(const Picture& canvas, double scale_x, double scale_y, const IndexedBitmap& mask,
                  const SpritePlacement& place) {
  auto edge = [](double v, int origin, int limit) {
    return static_cast<int>(std::clamp(v + origin, 0.0, double(limit)));
  };
  return {edge(std::floor(place.position.x * scale_x), place.origin.x, canvas.width),
          edge(std::floor(place.position.y * scale_y), place.origin.y, canvas.height),
          edge(std::ceil((double(place.position.x) + mask.width) * scale_x), place.origin.x, canvas.width),
          edge(std::ceil((double(place.position.y) + mask.height) * scale_y), place.origin.y, canvas.height)};
}

}  // namespace

Rect SpriteReach(const Picture& canvas, double scale_x, double scale_y, const IndexedBitmap& mask,
                 const SpritePlacement& place) {
  return SpriteWindow(canvas, scale_x, scale_y, mask, place);
}

namespace {
// What each mask colour does, decided once per palette entry rather than per pixel, and the artwork's colour: opaque,
// so that laid over the canvas it replaces what is there.
struct MaskKinds {
  std::array<MaskRuns::Kind, 256> kind;
  std::array<uint32_t, 256> artwork;
  explicit MaskKinds(const IndexedBitmap& mask) {
    for (int i = 0; i < 256; ++i) {
      const Rgb m = mask.palette[i];
      kind[i] = m == Rgb{0, 0, 0} ? MaskRuns::kNothing : m == Rgb{1, 1, 1} ? MaskRuns::kTexture : MaskRuns::kArtwork;
      artwork[i] = m.r | m.g << 8 | m.b << 16 | 255u << 24;
    }
  }
};
}  // namespace

MaskRuns::MaskRuns(const IndexedBitmap& mask) : width_(mask.width) {
  const MaskKinds kinds(mask);
  artwork_.resize(static_cast<size_t>(mask.width) * mask.height);
  rows_.push_back(0);
  for (int y = 0; y < mask.height; ++y) {
    const uint8_t* row = &mask.pixels[static_cast<size_t>(y) * mask.width];
    for (int x = 0; x < mask.width; ++x) {
      const Kind kind = kinds.kind[row[x]];
      artwork_[static_cast<size_t>(y) * mask.width + x] = kind == kArtwork ? kinds.artwork[row[x]] : 0;
      if (runs_.size() > rows_.back() && runs_.back().kind == kind)
        ++runs_.back().end;
      else
        runs_.push_back({x + 1, kind});
    }
    rows_.push_back(runs_.size());
  }
}

void DrawSprite(Picture& canvas, double scale_x, double scale_y, const Picture& texture, const IndexedBitmap& mask,
                const SpritePlacement& place, const Rect& clip, const SamplingAid* aid, const MaskRuns* mask_runs) {
  constexpr MaskRuns::Kind kTexture = MaskRuns::kTexture, kArtwork = MaskRuns::kArtwork;
  // Row spans are found over the whole window so that a clipped draw samples exactly as a whole one.
  const Rect reach = SpriteWindow(canvas, scale_x, scale_y, mask, place);
  const CanvasRect window = OnCanvas(canvas, reach), drawn = OnCanvas(canvas, reach.Intersect(clip));
  if (drawn.Empty()) return;
  const Loops& loops = Use();
  // At one canvas pixel per gauge pixel the mask row lies along the canvas row as it is, and the mask's own runs
  // can be laid along it: mask column mx stands at canvas column mx + shift_x.
  const bool contiguous = scale_x == 1;
  if (!contiguous || (mask_runs && !mask_runs->Of(mask))) mask_runs = nullptr;
  const int shift_x = place.origin.x + place.position.x;
  // The mask pixel under each canvas column: the one holding the column's centre (-1 for none).
  auto under = [](int at, double scale, int32_t position, int size) {
    double m = (scale == 1 ? at : std::floor((at + 0.5) / scale)) - position;  // the same, at one to one
    return m >= 0 && m < size ? static_cast<int>(m) : -1;
  };
  std::vector<int> column(mask_runs ? 0 : static_cast<size_t>(drawn.x1 - drawn.x0));
  for (int x = drawn.x0; x < drawn.x1 && !mask_runs; ++x)
    column[x - drawn.x0] = under(x - place.origin.x, scale_x, place.position.x, mask.width);
  // What each mask colour does, for the rows read pixel by pixel (the mask's runs say it themselves).
  std::optional<MaskKinds> kinds;
  if (!mask_runs) kinds.emplace(mask);
  const Transform t = SpriteTexture(scale_x, scale_y, texture, place);
  const bool textured = Steppable(t) && texture.width > 0 && texture.height > 0;
  const int64_t du = textured ? Fixed(t.xx) : 0, dv = textured ? Fixed(t.yx) : 0;
  // The texture is sampled from the aid's bordered copy where there is one: the same samples.
  if (aid && aid->bordered().rgba.empty()) aid = nullptr;
  const Picture& from = aid ? aid->bordered() : texture;
  const int64_t shift = aid ? int64_t{kBorder} << 32 : 0;
  // Where the texture is turned about its own centre and clear around it (a ring's hollow), the canvas disc whose
  // samples all read clear texels is passed over: every texel a sample reads has its centre within 1.5 pixels of
  // the sample, and a canvas step moves the sample by at most the transformation's largest singular value.
  double hole_x = 0, hole_y = 0, hole_r = -1;
  if (aid && textured && aid->clear_radius() > 4) {
    const double det = t.xx * t.yy - t.xy * t.yx;
    const double frobenius = t.xx * t.xx + t.xy * t.xy + t.yx * t.yx + t.yy * t.yy;
    const double stretch = std::sqrt((frobenius + std::sqrt(std::max(0.0, frobenius * frobenius - 4 * det * det))) / 2);
    const double cu = texture.width / 2.0 - t.x0, cv = texture.height / 2.0 - t.y0;
    if (std::abs(det) > 1e-9) {
      hole_x = (t.yy * cu - t.xy * cv) / det, hole_y = (t.xx * cv - t.yx * cu) / det;
      hole_r = (aid->clear_radius() - 1.5) / (stretch * (1 + 1e-9)) - 1;  // a canvas pixel to spare
    }
  }
  // The texture's runs are sampled together once the artwork is laid: they share no pixel with it.
  thread_local std::vector<RowRun> runs;
  runs.clear();
  const RowSpans spans(t, texture);
  // The texture's spans, found eight rows at a time.
  const bool wide = loops.wide_spans;
  row_span::Span found[8];
  unsigned batch = 0;
  int batch_y = drawn.y0 - 8;
  // Pushes the texture run [start, end) of row y, but for the hole's columns [hole0, hole1).
  auto texture_run = [&](int y, int start, int end, int xs, int64_t u, int64_t v, int hole0, int hole1) {
    auto push = [&](int from, int to) {
      if (from < to)
        runs.push_back({canvas.At(from, y), Step(u, du, from - xs) + shift, Step(v, dv, from - xs) + shift, to - from});
    };
    if (hole0 >= hole1 || hole1 <= start || hole0 >= end) return push(start, end);
    push(start, hole0), push(hole1, end);
  };
  for (int y = drawn.y0; y < drawn.y1; ++y) {
    int my = under(y - place.origin.y, scale_y, place.position.y, mask.height);
    if (my < 0) continue;
    const uint8_t* row = &mask.pixels[static_cast<size_t>(my) * mask.width];
    // Window pixels outside [xs, xe) sample nothing of the texture; the artwork shows everywhere.
    int xs = window.x0, xe = window.x0;
    int64_t u = 0, v = 0;
    if (textured) {
      if (y >= batch_y + 8) {
        batch_y = y;
        batch = spans.FindEight(y, std::min(8, drawn.y1 - y), window.x0, window.x1, found, wide);
      }
      if (batch >> (y - batch_y) & 1) {
        const row_span::Span& s = found[y - batch_y];
        xs = s.xs, xe = s.xe, u = s.u, v = s.v;
      }
    }
    if (xs < drawn.x0) {
      u += du * (drawn.x0 - xs), v += dv * (drawn.x0 - xs);
      xs = drawn.x0;
    }
    xe = std::min(xe, drawn.x1);
    xs = std::min(xs, drawn.x1);
    xe = std::max(xe, xs);
    int hole0 = 0, hole1 = 0;
    if (const double dy = y + 0.5 - hole_y; hole_r > 0 && dy * dy < hole_r * hole_r) {
      // Within the drawn columns: a texture with nothing visible is clear to infinity.
      const double half = std::sqrt(hole_r * hole_r - dy * dy), low = drawn.x0 - 1.0, high = drawn.x1 + 1.0;
      hole0 = static_cast<int>(std::ceil(std::clamp(hole_x - half - 0.5, low, high)));
      hole1 = static_cast<int>(std::floor(std::clamp(hole_x + half - 0.5, low, high))) + 1;
    }
    if (mask_runs) {
      const uint32_t* art = mask_runs->Artwork(my);
      int begin = 0;
      for (const MaskRuns::Run& run : mask_runs->Row(my)) {
        const int x = std::max(begin + shift_x, drawn.x0), end = std::min(run.end + shift_x, drawn.x1);
        begin = run.end;
        if (x >= end) continue;
        if (run.kind == kArtwork) {
          std::memcpy(canvas.At(x, y), art + (x - shift_x), static_cast<size_t>(end - x) * 4);
        } else if (run.kind == kTexture) {
          texture_run(y, std::max(x, xs), std::min(end, xe), xs, u, v, hole0, hole1);
        }
      }
      continue;
    }
    // Along the row in runs of one mask colour: nothing, the artwork's colour, or the texture where it reaches.
    for (int x = drawn.x0; x < drawn.x1;) {
      const int mx = column[x - drawn.x0];
      int end = x + 1;
      if (mx < 0) {
        while (end < drawn.x1 && column[end - drawn.x0] < 0) ++end;
        x = end;
        continue;
      }
      const uint8_t index = row[mx];
      if (contiguous) {
        end = x + (loops.same_run(row, mx + 1, std::min(mask.width, mx + drawn.x1 - x), index) - mx);
      } else {
        while (end < drawn.x1 && column[end - drawn.x0] >= 0 && row[column[end - drawn.x0]] == index) ++end;
      }
      if (kinds->kind[index] == kArtwork) {
        uint8_t* d = canvas.At(x, y);
        for (int k = x; k < end; ++k, d += 4) Store(d, kinds->artwork[index]);
      } else if (kinds->kind[index] == kTexture) {
        texture_run(y, std::max(x, xs), std::min(end, xe), xs, u, v, hole0, hole1);
      }
      x = end;
    }
  }
  loops.sample_rows(canvas, runs, from, du, dv, aid);
}

void Fill(Picture& canvas, Rgb colour, const Rect& clip) {
  const CanvasRect r = OnCanvas(canvas, clip);
  if (r.Empty()) return;
  const uint8_t pixel[4] = {colour.r, colour.g, colour.b, 255};
  // One row pixel by pixel, the others copied from it.
  const size_t row = static_cast<size_t>(r.x1 - r.x0) * 4;
  uint8_t* first = canvas.At(r.x0, r.y0);
  for (size_t i = 0; i < row; i += 4) std::memcpy(first + i, pixel, 4);
  for (int y = r.y0 + 1; y < r.y1; ++y) std::memcpy(canvas.At(r.x0, y), first, row);
}

void FillAndDraw(Picture& canvas, Rgb colour, const Picture& layer, const Transform& to_layer, const Rect& clip,
                 const SamplingAid* aid) {
  int dx, dy;
  if (layer.width <= 0 || layer.height <= 0 || !WholePixelOffset(to_layer, dx, dy)) {
    Fill(canvas, colour, clip);
    return DrawLayer(canvas, layer, to_layer, clip, aid);
  }
  const CanvasRect r = OnCanvas(canvas, clip);
  const CanvasRect on = OnCanvas(canvas, OffsetReach(canvas, layer, dx, dy).Intersect(clip));
  if (on.Empty()) return Fill(canvas, colour, clip);
  const uint32_t pixel = Opaque(colour);
  const Loops& loops = Use();
  for (int y = r.y0; y < r.y1; ++y) {
    if (y < on.y0 || y >= on.y1) {
      FillRow(canvas.At(r.x0, y), pixel, r.x1 - r.x0);
      continue;
    }
    FillRow(canvas.At(r.x0, y), pixel, on.x0 - r.x0);
    loops.lay_row_painted(canvas.At(on.x0, y), layer.At(on.x0 + dx, y + dy), on.x1 - on.x0, pixel);
    FillRow(canvas.At(on.x1, y), pixel, r.x1 - on.x1);
  }
}

Rect LayerReach(const Picture& canvas, const Picture& layer, const Transform& t) {
  if (layer.width <= 0 || layer.height <= 0) return {};
  if (int dx, dy; WholePixelOffset(t, dx, dy)) return OffsetReach(canvas, layer, dx, dy);
  if (!Steppable(t)) return {};
  int x0, y0, x1, y1;
  Bounds(canvas, layer, t, x0, y0, x1, y1);
  return {x0, y0, x1, y1};
}

bool OnWholePixels(const Transform& t) {
  int dx, dy;
  return WholePixelOffset(t, dx, dy);
}

SamplingAid::SamplingAid(const Picture& picture) {
  if (!Borderable(picture)) return;
  Border(picture, bordered_);
  double nearest = std::numeric_limits<double>::infinity();
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const double dx = x + 0.5 - picture.width / 2.0, dy = y + 0.5 - picture.height / 2.0;
      if (Load(picture.At(x, y)) != 0) nearest = std::min(nearest, dx * dx + dy * dy);
    }
  clear_radius_ = std::sqrt(nearest);
  constexpr int kBlock = 4;
  columns_ = (bordered_.width + kBlock - 1) / kBlock;
  const int rows = (bordered_.height + kBlock - 1) / kBlock;
  const size_t across = static_cast<size_t>(columns_) + 1;
  const size_t blocks = static_cast<size_t>(columns_) * rows;
  std::vector<uint8_t> seen(blocks), mixed(blocks), left(blocks), above(blocks);
  colours_.resize(blocks);
  for (int y = 0; y < bordered_.height; ++y)
    for (int x = 0; x < bordered_.width; ++x) {
      const size_t b = static_cast<size_t>(y / kBlock) * columns_ + x / kBlock;
      const uint32_t pixel = Load(bordered_.At(x, y));
      seen[b] |= pixel != 0;
      if (x % kBlock == 0 && y % kBlock == 0) colours_[b] = pixel;
      mixed[b] |= pixel != colours_[b];
    }
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns_; ++c) {
      const size_t b = static_cast<size_t>(r) * columns_ + c;
      left[b] = c > 0 && colours_[b] != colours_[b - 1];
      above[b] = r > 0 && colours_[b] != colours_[b - columns_];
    }
  // Summed over the blocks above and to the left of each block corner.
  auto sum = [&](const std::vector<uint8_t>& flags, std::vector<int32_t>& out) {
    out.assign(across * (static_cast<size_t>(rows) + 1), 0);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns_; ++c)
        out[(r + 1) * across + c + 1] = out[r * across + c + 1] + out[(r + 1) * across + c] - out[r * across + c] +
                                        flags[static_cast<size_t>(r) * columns_ + c];
  };
  sum(seen, solid_), sum(mixed, mixed_), sum(left, left_), sum(above, above_);
  // The border's blocks (kBorder pixels, two blocks, on each side) are clear whatever the picture.
  for (int r = kBorder / kBlock; r < rows - kBorder / kBlock; ++r)
    for (int c = kBorder / kBlock; c < columns_ - kBorder / kBlock; ++c)
      clear_inside_ |= !seen[static_cast<size_t>(r) * columns_ + c];
}

void DrawLayer(Picture& canvas, const Picture& layer, const Transform& t, const Rect& clip, const SamplingAid* aid) {
  if (layer.width <= 0 || layer.height <= 0) return;
  if (int dx, dy; WholePixelOffset(t, dx, dy)) return DrawOffset(canvas, layer, dx, dy, clip);
  // A turn by an angle that is not a number, or a layer shrunk a millionfold, draws nothing.
  if (!Steppable(t)) return;
  int x0, y0, x1, y1;
  Bounds(canvas, layer, t, x0, y0, x1, y1);
  const CanvasRect drawn = OnCanvas(canvas, Rect{x0, y0, x1, y1}.Intersect(clip));
  if (drawn.Empty()) return;
  const Loops& loops = Use();
  const int64_t du = Fixed(t.xx), dv = Fixed(t.yx);
  // With an aid the layer is sampled from its copy inside a transparent border, where the samples on its edges
  // have all their texels: the same results, without the edges' slower way.
  const Picture* from = &layer;
  int64_t shift = 0;
  if (aid && !aid->bordered().rgba.empty()) {
    from = &aid->bordered(), shift = int64_t{kBorder} << 32;
  } else {
    aid = nullptr;
  }
  // Along a row the sample position moves by (xx, yx) per pixel; only the span that can touch the layer. The span
  // is found over the whole canvas row, then clipped, so that a clipped draw samples as a whole one. The rows are
  // found first and then sampled together, which keeps the sampling's set-up out of each row.
  thread_local std::vector<RowRun> rows;
  rows.clear();
  const RowSpans spans(t, layer);
  const bool wide = loops.wide_spans;
  for (int y = drawn.y0; y < drawn.y1; y += 8) {
    row_span::Span found[8];
    const unsigned has = spans.FindEight(y, std::min(8, drawn.y1 - y), x0, x1, found, wide);
    for (int k = 0; k < 8; ++k) {
      if (!(has >> k & 1)) continue;
      auto [xs, xe, u, v] = found[k];
      if (xs < drawn.x0) {
        u += du * (drawn.x0 - xs), v += dv * (drawn.x0 - xs);
        xs = drawn.x0;
      }
      xe = std::min(xe, drawn.x1);
      if (xs < xe) rows.push_back({canvas.At(xs, y + k), u + shift, v + shift, xe - xs});
    }
  }
  loops.sample_rows(canvas, rows, *from, du, dv, aid);
}

}  // namespace gaugehost