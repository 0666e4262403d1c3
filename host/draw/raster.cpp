#include "host/draw/raster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gaugehost {

Rect Rect::Intersect(const Rect& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

Rect Rect::Union(const Rect& o) const {
  if (o.empty()) return *this;
  if (empty()) return o;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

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

// A pixel's four premultiplied channels, each in its own 16-bit lane (R lowest), so that one 64-bit multiply
// weighs all four at once without carries between them.
constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
constexpr uint64_t kHalf = 0x0080008000800080ull;

uint32_t Load(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;  // R | G << 8 | B << 16 | A << 24
}

void Store(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

uint64_t Spread(uint32_t v) {
  uint64_t x = v;
  x = (x | x << 16) & 0x0000FFFF0000FFFFull;
  return (x | x << 8) & kLanes;
}

uint32_t Pack(uint64_t x) {
  x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>(x | x >> 16);
}

// Source over destination: d = s + d * (255 - alpha(s)) / 255, rounded to nearest. A transparent source leaves the
// pixel as it was.
void Over(uint8_t* d, uint64_t s) {
  uint64_t alpha = s >> 48;
  if (alpha == 0) return;
  if (alpha == 255) return Store(d, Pack(s));
  uint64_t t = Spread(Load(d)) * (255 - alpha) + kHalf;
  uint64_t r = s + ((t + (t >> 8 & kLanes)) >> 8 & kLanes);
  uint64_t over = r >> 8 & 0x0001000100010001ull;  // a lane past 255 saturates
  Store(d, Pack((r | over * 0xFF) & kLanes));
}

// 32.32 fixed point: exact enough that a long row drifts by far less than the weights' 1/256 steps.
int64_t Fixed(double v) { return std::llround(std::ldexp(v, 32)); }

uint32_t Texel(const Picture& p, int x, int y) {
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(p.width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(p.height))
    return 0;
  return Load(p.At(x, y));
}

// The bilinear sample of `p` at index-space pixel (iu, iv) plus (fu, fv) 256ths, laid over the canvas pixel `d`;
// outside the picture is transparent. Columns are blended first, then the two columns, each step rounded to 8
// bits. Inlined into the row loops, which keeps its constants in registers.
#if defined(__SSE2__)
[[gnu::always_inline]] inline void OverSampleSse2(uint8_t* d, const Picture& p, int iu, int iv, int fu, int fv) {
  __m128i top, bottom;  // two neighbouring pixels each, in the low 8 bytes
  if (iu >= 0 && iv >= 0 && iu + 1 < p.width && iv + 1 < p.height) {
    const uint8_t* t = p.At(iu, iv);
    top = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t));
    bottom = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + static_cast<size_t>(p.width) * 4));
  } else {
    auto texel = [&](int x, int y) { return static_cast<int>(Texel(p, x, y)); };
    top = _mm_set_epi32(0, 0, texel(iu + 1, iv), texel(iu, iv));
    bottom = _mm_set_epi32(0, 0, texel(iu + 1, iv + 1), texel(iu, iv + 1));
  }
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(top, bottom), zero)) == 0xFFFF) return;
  __m128i column = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), _mm_set1_epi16(256 - fv)),
                                 _mm_mullo_epi16(_mm_unpacklo_epi8(bottom, zero), _mm_set1_epi16(fv)));
  column = _mm_srli_epi16(_mm_add_epi16(column, half), 8);
  __m128i row = _mm_mullo_epi16(column, _mm_set_epi16(fu, fu, fu, fu, 256 - fu, 256 - fu, 256 - fu, 256 - fu));
  row = _mm_add_epi16(row, _mm_srli_si128(row, 8));
  __m128i s = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(row, half), 8), zero);
  uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
  uint32_t alpha = packed >> 24;
  if (alpha == 0) return;
  if (alpha == 255) return Store(d, packed);
  __m128i t = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(Load(d))), zero),
                              _mm_set1_epi16(static_cast<int16_t>(255 - alpha)));
  t = _mm_add_epi16(t, half);
  t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
  Store(d, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_adds_epu8(s, _mm_packus_epi16(t, zero)))));
}
#endif

