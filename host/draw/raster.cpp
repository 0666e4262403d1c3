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

#include "host/draw/row_span.h"

#if defined(__SSE2__)
#include <emmintrin.h>
// AVX2 functions are built alongside and used where the processor has them; GAUGEHOST_NO_AVX2 leaves them out.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(GAUGEHOST_NO_AVX2)
#define GAUGEHOST_AVX2 1
#include <immintrin.h>
#endif
#endif

namespace gaugehost {

using row_span::Fixed;
using row_span::RowSpan;
using row_span::RowSpans;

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

uint32_t Texel(const Picture& p, int x, int y) {
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(p.width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(p.height))
    return 0;
  return Load(p.At(x, y));
}

// Lays the bilinear sample of `p` at index-space (u, v), 32.32 fixed point, over the canvas pixel `d`; outside the
// picture is transparent. Columns are blended first, then the two columns, each step rounded to 8 bits. With kSimd
// in SSE2, else in plain C++: the same pixels. Inlined into the row loops, which keeps its constants in registers.
template <bool kSimd>
[[gnu::always_inline]] inline void OverSample(uint8_t* d, const Picture& p, int64_t u, int64_t v) {
  int iu = static_cast<int>(u >> 32), iv = static_cast<int>(v >> 32);
  // Weights in 256ths, rounded: a fraction a hair below 1 weighs the next pixel fully.
  int fu = static_cast<int>(((static_cast<uint64_t>(u) >> 23 & 0x1FF) + 1) >> 1);
  int fv = static_cast<int>(((static_cast<uint64_t>(v) >> 23 & 0x1FF) + 1) >> 1);
#if defined(__SSE2__)
  if constexpr (kSimd) {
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
    return;
  }
#endif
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

bool HasAvx2() {
#if defined(GAUGEHOST_AVX2)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

// The inner loops this thread is asked to draw with (SetRasterPath); where the machine lacks them, the next.
thread_local RasterPath path = RasterPath::kAvx512;

// Whether drawing takes the SSE2 loops, and whether the AVX2 ones.
bool Simd() {
#if defined(__SSE2__)
  return path != RasterPath::kPortable;
#else
  return false;
#endif
}
bool HasAvx512() {
#if defined(GAUGEHOST_AVX2)
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
  return has;
#else
  return false;
#endif
}
bool Avx2() { return (path == RasterPath::kAvx512 || path == RasterPath::kAvx2) && HasAvx2(); }
bool Avx512() { return path == RasterPath::kAvx512 && HasAvx512(); }

// `count` canvas pixels from `d` sampled along a row, the first at (u, v).
struct RowRun {
  uint8_t* d;
  int64_t u, v;
  int count;
};

// The sample position `k` steps along a row from (u, v): the same sum as stepping one pixel at a time.
int64_t Step(int64_t u, int64_t du, int k) {
  return static_cast<int64_t>(static_cast<uint64_t>(u) + static_cast<uint64_t>(du) * static_cast<uint64_t>(k));
}

#if defined(__SSE2__)
// The low 32 bits of each 64-bit lane of a and of b: [a0, a1, b0, b1].
__m128i LowHalves(__m128i a, __m128i b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// (a * (256 - w) + b * w + 128) >> 8 in each 16-bit lane, written as a * 256 + (b - a) * w: the lanes wrap on the
// way, but the true result, at most 65408, fits.
__m128i Mix(__m128i a, __m128i b, __m128i w) {
  __m128i t = _mm_add_epi16(_mm_slli_epi16(a, 8), _mm_mullo_epi16(_mm_sub_epi16(b, a), w));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_set1_epi16(128)), 8);
}

// d * (255 - a) / 255 rounded, for the channels of a source pixel s (alpha in lane 3) and destination d, each in
// 16-bit lanes.
__m128i Keep(__m128i s16, __m128i d16) {
  __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(_mm_set1_epi16(255), a)), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Four pixels over four: d = s + round(d * (255 - a) / 255), the saturating add standing for the clamp. An opaque
// source gives s, a transparent black one d.
__m128i OverAll(__m128i s, __m128i d) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_adds_epu8(s, _mm_packus_epi16(Keep(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero)),
                                           Keep(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero))));
}

// Four samples laid over four canvas pixels as OverSample lays one: a sample of alpha 0 leaves its pixel.
[[gnu::always_inline]] inline void OverFour(uint8_t* d, __m128i s) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i alpha = _mm_and_si128(s, opaque);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, opaque)) == 0xFFFF)
    return _mm_storeu_si128(reinterpret_cast<__m128i*>(d), s);
  const __m128i clear = _mm_cmpeq_epi32(alpha, _mm_setzero_si128());
  if (_mm_movemask_epi8(clear) == 0xFFFF) return;
  const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                   _mm_or_si128(_mm_and_si128(clear, dst), _mm_andnot_si128(clear, OverAll(s, dst))));
}