[[gnu::always_inline]] inline void OverSamplePortable(uint8_t* d, const Picture& p, int iu, int iv, int fu, int fv) {
  uint32_t p00, p10, p01, p11;
  if (iu >= 0 && iv >= 0 && iu + 1 < p.width && iv + 1 < p.height) {
    const uint8_t* top = p.At(iu, iv);
    const uint8_t* bottom = top + static_cast<size_t>(p.width) * 4;
    p00 = Load(top), p10 = Load(top + 4), p01 = Load(bottom), p11 = Load(bottom + 4);
  } else {
    p00 = Texel(p, iu, iv), p10 = Texel(p, iu + 1, iv), p01 = Texel(p, iu, iv + 1), p11 = Texel(p, iu + 1, iv + 1);
  }
  if ((p00 | p10 | p01 | p11) == 0) return;
  uint64_t wu = static_cast<uint64_t>(fu), wv = static_cast<uint64_t>(fv);
  uint64_t left = (Spread(p00) * (256 - wv) + Spread(p01) * wv + kHalf) >> 8 & kLanes;
  uint64_t right = (Spread(p10) * (256 - wv) + Spread(p11) * wv + kHalf) >> 8 & kLanes;
  Over(d, (left * (256 - wu) + right * wu + kHalf) >> 8 & kLanes);
}

// Lays the bilinear sample of `p` at index-space (u, v), 32.32 fixed point, over the canvas pixel `d`.
template <bool kFast>
[[gnu::always_inline]] inline void OverSample(uint8_t* d, const Picture& p, int64_t u, int64_t v) {
  int iu = static_cast<int>(u >> 32), iv = static_cast<int>(v >> 32);
  // Weights in 256ths, rounded: a fraction a hair below 1 weighs the next pixel fully.
  int fu = static_cast<int>(((static_cast<uint64_t>(u) >> 23 & 0x1FF) + 1) >> 1);
  int fv = static_cast<int>(((static_cast<uint64_t>(v) >> 23 & 0x1FF) + 1) >> 1);
#if defined(__SSE2__)
  if constexpr (kFast) return OverSampleSse2(d, p, iu, iv, fu, fv);
#endif
  OverSamplePortable(d, p, iu, iv, fu, fv);
}

// Narrows [lo, hi) to the x where lower < base + slope * x < upper.
void Clip(double base, double slope, double lower, double upper, double& lo, double& hi) {
  if (slope == 0) {
    if (!(base > lower && base < upper)) hi = lo;
    return;
  }
  double a = (lower - base) / slope, b = (upper - base) / slope;
  if (slope < 0) std::swap(a, b);
  lo = std::max(lo, a);
  hi = std::min(hi, b);
}

// Transforms the fixed-point stepping can follow: finite, and not so steep or far that a row's positions leave the
// 32-bit range (no gauge comes near: these are thousands of times past any scale a panel asks for).
bool Steppable(const Transform& t) {
  for (double c : {t.xx, t.xy, t.yx, t.yy})
    if (!(std::abs(c) <= 0x1p20)) return false;
  return std::abs(t.x0) <= 0x1p40 && std::abs(t.y0) <= 0x1p40;
}

// The columns [xs, xe) of canvas row y within [x0, x1) whose samples can touch `p`, and the index-space sample
// position of column xs in 32.32 fixed point. Sample positions are pixel centres of the picture: shifted by half a
// pixel to index space. False when none can.
bool RowSpan(const Transform& t, const Picture& p, int y, int x0, int x1, int& xs, int& xe, int64_t& u, int64_t& v) {
  double bu = t.xx * 0.5 + t.xy * (y + 0.5) + t.x0 - 0.5, bv = t.yx * 0.5 + t.yy * (y + 0.5) + t.y0 - 0.5;
  double lo = x0, hi = x1;
  Clip(bu, t.xx, -1, p.width, lo, hi);
  Clip(bv, t.yx, -1, p.height, lo, hi);
  if (!(lo < hi)) return false;
  xs = std::max(x0, static_cast<int>(std::floor(lo)));
  xe = std::min(x1, static_cast<int>(std::ceil(hi)));
  u = Fixed(bu + t.xx * xs), v = Fixed(bv + t.yx * xs);
  return xs < xe;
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

// Lays `count` layer pixels over as many canvas pixels (same arithmetic as Over).
template <bool kFast>
void OverRow(uint8_t* d, const uint8_t* s, int count) {
  int x = 0;
#if defined(__SSE2__)
  if constexpr (kFast) {
    // Four pixels at a time: runs of opaque pixels are copied, transparent ones skipped, the rest blended with
    // d = s + round(d * (255 - a) / 255), the saturating add standing for the clamp.
    const __m128i zero = _mm_setzero_si128(), opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i all = _mm_set1_epi16(255), half = _mm_set1_epi16(128);
    for (; x + 4 <= count; x += 4, s += 16, d += 16) {
      __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(src, opaque), opaque)) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), src);
        continue;
      }
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(src, zero)) == 0xFFFF) continue;
      __m128i dst = _mm_loadu_si128(reinterpret_cast<__m128i*>(d));
      auto keep = [&](__m128i s16, __m128i d16) {
        __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(all, a)), half);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
      };
      __m128i lo = keep(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
      __m128i hi = keep(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_adds_epu8(src, _mm_packus_epi16(lo, hi)));
    }
  }
#endif
  for (; x < count; ++x, s += 4, d += 4) {
    uint32_t p = Load(s);
    if (p >> 24 == 255) {
      std::memcpy(d, s, 4);
    } else if (p != 0) {
      Over(d, Spread(p));
    }
  }
}

Rect OffsetReach(const Picture& canvas, const Picture& layer, int dx, int dy) {
  return Rect{-dx, -dy, layer.width - dx, layer.height - dy}.Intersect(WholeOf(canvas));
}

template <bool kFast>
void DrawOffset(Picture& canvas, const Picture& layer, int dx, int dy, const Rect& clip) {
  const Rect r = OffsetReach(canvas, layer, dx, dy).Intersect(clip);
  if (r.empty()) return;
  for (int y = r.y0; y < r.y1; ++y) OverRow<kFast>(canvas.At(r.x0, y), layer.At(r.x0 + dx, y + dy), r.x1 - r.x0);
}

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

template <bool kFast>
void DrawSpriteWith(Picture& canvas, double scale_x, double scale_y, const Picture& texture, const IndexedBitmap& mask,
                    const SpritePlacement& place, const Rect& clip) {
  // What each mask colour does, decided once per palette entry rather than per pixel.
  enum : uint8_t { kNothing, kTexture, kArtwork };
  std::array<uint8_t, 256> kind;
  std::array<uint64_t, 256> artwork;
  for (int i = 0; i < 256; ++i) {
    Rgb m = mask.palette[i];
    kind[i] = m == Rgb{0, 0, 0} ? kNothing : m == Rgb{1, 1, 1} ? kTexture : kArtwork;
    artwork[i] = Spread(m.r | m.g << 8 | m.b << 16 | 255u << 24);
  }
  // Row spans are found over the whole window so that a clipped draw samples exactly as a whole one.
  const Rect window = SpriteWindow(canvas, scale_x, scale_y, mask, place);
  const Rect drawn = window.Intersect(clip);
  if (drawn.empty()) return;
  // The mask pixel under each canvas column: the one holding the column's centre (-1 for none).
  auto under = [](int at, double scale, int32_t position, int size) {
    double m = std::floor((at + 0.5) / scale) - position;
    return m >= 0 && m < size ? static_cast<int>(m) : -1;
  };
  std::vector<int> column(static_cast<size_t>(drawn.x1 - drawn.x0));
  for (int x = drawn.x0; x < drawn.x1; ++x)
    column[x - drawn.x0] = under(x - place.origin.x, scale_x, place.position.x, mask.width);
  const Transform t = SpriteTexture(scale_x, scale_y, texture, place);
  const bool textured = Steppable(t) && texture.width > 0 && texture.height > 0;
  const int64_t du = textured ? Fixed(t.xx) : 0, dv = textured ? Fixed(t.yx) : 0;
  for (int y = drawn.y0; y < drawn.y1; ++y) {
    int my = under(y - place.origin.y, scale_y, place.position.y, mask.height);
    if (my < 0) continue;
    const uint8_t* row = &mask.pixels[static_cast<size_t>(my) * mask.width];
    // Window pixels outside [xs, xe) sample nothing of the texture; the artwork shows everywhere.
    int xs = window.x0, xe = window.x0;
    int64_t u = 0, v = 0;
    if (!textured || !RowSpan(t, texture, y, window.x0, window.x1, xs, xe, u, v)) xs = xe = window.x0;
    if (xs < drawn.x0) {
      u += du * (drawn.x0 - xs), v += dv * (drawn.x0 - xs);
      xs = drawn.x0;
    }
    xe = std::min(xe, drawn.x1);
    xs = std::min(xs, drawn.x1);
    xe = std::max(xe, xs);
    auto artwork_only = [&](int from, int to) {
      for (int x = from; x < to; ++x)
        if (int mx = column[x - drawn.x0]; mx >= 0 && kind[row[mx]] == kArtwork)
          Over(canvas.At(x, y), artwork[row[mx]]);
    };
    artwork_only(drawn.x0, xs);
    uint8_t* d = xs < xe ? canvas.At(xs, y) : nullptr;
    for (int x = xs; x < xe; ++x, u += du, v += dv, d += 4) {
      int mx = column[x - drawn.x0];
      if (mx < 0) continue;
      uint8_t index = row[mx];
      if (kind[index] == kTexture) {
        OverSample<kFast>(d, texture, u, v);
      } else if (kind[index] == kArtwork) {
        Over(d, artwork[index]);
      }
    }
    artwork_only(xe, drawn.x1);
  }
}