// Four samples, each with its four texels inside the picture, laid over four canvas pixels: OverSample's
// arithmetic, four at a time. `u` and `v` hold the four positions as two pairs of 64-bit lanes each.
[[gnu::always_inline]] inline void OverSample4(uint8_t* d, const uint8_t* pixels, size_t stride, __m128i pair_weight,
                                               const __m128i u[2], const __m128i v[2]) {
  // Bits 23 to 54 of each position: the whole part above 9 bits of fraction.
  const __m128i su = LowHalves(_mm_srli_epi64(u[0], 23), _mm_srli_epi64(u[1], 23));
  const __m128i sv = LowHalves(_mm_srli_epi64(v[0], 23), _mm_srli_epi64(v[1], 23));
  const __m128i nine = _mm_set1_epi32(0x1FF), one = _mm_set1_epi32(1);
  const __m128i fu = _mm_srli_epi32(_mm_add_epi32(_mm_and_si128(su, nine), one), 1);
  const __m128i fv = _mm_srli_epi32(_mm_add_epi32(_mm_and_si128(sv, nine), one), 1);
  // Texel offsets iv * width + iu, in pixels: whole parts below 2^15 pair up for one multiply-add.
  const __m128i at =
      _mm_madd_epi16(_mm_or_si128(_mm_srai_epi32(su, 9), _mm_slli_epi32(_mm_srai_epi32(sv, 9), 16)), pair_weight);
  alignas(16) uint32_t offset[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(offset), at);
  auto pair = [&](int k, size_t down) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels + offset[k] * size_t{4} + down));
  };
  auto pairs = [&](int a, int b, size_t down) { return _mm_unpacklo_epi64(pair(a, down), pair(b, down)); };
  const __m128i top_ab = pairs(0, 1, 0), bottom_ab = pairs(0, 1, stride);
  const __m128i top_cd = pairs(2, 3, 0), bottom_cd = pairs(2, 3, stride);
  const __m128i zero = _mm_setzero_si128();
  // Sixteen transparent texels leave the canvas as it is.
  const __m128i any = _mm_or_si128(_mm_or_si128(top_ab, bottom_ab), _mm_or_si128(top_cd, bottom_cd));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) return;
  // Where a sample's four texels are one colour, the weights give back that colour exactly.
  const __m128i same_ab =
      _mm_and_si128(_mm_cmpeq_epi32(top_ab, bottom_ab), _mm_cmpeq_epi32(top_ab, _mm_shuffle_epi32(top_ab, 0xB1)));
  const __m128i same_cd =
      _mm_and_si128(_mm_cmpeq_epi32(top_cd, bottom_cd), _mm_cmpeq_epi32(top_cd, _mm_shuffle_epi32(top_cd, 0xB1)));
  if (_mm_movemask_epi8(_mm_and_si128(same_ab, same_cd)) == 0xFFFF) return OverFour(d, LowHalves(top_ab, top_cd));
  // Each weight across the lanes of its pixel: fv over both texels of a column pair, fu over four channels.
  __m128i wv = _mm_packs_epi32(fv, fv);
  wv = _mm_unpacklo_epi16(wv, wv);                                                       // A A B B C C D D
  const __m128i wv_ab = _mm_unpacklo_epi32(wv, wv), wv_cd = _mm_unpackhi_epi32(wv, wv);  // A x4 B x4, C x4 D x4
  __m128i wu = _mm_packs_epi32(fu, fu);
  wu = _mm_unpacklo_epi16(wu, wu);
  const __m128i wu_ab = _mm_unpacklo_epi32(wu, wu), wu_cd = _mm_unpackhi_epi32(wu, wu);
  auto two = [&](__m128i top, __m128i bottom, __m128i wv2, __m128i wu2) {
    // Columns first: for each pixel its left and right texel blended down the column.
    const __m128i ca = Mix(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero), _mm_shuffle_epi32(wv2, 0x00));
    const __m128i cb = Mix(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero), _mm_shuffle_epi32(wv2, 0xAA));
    return Mix(_mm_unpacklo_epi64(ca, cb), _mm_unpackhi_epi64(ca, cb), wu2);
  };
  OverFour(d, _mm_packus_epi16(two(top_ab, bottom_ab, wv_ab, wu_ab), two(top_cd, bottom_cd, wv_cd, wu_cd)));
}
#endif

#if defined(GAUGEHOST_AVX2)
// The same arithmetic eight pixels at a time, for processors that have AVX2 (checked when drawing).
#define AVX2_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

AVX2_INLINE __m256i Mix8(__m256i a, __m256i b, __m256i w) {
  __m256i t = _mm256_add_epi16(_mm256_slli_epi16(a, 8), _mm256_mullo_epi16(_mm256_sub_epi16(b, a), w));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(128)), 8);
}

AVX2_INLINE __m256i Keep8(__m256i s16, __m256i d16) {
  __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF);
  __m256i t =
      _mm256_add_epi16(_mm256_mullo_epi16(d16, _mm256_sub_epi16(_mm256_set1_epi16(255), a)), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// OverAll for eight pixels.
AVX2_INLINE __m256i OverAll8(__m256i s, __m256i d) {
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_adds_epu8(s, _mm256_packus_epi16(Keep8(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero)),
                                                 Keep8(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero))));
}

// OverFour for eight samples.
AVX2_INLINE void OverEight(uint8_t* d, __m256i s) {
  // Alpha 255 spreads to all ones; alpha 0 leaves nothing.
  const __m256i ones = _mm256_cmpeq_epi32(s, s);
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_srai_epi32(s, 24), ones)) == -1)
    return _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), s);
  const __m256i clear = _mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), _mm256_setzero_si256());
  if (_mm256_movemask_epi8(clear) == -1) return;
  const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_blendv_epi8(OverAll8(s, dst), dst, clear));
}

// OverRow's rule for eight layer pixels: opaque ones copied, transparent black ones skipped, the rest blended. On a
// canvas just painted (kPainted) the colour is taken for what is beneath, and every pixel written.
template <bool kPainted>
AVX2_INLINE void LayEight(uint8_t* d, __m256i src, __m256i colour) {
  const __m256i solid = _mm256_cmpeq_epi32(_mm256_srai_epi32(src, 24), _mm256_cmpeq_epi32(src, src));
  if (_mm256_movemask_epi8(solid) == -1) return _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), src);
  const __m256i clear = _mm256_cmpeq_epi32(src, _mm256_setzero_si256());
  if (_mm256_movemask_epi8(clear) == -1) {
    if (kPainted) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), colour);
    return;
  }
  const __m256i dst = kPainted ? colour : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
  // A bitmap's pixels are opaque or transparent black: the rule picks one or the other.
  const __m256i over = _mm256_movemask_epi8(_mm256_or_si256(solid, clear)) == -1 ? _mm256_blendv_epi8(dst, src, solid)
                                                                                 : OverAll8(src, dst);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), over);
}

// OverRow over the first count / 8 * 8 pixels, 32 at a time through runs of opaque or transparent pixels. Returns
// the pixels done.
template <bool kPainted>
[[gnu::target("avx2")]] int OverRow8(uint8_t* d, const uint8_t* s, int count, uint32_t painted) {
  const __m256i colour = _mm256_set1_epi32(static_cast<int>(painted));
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 32 <= count; x += 32, s += 128, d += 128) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 64));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 96));
    const __m256i all = _mm256_and_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, e));
    if (_mm256_testc_si256(all, alpha)) {  // every alpha 255
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), b);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64), c);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 96), e);
      continue;
    }
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, e));
    if (_mm256_testz_si256(any, any)) {
      if (kPainted) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), colour);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), colour);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64), colour);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 96), colour);
      }
      continue;
    }
    LayEight<kPainted>(d, a, colour), LayEight<kPainted>(d + 32, b, colour);
    LayEight<kPainted>(d + 64, c, colour), LayEight<kPainted>(d + 96, e, colour);
  }
  for (; x + 8 <= count; x += 8, s += 32, d += 32)
    LayEight<kPainted>(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), colour);
  return x;
}

// Bits 23 to 54 of eight positions held as [0 1 4 5] and [2 3 6 7] in 64-bit lanes, in order.
AVX2_INLINE __m256i Above23(__m256i a, __m256i b) {
  return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(_mm256_srli_epi64(a, 23)),
                                               _mm256_castsi256_ps(_mm256_srli_epi64(b, 23)), _MM_SHUFFLE(2, 0, 2, 0)));
}

// The 8 bytes at a, b, c and e (each `down` bytes on) in the 64-bit lanes of one register.
AVX2_INLINE __m256i Pairs(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* e, size_t down) {
  auto two = [](const uint8_t* x, const uint8_t* y) {
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x))),
                                         reinterpret_cast<const double*>(y)));
  };
  return _mm256_inserti128_si256(_mm256_castsi128_si256(two(a + down, b + down)), two(c + down, e + down), 1);
}

AVX2_INLINE __m256i Weight8(__m256i s) {
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_and_si256(s, _mm256_set1_epi32(0x1FF)), _mm256_set1_epi32(1)), 1);
}

// Four 32-bit lanes of x, in the order [0 1 4 5] or [2 3 6 7], widened to 64-bit lanes.
AVX2_INLINE __m256i Wide(__m256i x, bool second) {
  const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  const __m256i p = _mm256_permutevar8x32_epi32(x, order);
  return _mm256_cvtepu32_epi64(second ? _mm256_extracti128_si256(p, 1) : _mm256_castsi256_si128(p));
}

// Eight samples' texels: for each, its top pair (left and right texel) and bottom pair, pixels [0 1 | 4 5] in the
// 64-bit lanes of the first register of each and [2 3 | 6 7] in the second.
struct Texels8 {
  __m256i top_a, top_b, bottom_a, bottom_b;
};

// The pairs at texel offsets `at` (in pixels from `pixels`), each with the pair one row below.
AVX2_INLINE Texels8 ReadPairs(const uint8_t* pixels, size_t stride, __m256i at) {
  alignas(32) uint32_t o[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(o), at);
  const uint8_t* below = pixels + stride;
  auto q = [&](const uint8_t* base, int j) { return base + o[j] * size_t{4}; };
  return {Pairs(q(pixels, 0), q(pixels, 1), q(pixels, 4), q(pixels, 5), 0),
          Pairs(q(pixels, 2), q(pixels, 3), q(pixels, 6), q(pixels, 7), 0),
          Pairs(q(below, 0), q(below, 1), q(below, 4), q(below, 5), 0),
          Pairs(q(below, 2), q(below, 3), q(below, 6), q(below, 7), 0)};
}

// The pairs of samples on or off the picture's edges, and of lanes outside `wanted` (left transparent). Each pair is
// read from a place clamped into the picture, then shifted into place and cleared where it leaves the picture,
// which gives what reading outside as transparent gives.
[[gnu::target("avx2"), gnu::noinline]] Texels8 EdgePairs(const uint8_t* pixels, int width, int height, __m256i iu,
                                                         __m256i iv, __m256i wanted) {
  const __m256i zero = _mm256_setzero_si256(), minus_one = _mm256_set1_epi32(-1);
  const __m256i w = _mm256_set1_epi32(width), last_row = _mm256_set1_epi32(height - 1);
  const __m256i cu = _mm256_min_epi32(_mm256_max_epi32(iu, zero), _mm256_set1_epi32(width - 2));
  const __m256i below = _mm256_sub_epi32(iv, minus_one);
  const __m256i ct = _mm256_min_epi32(_mm256_max_epi32(iv, zero), last_row);
  const __m256i cb = _mm256_min_epi32(_mm256_max_epi32(below, zero), last_row);
  alignas(32) uint32_t top[8], bottom[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(top), _mm256_add_epi32(cu, _mm256_mullo_epi32(ct, w)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(bottom), _mm256_add_epi32(cu, _mm256_mullo_epi32(cb, w)));
  auto at = [&](const uint32_t* o, int j) { return pixels + o[j] * size_t{4}; };
  Texels8 t{Pairs(at(top, 0), at(top, 1), at(top, 4), at(top, 5), 0),
            Pairs(at(top, 2), at(top, 3), at(top, 6), at(top, 7), 0),
            Pairs(at(bottom, 0), at(bottom, 1), at(bottom, 4), at(bottom, 5), 0),
            Pairs(at(bottom, 2), at(bottom, 3), at(bottom, 6), at(bottom, 7), 0)};
  // Left texel off the left edge: the pair is (nothing, texel 0); right texel off the right edge: (last, nothing).
  // A shift by 64 clears the pair.
  const __m256i thirty_two = _mm256_set1_epi32(32), all = _mm256_set1_epi32(64);
  const __m256i gone =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(minus_one, iu),
                                      _mm256_cmpgt_epi32(iu, _mm256_sub_epi32(w, _mm256_set1_epi32(1)))),
                      _mm256_xor_si256(wanted, minus_one));
  const __m256i left = _mm256_and_si256(_mm256_cmpeq_epi32(iu, minus_one), thirty_two);
  const __m256i right = _mm256_and_si256(_mm256_cmpeq_epi32(iu, _mm256_sub_epi32(w, _mm256_set1_epi32(1))), thirty_two);
  const __m256i top_left =
      _mm256_blendv_epi8(left, all, _mm256_or_si256(gone, _mm256_xor_si256(_mm256_cmpeq_epi32(ct, iv), minus_one)));
  const __m256i bottom_left =
      _mm256_blendv_epi8(left, all, _mm256_or_si256(gone, _mm256_xor_si256(_mm256_cmpeq_epi32(cb, below), minus_one)));
  const __m256i right_a = Wide(right, false), right_b = Wide(right, true);
  t.top_a = _mm256_srlv_epi64(_mm256_sllv_epi64(t.top_a, Wide(top_left, false)), right_a);
  t.top_b = _mm256_srlv_epi64(_mm256_sllv_epi64(t.top_b, Wide(top_left, true)), right_b);
  t.bottom_a = _mm256_srlv_epi64(_mm256_sllv_epi64(t.bottom_a, Wide(bottom_left, false)), right_a);
  t.bottom_b = _mm256_srlv_epi64(_mm256_sllv_epi64(t.bottom_b, Wide(bottom_left, true)), right_b);
  return t;
}