template <bool kFast>
void DrawLayerWith(Picture& canvas, const Picture& layer, const Transform& t, const Rect& clip) {
  if (layer.width <= 0 || layer.height <= 0) return;
  if (int dx, dy; WholePixelOffset(t, dx, dy)) return DrawOffset<kFast>(canvas, layer, dx, dy, clip);
  // A turn by an angle that is not a number, or a layer shrunk a millionfold, draws nothing.
  if (!Steppable(t)) return;
  int x0, y0, x1, y1;
  Bounds(canvas, layer, t, x0, y0, x1, y1);
  const Rect drawn = Rect{x0, y0, x1, y1}.Intersect(clip);
  if (drawn.empty()) return;
  const int64_t du = Fixed(t.xx), dv = Fixed(t.yx);
  for (int y = drawn.y0; y < drawn.y1; ++y) {
    // Along the row the sample position moves by (xx, yx) per pixel; only the span that can touch the layer. The
    // span is found over the whole canvas row, then clipped, so that a clipped draw samples as a whole one.
    int xs, xe;
    int64_t u, v;
    if (!RowSpan(t, layer, y, x0, x1, xs, xe, u, v)) continue;
    if (xs < drawn.x0) {
      u += du * (drawn.x0 - xs), v += dv * (drawn.x0 - xs);
      xs = drawn.x0;
    }
    xe = std::min(xe, drawn.x1);
    uint8_t* d = xs < xe ? canvas.At(xs, y) : nullptr;
    for (int x = xs; x < xe; ++x, u += du, v += dv, d += 4) OverSample<kFast>(d, layer, u, v);
  }
}

#if defined(__SSE2__)
constexpr RasterPath kFastest = RasterPath::kFast;
#else
constexpr RasterPath kFastest = RasterPath::kPortable;
#endif
thread_local RasterPath path = kFastest;

}  // namespace

RasterPath SetRasterPath(RasterPath use) { return std::exchange(path, use); }

void DrawLayer(Picture& canvas, const Picture& layer, const Transform& to_layer, const Rect& clip) {
  if (path == RasterPath::kFast) return DrawLayerWith<true>(canvas, layer, to_layer, clip);
  DrawLayerWith<false>(canvas, layer, to_layer, clip);
}

void DrawSprite(Picture& canvas, double scale_x, double scale_y, const Picture& texture, const IndexedBitmap& mask,
                const SpritePlacement& place, const Rect& clip) {
  if (path == RasterPath::kFast) return DrawSpriteWith<true>(canvas, scale_x, scale_y, texture, mask, place, clip);
  DrawSpriteWith<false>(canvas, scale_x, scale_y, texture, mask, place, clip);
}

Rect SpriteReach(const Picture& canvas, double scale_x, double scale_y, const IndexedBitmap& mask,
                 const SpritePlacement& place) {
  return SpriteWindow(canvas, scale_x, scale_y, mask, place);
}

Rect LayerReach(const Picture& canvas, const Picture& layer, const Transform& t) {
  if (layer.width <= 0 || layer.height <= 0) return {};
  if (int dx, dy; WholePixelOffset(t, dx, dy)) return OffsetReach(canvas, layer, dx, dy);
  if (!Steppable(t)) return {};
  Rect r;
  Bounds(canvas, layer, t, r.x0, r.y0, r.x1, r.y1);
  return r;
}

void Fill(Picture& canvas, Rgb colour, const Rect& clip) {
  const Rect r = clip.Intersect(WholeOf(canvas));
  if (r.empty()) return;
  const uint8_t pixel[4] = {colour.r, colour.g, colour.b, 255};
  // One row pixel by pixel, the others copied from it.
  const size_t row = static_cast<size_t>(r.x1 - r.x0) * 4;
  uint8_t* first = canvas.At(r.x0, r.y0);
  for (size_t i = 0; i < row; i += 4) std::memcpy(first + i, pixel, 4);
  for (int y = r.y0 + 1; y < r.y1; ++y) std::memcpy(canvas.At(r.x0, y), first, row);
}

}  // namespace gaugehost