// The samples weighed from their texels: columns first, then the two columns.
AVX2_INLINE __m256i Weigh8(const Texels8& t, __m256i su, __m256i sv) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fu = Weight8(su), fv = Weight8(sv);
  const __m256i wu = _mm256_or_si256(fu, _mm256_slli_epi32(fu, 16)),
                wv = _mm256_or_si256(fv, _mm256_slli_epi32(fv, 16));
  // Columns: pixels [0 | 4], [1 | 5], [2 | 6], [3 | 7], each its left and right texel down the column.
  const __m256i c04 = Mix8(_mm256_unpacklo_epi8(t.top_a, zero), _mm256_unpacklo_epi8(t.bottom_a, zero),
                           _mm256_permutevar8x32_epi32(wv, _mm256_setr_epi32(0, 0, 0, 0, 4, 4, 4, 4)));
  const __m256i c15 = Mix8(_mm256_unpackhi_epi8(t.top_a, zero), _mm256_unpackhi_epi8(t.bottom_a, zero),
                           _mm256_permutevar8x32_epi32(wv, _mm256_setr_epi32(1, 1, 1, 1, 5, 5, 5, 5)));
  const __m256i c26 = Mix8(_mm256_unpacklo_epi8(t.top_b, zero), _mm256_unpacklo_epi8(t.bottom_b, zero),
                           _mm256_permutevar8x32_epi32(wv, _mm256_setr_epi32(2, 2, 2, 2, 6, 6, 6, 6)));
  const __m256i c37 = Mix8(_mm256_unpackhi_epi8(t.top_b, zero), _mm256_unpackhi_epi8(t.bottom_b, zero),
                           _mm256_permutevar8x32_epi32(wv, _mm256_setr_epi32(3, 3, 3, 3, 7, 7, 7, 7)));
  // Rows: pixels [0 1 | 4 5] and [2 3 | 6 7], left column against right.
  const __m256i r01 = Mix8(_mm256_unpacklo_epi64(c04, c15), _mm256_unpackhi_epi64(c04, c15),
                           _mm256_permutevar8x32_epi32(wu, _mm256_setr_epi32(0, 0, 1, 1, 4, 4, 5, 5)));
  const __m256i r23 = Mix8(_mm256_unpacklo_epi64(c26, c37), _mm256_unpackhi_epi64(c26, c37),
                           _mm256_permutevar8x32_epi32(wu, _mm256_setr_epi32(2, 2, 3, 3, 6, 6, 7, 7)));
  return _mm256_packus_epi16(r01, r23);
}

// The eight samples from their texels and the position bits above 23 (for the weights), in order.
AVX2_INLINE __m256i Bilinear8(const Texels8& t, __m256i su, __m256i sv) {
  // Where a sample's four texels are one colour, the weights give back that colour exactly (transparent black
  // included, the commonest case).
  const __m256i same =
      _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(t.top_a, t.bottom_a),
                                        _mm256_cmpeq_epi32(t.top_a, _mm256_shuffle_epi32(t.top_a, 0xB1))),
                       _mm256_and_si256(_mm256_cmpeq_epi32(t.top_b, t.bottom_b),
                                        _mm256_cmpeq_epi32(t.top_b, _mm256_shuffle_epi32(t.top_b, 0xB1))));
  if (_mm256_movemask_epi8(same) == -1)
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(t.top_a), _mm256_castsi256_ps(t.top_b), _MM_SHUFFLE(2, 0, 2, 0)));
  return Weigh8(t, su, sv);
}

// Whether every texel that samples from (u0, v0) to (u1, v1), and all between, can read (a block of at most 16 by
// 4 texels inside the picture) is one colour, and which: those samples are that colour, the weights of equal texels
// giving it back exactly. The magnified sky and ground of a horizon are such blocks.
AVX2_INLINE bool UniformBlock(const uint8_t* pixels, int width, int height, int64_t u0, int64_t v0, int64_t u1,
                              int64_t v1, uint32_t& colour) {
  const int64_t left = std::min(u0, u1) >> 32, right = (std::max(u0, u1) >> 32) + 1;
  const int64_t top = std::min(v0, v1) >> 32, bottom = (std::max(v0, v1) >> 32) + 1;
  if (left < 0 || top < 0 || right >= width || bottom >= height || right - left >= 16 || bottom - top >= 4 ||
      left + 16 > width)
    return false;
  const uint8_t* row = pixels + (static_cast<size_t>(top) * width + left) * 4;
  std::memcpy(&colour, row, 4);
  const __m256i c = _mm256_set1_epi32(static_cast<int>(colour)), lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const int across = static_cast<int>(right - left) + 1;
  const __m256i first = _mm256_cmpgt_epi32(_mm256_set1_epi32(across), lane);
  const __m256i second = _mm256_cmpgt_epi32(_mm256_set1_epi32(across - 8), lane);
  __m256i other = _mm256_setzero_si256();
  for (int64_t y = top; y <= bottom; ++y, row += static_cast<size_t>(width) * 4) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 32));
    other = _mm256_or_si256(other, _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpeq_epi32(a, c), first),
                                                   _mm256_andnot_si256(_mm256_cmpeq_epi32(b, c), second)));
  }
  return _mm256_testz_si256(other, other);
}

// Whether a group of samples from (u0, v0) to (u1, v1) reads only texels in the aid's transparent blocks, so that it
// leaves the canvas as it is: its samples lie on a line, so its texels lie between those of its first and last.
AVX2_INLINE bool Unseen(const SamplingAid& aid, int64_t u0, int64_t v0, int64_t u1, int64_t v1) {
  u0 >>= 32, v0 >>= 32, u1 >>= 32, v1 >>= 32;
  return aid.Clear(std::min(u0, u1), std::min(v0, v1), std::max(u0, u1) + 1, std::max(v0, v1) + 1);
}

// Whether such a group reads only texels of one colour, and which: its samples are then that colour, the weights of
// equal texels giving it back exactly.
AVX2_INLINE bool AllOf(const SamplingAid& aid, int64_t u0, int64_t v0, int64_t u1, int64_t v1, uint32_t& colour) {
  u0 >>= 32, v0 >>= 32, u1 >>= 32, v1 >>= 32;
  return aid.Uniform(std::min(u0, u1), std::min(v0, v1), std::max(u0, u1) + 1, std::max(v0, v1) + 1, colour);
}

// What sampling rows eight at a time needs that is the same for every row of a layer: the picture (at least two
// pixels each way and less than 2^15), the steps, and `aid`, if given, the picture's own (the picture is the aid's
// bordered copy).
struct Rows8 {
  const uint8_t* canvas_end;  // one past the canvas's last pixel
  const uint8_t* pixels;
  int width, height;
  size_t stride;
  int64_t du, dv;
  const SamplingAid* aid;
  // Where a row's samples lie close together (a magnified picture), each run of sixteen is first tried as one block
  // of texels; after a miss the run is sampled the usual way.
  bool blocks;
  __m256i step_u, step_v, block_u, block_v, run_u, run_v;
  // Pixels [0 1 4 5] from the row's first position, and two steps on, [2 3 6 7].
  __m256i first_u, first_v, second_u, second_v;
  __m256i w, last_pair, last_pair_row;
};

AVX2_INLINE Rows8 RowsOf(const uint8_t* pixels, int width, int height, int64_t du, int64_t dv, const SamplingAid* aid) {
  Rows8 c;
  c.pixels = pixels, c.width = width, c.height = height, c.stride = static_cast<size_t>(width) * 4;
  c.du = du, c.dv = dv, c.aid = aid;
  c.blocks = std::abs(du) < int64_t{1} << 32 && std::abs(dv) < int64_t{1} << 29;
  c.step_u = _mm256_set1_epi64x(Step(0, du, 8)), c.step_v = _mm256_set1_epi64x(Step(0, dv, 8));
  c.block_u = _mm256_set1_epi64x(Step(0, du, 16)), c.block_v = _mm256_set1_epi64x(Step(0, dv, 16));
  c.run_u = _mm256_set1_epi64x(Step(0, du, 32)), c.run_v = _mm256_set1_epi64x(Step(0, dv, 32));
  c.first_u = _mm256_set_epi64x(Step(0, du, 5), Step(0, du, 4), du, 0);
  c.first_v = _mm256_set_epi64x(Step(0, dv, 5), Step(0, dv, 4), dv, 0);
  c.second_u = _mm256_add_epi64(c.first_u, _mm256_set1_epi64x(Step(0, du, 2)));
  c.second_v = _mm256_add_epi64(c.first_v, _mm256_set1_epi64x(Step(0, dv, 2)));
  c.w = _mm256_set1_epi32(width);
  c.last_pair = _mm256_set1_epi32(width - 2), c.last_pair_row = _mm256_set1_epi32(height - 2);
  return c;
}

#define ROW_FUNCTION OverSampleRow8
#define ROW_INLINE AVX2_INLINE
#define ROW_WIDE 0
#include "host/draw/raster_row.inc"
#undef ROW_FUNCTION
#undef ROW_INLINE
#undef ROW_WIDE

[[gnu::target("avx2")]] void OverSampleRows8(const Picture& canvas, std::span<const RowRun> rows, const Picture& p,
                                             int64_t du, int64_t dv, const SamplingAid* aid) {
  Rows8 c = RowsOf(p.rgba.data(), p.width, p.height, du, dv, aid);
  c.canvas_end = canvas.rgba.data() + canvas.rgba.size();
  for (const RowRun& r : rows) OverSampleRow8(c, r.d, r.u, r.v, r.count);
}

// The same arithmetic sixteen samples at a time, for processors with AVX-512 (F, BW, VL and DQ; checked when
// drawing): the two groups of eight at k and k + 8 side by side, each 256-bit half laid out as the AVX2 loops lay
// out one group.
// GCC 12 takes the "undefined" upper lanes inside its own AVX-512 intrinsics for uninitialised values.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define AVX512_INLINE [[gnu::target("avx2,avx512f,avx512bw,avx512vl,avx512dq"), gnu::always_inline]] inline

AVX512_INLINE __m512i Mix16(__m512i a, __m512i b, __m512i w) {
  __m512i t = _mm512_add_epi16(_mm512_slli_epi16(a, 8), _mm512_mullo_epi16(_mm512_sub_epi16(b, a), w));
  return _mm512_srli_epi16(_mm512_add_epi16(t, _mm512_set1_epi16(128)), 8);
}

AVX512_INLINE __m512i Keep16(__m512i s16, __m512i d16) {
  __m512i a = _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(s16, 0xFF), 0xFF);
  __m512i t =
      _mm512_add_epi16(_mm512_mullo_epi16(d16, _mm512_sub_epi16(_mm512_set1_epi16(255), a)), _mm512_set1_epi16(128));
  return _mm512_srli_epi16(_mm512_add_epi16(t, _mm512_srli_epi16(t, 8)), 8);
}

// OverEight for sixteen samples, or for the first of them that `wanted` says: the pixels of the others, past the
// row, are neither read nor written.
AVX512_INLINE void OverSixteen(uint8_t* d, __m512i s, __mmask16 wanted = 0xFFFF) {
  const __m512i zero = _mm512_setzero_si512();
  const bool all = wanted == 0xFFFF;
  if (_mm512_cmpeq_epi32_mask(_mm512_srai_epi32(s, 24), _mm512_set1_epi32(-1)) == 0xFFFF)
    return all ? _mm512_storeu_si512(d, s) : _mm512_mask_storeu_epi32(d, wanted, s);
  const __mmask16 clear = _mm512_cmpeq_epi32_mask(_mm512_srli_epi32(s, 24), zero);
  if ((clear | ~wanted) == 0xFFFF) return;
  const __m512i dst = all ? _mm512_loadu_si512(d) : _mm512_maskz_loadu_epi32(wanted, d);
  const __m512i over =
      _mm512_adds_epu8(s, _mm512_packus_epi16(Keep16(_mm512_unpacklo_epi8(s, zero), _mm512_unpacklo_epi8(dst, zero)),
                                              Keep16(_mm512_unpackhi_epi8(s, zero), _mm512_unpackhi_epi8(dst, zero))));
  if (!all) return _mm512_mask_storeu_epi32(d, wanted & ~clear, over);
  _mm512_storeu_si512(d, _mm512_mask_blend_epi32(clear, over, dst));
}

// The 8 bytes at each of four texel offsets, `down` bytes on, in the 64-bit lanes [a b | c e] of each 128-bit lane.
AVX512_INLINE __m512i Pairs16(const uint8_t* base, const uint32_t* o, const int (&at)[8]) {
  auto two = [&](int x, int y) {
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + o[x] * size_t{4}))),
                     reinterpret_cast<const double*>(base + o[y] * size_t{4})));
  };
  const __m512i low = _mm512_inserti32x4(_mm512_zextsi128_si512(two(at[0], at[1])), two(at[2], at[3]), 1);
  return _mm512_inserti32x4(_mm512_inserti32x4(low, two(at[4], at[5]), 2), two(at[6], at[7]), 3);
}

// A group's positions, then the next group's.
AVX512_INLINE __m512i Both(__m256i first, __m256i step) {
  return _mm512_inserti64x4(_mm512_zextsi256_si512(first), _mm256_add_epi64(first, step), 1);
}

// Above23 for sixteen positions.
AVX512_INLINE __m512i Above23x16(__m512i a, __m512i b) {
  return _mm512_castps_si512(_mm512_shuffle_ps(_mm512_castsi512_ps(_mm512_srli_epi64(a, 23)),
                                               _mm512_castsi512_ps(_mm512_srli_epi64(b, 23)), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Weights w of samples a, b, e and f across the four 128-bit lanes.
AVX512_INLINE __m512i Lanes16(__m512i w, int a, int b, int e, int f) {
  return _mm512_permutexvar_epi32(_mm512_setr_epi32(a, a, a, a, b, b, b, b, e, e, e, e, f, f, f, f), w);
}

// Samples k to k + 15 (or to k + count - 1, the last of a row), from the AVX2 loops' positions of the group at k:
// laid, and true, when all their texels lie inside the picture; false, with nothing done, when not.
AVX512_INLINE bool Sample16(const Rows8& c, uint8_t* d, __m256i ua, __m256i ub, __m256i va, __m256i vb,
                            int count = 16) {
  __m512i su = Above23x16(Both(ua, c.step_u), Both(ub, c.step_u));
  __m512i sv = Above23x16(Both(va, c.step_v), Both(vb, c.step_v));
  const __mmask16 wanted = static_cast<__mmask16>((1u << count) - 1);
  if (count < 16) {
    // The samples past the row take the first one's place: they read what it reads, and are not laid.
    su = _mm512_mask_blend_epi32(wanted, _mm512_permutexvar_epi32(_mm512_setzero_si512(), su), su);
    sv = _mm512_mask_blend_epi32(wanted, _mm512_permutexvar_epi32(_mm512_setzero_si512(), sv), sv);
  }
  const __m512i iu = _mm512_srai_epi32(su, 9), iv = _mm512_srai_epi32(sv, 9);
  const __m512i last_pair = _mm512_set1_epi32(c.width - 2), last_pair_row = _mm512_set1_epi32(c.height - 2);
  if ((_mm512_cmpeq_epi32_mask(_mm512_min_epu32(iu, last_pair), iu) &
       _mm512_cmpeq_epi32_mask(_mm512_min_epu32(iv, last_pair_row), iv)) != 0xFFFF)
    return false;
  alignas(64) uint32_t o[16];
  _mm512_store_si512(o, _mm512_add_epi32(iu, _mm512_mullo_epi32(iv, _mm512_set1_epi32(c.width))));
  static constexpr int kA[8] = {0, 1, 4, 5, 8, 9, 12, 13}, kB[8] = {2, 3, 6, 7, 10, 11, 14, 15};
  const uint8_t* below = c.pixels + c.stride;
  const __m512i top_a = Pairs16(c.pixels, o, kA), top_b = Pairs16(c.pixels, o, kB);
  const __m512i bottom_a = Pairs16(below, o, kA), bottom_b = Pairs16(below, o, kB);
  const __m512i any = _mm512_or_si512(_mm512_or_si512(top_a, bottom_a), _mm512_or_si512(top_b, bottom_b));
  if (_mm512_test_epi64_mask(any, any) == 0) return true;
  // Where every sample's four texels are one colour, that colour.
  const __mmask16 same = _mm512_cmpeq_epi32_mask(top_a, bottom_a) &
                         _mm512_cmpeq_epi32_mask(top_a, _mm512_shuffle_epi32(top_a, _MM_PERM_CDAB)) &
                         _mm512_cmpeq_epi32_mask(top_b, bottom_b) &
                         _mm512_cmpeq_epi32_mask(top_b, _mm512_shuffle_epi32(top_b, _MM_PERM_CDAB));
  if (same == 0xFFFF) {
    OverSixteen(d,
                _mm512_castps_si512(
                    _mm512_shuffle_ps(_mm512_castsi512_ps(top_a), _mm512_castsi512_ps(top_b), _MM_SHUFFLE(2, 0, 2, 0))),
                wanted);
    return true;
  }
  const __m512i zero = _mm512_setzero_si512(), nine = _mm512_set1_epi32(0x1FF), one = _mm512_set1_epi32(1);
  const __m512i fu = _mm512_srli_epi32(_mm512_add_epi32(_mm512_and_si512(su, nine), one), 1);
  const __m512i fv = _mm512_srli_epi32(_mm512_add_epi32(_mm512_and_si512(sv, nine), one), 1);
  const __m512i wu = _mm512_or_si512(fu, _mm512_slli_epi32(fu, 16)),
                wv = _mm512_or_si512(fv, _mm512_slli_epi32(fv, 16));
  const __m512i c04 =
      Mix16(_mm512_unpacklo_epi8(top_a, zero), _mm512_unpacklo_epi8(bottom_a, zero), Lanes16(wv, 0, 4, 8, 12));
  const __m512i c15 =
      Mix16(_mm512_unpackhi_epi8(top_a, zero), _mm512_unpackhi_epi8(bottom_a, zero), Lanes16(wv, 1, 5, 9, 13));
  const __m512i c26 =
      Mix16(_mm512_unpacklo_epi8(top_b, zero), _mm512_unpacklo_epi8(bottom_b, zero), Lanes16(wv, 2, 6, 10, 14));
  const __m512i c37 =
      Mix16(_mm512_unpackhi_epi8(top_b, zero), _mm512_unpackhi_epi8(bottom_b, zero), Lanes16(wv, 3, 7, 11, 15));
  const __m512i r01 =
      Mix16(_mm512_unpacklo_epi64(c04, c15), _mm512_unpackhi_epi64(c04, c15),
            _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 0, 1, 1, 4, 4, 5, 5, 8, 8, 9, 9, 12, 12, 13, 13), wu));
  const __m512i r23 =
      Mix16(_mm512_unpacklo_epi64(c26, c37), _mm512_unpackhi_epi64(c26, c37),
            _mm512_permutexvar_epi32(_mm512_setr_epi32(2, 2, 3, 3, 6, 6, 7, 7, 10, 10, 11, 11, 14, 14, 15, 15), wu));
  OverSixteen(d, _mm512_packus_epi16(r01, r23), wanted);
  return true;
}

#define ROW_FUNCTION OverSampleRow16
#define ROW_INLINE AVX512_INLINE
#define ROW_WIDE 1
#include "host/draw/raster_row.inc"
#undef ROW_FUNCTION
#undef ROW_INLINE
#undef ROW_WIDE

[[gnu::target("avx2,avx512f,avx512bw,avx512vl,avx512dq")]] void OverSampleRows16(const Picture& canvas,
                                                                                 std::span<const RowRun> rows,
                                                                                 const Picture& p, int64_t du,
                                                                                 int64_t dv, const SamplingAid* aid) {
  Rows8 c = RowsOf(p.rgba.data(), p.width, p.height, du, dv, aid);
  c.canvas_end = canvas.rgba.data() + canvas.rgba.size();
  for (const RowRun& r : rows) OverSampleRow16(c, r.d, r.u, r.v, r.count);
}
// LayEight's rule for the last `count` (under eight) layer pixels of a row: the canvas past them is neither read
// nor written.
template <bool kPainted>
[[gnu::target("avx2,avx512f,avx512bw,avx512vl,avx512dq")]] void LayFew(uint8_t* d, const uint8_t* s, int count,
                                                                       uint32_t painted) {
  const __mmask8 wanted = static_cast<__mmask8>((1u << count) - 1);
  const __m256i src = _mm256_maskz_loadu_epi32(wanted, s);  // transparent past the row
  const __m256i dst = kPainted ? _mm256_set1_epi32(static_cast<int>(painted)) : _mm256_maskz_loadu_epi32(wanted, d);
  const __m256i solid = _mm256_cmpeq_epi32(_mm256_srai_epi32(src, 24), _mm256_cmpeq_epi32(src, src));
  const __m256i clear = _mm256_cmpeq_epi32(src, _mm256_setzero_si256());
  const __m256i over = _mm256_movemask_epi8(_mm256_or_si256(solid, clear)) == -1 ? _mm256_blendv_epi8(dst, src, solid)
                                                                                 : OverAll8(src, dst);
  _mm256_mask_storeu_epi32(d, wanted, over);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// OverSample along `count` canvas pixels from d, the position (u, v) stepping by (du, dv) a pixel, four at a time
// with SSE2 where drawing may use it.
void OverSampleRow(uint8_t* d, const Picture& p, int64_t u, int64_t v, int64_t du, int64_t dv, int count) {
  if (!Simd()) {
    for (int k = 0; k < count; ++k)
      OverSample<false>(d + static_cast<size_t>(k) * 4, p, Step(u, du, k), Step(v, dv, k));
    return;
  }
  int first = 0, last = count;
#if defined(__SSE2__)
  if (p.width < 0x8000 && p.height < 0x8000) {
    // Along a line the samples whose four texels all lie inside the picture are one run; the few around it, on the
    // picture's edges, are taken one by one.
    auto inside = [&](int k) {
      int64_t su = Step(u, du, k), sv = Step(v, dv, k);
      return su >= 0 && sv >= 0 && (su >> 32) + 1 < p.width && (sv >> 32) + 1 < p.height;
    };
    while (first < last && !inside(first)) ++first;
    while (last > first && !inside(last - 1)) --last;
    const size_t stride = static_cast<size_t>(p.width) * 4;
    const __m128i pair_weight = _mm_set1_epi32(1 | p.width << 16);
    const __m128i step_u = _mm_set1_epi64x(Step(0, du, 4)), step_v = _mm_set1_epi64x(Step(0, dv, 4));
    __m128i us[2] = {_mm_set_epi64x(Step(u, du, first + 1), Step(u, du, first)),
                     _mm_set_epi64x(Step(u, du, first + 3), Step(u, du, first + 2))};
    __m128i vs[2] = {_mm_set_epi64x(Step(v, dv, first + 1), Step(v, dv, first)),
                     _mm_set_epi64x(Step(v, dv, first + 3), Step(v, dv, first + 2))};
    int k = first;
    for (; k + 4 <= last; k += 4) {
      OverSample4(d + static_cast<size_t>(k) * 4, p.rgba.data(), stride, pair_weight, us, vs);
      for (__m128i& x : us) x = _mm_add_epi64(x, step_u);
      for (__m128i& x : vs) x = _mm_add_epi64(x, step_v);
    }
    for (int j = 0; j < first; ++j) OverSample<true>(d + static_cast<size_t>(j) * 4, p, Step(u, du, j), Step(v, dv, j));
    first = k;
  }
#endif
  for (int k = first; k < count; ++k)
    OverSample<true>(d + static_cast<size_t>(k) * 4, p, Step(u, du, k), Step(v, dv, k));
}

// OverSampleRow along each of `rows` of `canvas`, eight at a time where the processor has AVX2. `aid`, if given, is
// the one whose bordered copy `p` is.
void OverSampleRows(const Picture& canvas, std::span<const RowRun> rows, const Picture& p, int64_t du, int64_t dv,
                    const SamplingAid* aid) {
#if defined(GAUGEHOST_AVX2)
  if (Avx2() && p.width >= 2 && p.height >= 2 && p.width < 0x8000 && p.height < 0x8000)
    return Avx512() ? OverSampleRows16(canvas, rows, p, du, dv, aid) : OverSampleRows8(canvas, rows, p, du, dv, aid);
#else
  (void)canvas, (void)aid;
#endif
  for (const RowRun& r : rows) OverSampleRow(r.d, p, r.u, r.v, du, dv, r.count);
}

// The end of the run of `value` in row[from, to).
int SameRun(const uint8_t* row, int from, int to, uint8_t value) {
  int i = from;
#if defined(__SSE2__)
  const __m128i match = _mm_set1_epi8(static_cast<char>(value));
  for (const bool simd = Simd(); simd && i + 16 <= to; i += 16) {
    const unsigned same = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)), match)));
    if (same != 0xFFFF) return i + std::countr_one(same);
  }
#endif
  while (i < to && row[i] == value) ++i;
  return i;
}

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

// `layer` bordered, when rows are sampled eight at a time (null otherwise). The copy is kept for the next layer's,
// so that drawing allocates nothing once warm.
const Picture* Bordered(const Picture& layer) {
  if (!Avx2() || !Borderable(layer)) return nullptr;
  thread_local Picture copy;
  Border(layer, copy);
  return &copy;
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

// Lays `count` layer pixels over as many canvas pixels (same arithmetic as Over). With kPainted the canvas has just
// been painted `painted`: that colour is taken for what is beneath rather than read, and every pixel is written,
// which gives the same pixels as painting first.
template <bool kPainted>
void OverRow(uint8_t* d, const uint8_t* s, int count, uint32_t painted = 0) {
  int x = 0;
#if defined(__SSE2__)
  // Four pixels at a time: runs of opaque pixels are copied, transparent ones skipped, the rest blended.
#if defined(GAUGEHOST_AVX2)
  if (Avx512()) {
    // The row's last few pixels in one masked group.
    x = OverRow8<kPainted>(d, s, count, painted);
    if (x < count) LayFew<kPainted>(d + static_cast<size_t>(x) * 4, s + static_cast<size_t>(x) * 4, count - x, painted);
    return;
  }
  if (Avx2()) {
    x = OverRow8<kPainted>(d, s, count & ~3, painted);
    s += static_cast<size_t>(x) * 4, d += static_cast<size_t>(x) * 4;
  }
#endif
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i colour = _mm_set1_epi32(static_cast<int>(painted));
  for (const bool simd = Simd(); simd && x + 4 <= count; x += 4, s += 16, d += 16) {
    __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(src, opaque), opaque)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), src);
      continue;
    }
    if (!kPainted && _mm_movemask_epi8(_mm_cmpeq_epi32(src, _mm_setzero_si128())) == 0xFFFF) continue;
    __m128i dst = kPainted ? colour : _mm_loadu_si128(reinterpret_cast<__m128i*>(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), OverAll(src, dst));
  }
#endif
  for (; x < count; ++x, s += 4, d += 4) {
    if (kPainted) Store(d, painted);
    uint32_t p = Load(s);
    if (p >> 24 == 255) {
      std::memcpy(d, s, 4);
    } else if (p != 0) {
      Over(d, Spread(p));
    }
  }
}

uint32_t Opaque(Rgb colour) { return colour.r | colour.g << 8 | colour.b << 16 | 255u << 24; }

void FillRow(uint8_t* d, uint32_t pixel, int count) {
  for (int x = 0; x < count; ++x, d += 4) Store(d, pixel);
}

Rect OffsetReach(const Picture& canvas, const Picture& layer, int dx, int dy) {
  return Rect{-dx, -dy, layer.width - dx, layer.height - dy}.Intersect(WholeOf(canvas));
}

void DrawOffset(Picture& canvas, const Picture& layer, int dx, int dy, const Rect& clip) {
  const Rect r = OffsetReach(canvas, layer, dx, dy).Intersect(clip);
  const int x0 = r.x0, x1 = r.x1, y0 = r.y0, y1 = r.y1;
  if (r.empty()) return;
  for (int y = y0; y < y1; ++y) OverRow<false>(canvas.At(x0, y), layer.At(x0 + dx, y + dy), x1 - x0);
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
  const Rect window = SpriteWindow(canvas, scale_x, scale_y, mask, place);
  const Rect drawn = window.Intersect(clip);
  if (drawn.empty()) return;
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
  const bool wide = Avx512();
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
        end = x + (SameRun(row, mx + 1, std::min(mask.width, mx + drawn.x1 - x), index) - mx);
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
  OverSampleRows(canvas, runs, from, du, dv, aid);
}

RasterPath FastestRasterPath() {
#if defined(__SSE2__)
  return HasAvx512() ? RasterPath::kAvx512 : HasAvx2() ? RasterPath::kAvx2 : RasterPath::kSse2;
#else
  return RasterPath::kPortable;
#endif
}

RasterPath SetRasterPath(RasterPath use) { return std::exchange(path, use); }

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

void FillAndDraw(Picture& canvas, Rgb colour, const Picture& layer, const Transform& to_layer, const Rect& clip,
                 const SamplingAid* aid) {
  int dx, dy;
  if (layer.width <= 0 || layer.height <= 0 || !WholePixelOffset(to_layer, dx, dy)) {
    Fill(canvas, colour, clip);
    return DrawLayer(canvas, layer, to_layer, clip, aid);
  }
  const Rect r = clip.Intersect(WholeOf(canvas));
  const Rect on = OffsetReach(canvas, layer, dx, dy).Intersect(r);
  if (on.empty()) return Fill(canvas, colour, clip);
  const uint32_t pixel = Opaque(colour);
  for (int y = r.y0; y < r.y1; ++y) {
    if (y < on.y0 || y >= on.y1) {
      FillRow(canvas.At(r.x0, y), pixel, r.x1 - r.x0);
      continue;
    }
    FillRow(canvas.At(r.x0, y), pixel, on.x0 - r.x0);
    OverRow<true>(canvas.At(on.x0, y), layer.At(on.x0 + dx, y + dy), on.x1 - on.x0, pixel);
    FillRow(canvas.At(on.x1, y), pixel, r.x1 - on.x1);
  }
}

Rect LayerReach(const Picture& canvas, const Picture& layer, const Transform& t) {
  if (layer.width <= 0 || layer.height <= 0) return {};
  if (int dx, dy; WholePixelOffset(t, dx, dy)) return OffsetReach(canvas, layer, dx, dy);
  if (!Steppable(t)) return {};
  Rect r;
  Bounds(canvas, layer, t, r.x0, r.y0, r.x1, r.y1);
  return r;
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
  const Rect drawn = Rect{x0, y0, x1, y1}.Intersect(clip);
  if (drawn.empty()) return;
  const int64_t du = Fixed(t.xx), dv = Fixed(t.yx);
  // A layer smaller than the area it is drawn over (a needle) is sampled from a copy inside a transparent border,
  // where the samples on its edges have all their texels: the same results, without the edges' slower way.
  const Picture* from = &layer;
  int64_t shift = 0;
  if (aid && !aid->bordered().rgba.empty()) {
    from = &aid->bordered(), shift = int64_t{kBorder} << 32;
  } else if (aid = nullptr; drawn.area() >= int64_t{layer.width} * layer.height) {
    if (const Picture* copy = Bordered(layer)) from = copy, shift = int64_t{kBorder} << 32;
  }
  // Along a row the sample position moves by (xx, yx) per pixel; only the span that can touch the layer. The span
  // is found over the whole canvas row, then clipped, so that a clipped draw samples as a whole one. The rows are
  // found first and then sampled together, which keeps the sampling's set-up out of each row.
  thread_local std::vector<RowRun> rows;
  rows.clear();
  const RowSpans spans(t, layer);
  const bool wide = Avx512();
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
  OverSampleRows(canvas, rows, *from, du, dv, aid);
}

}  // namespace gaugehost
