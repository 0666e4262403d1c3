// The inner loops four samples, four pixels at a time with SSE2, which every x86-64 processor has.
#include "host/draw/raster_loops.h"

#if defined(GAUGEHOST_SSE2)
#include <emmintrin.h>

#include <bit>

namespace gaugehost::raster {
namespace {

// One sample as the generic loops lay it, in SSE2: the same pixel. Inlined into the row loop, which keeps its
// constants in registers.
[[gnu::always_inline]] inline void OverSample(uint8_t* d, const Picture& p, int64_t u, int64_t v) {
  const SampleAt at(u, v);
  const int iu = at.iu, iv = at.iv, fu = at.fu, fv = at.fv;
  __m128i top, bottom;  // two neighbouring pixels each, in the low 8 bytes
  if (at.Inside(p)) {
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

// OverSample along `count` canvas pixels from d, the position (u, v) stepping by (du, dv) a pixel, four at a time.
void SampleRow(uint8_t* d, const Picture& p, int64_t u, int64_t v, int64_t du, int64_t dv, int count) {
  int first = 0, last = count;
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
    for (int j = 0; j < first; ++j) OverSample(d + static_cast<size_t>(j) * 4, p, Step(u, du, j), Step(v, dv, j));
    first = k;
  }
  for (int k = first; k < count; ++k) OverSample(d + static_cast<size_t>(k) * 4, p, Step(u, du, k), Step(v, dv, k));
}

void SampleRows(const Picture&, std::span<const RowRun> rows, const Picture& p, int64_t du, int64_t dv,
                const SamplingAid*) {
  for (const RowRun& r : rows) SampleRow(r.d, p, r.u, r.v, du, dv, r.count);
}

// Four pixels at a time: opaque ones copied, four transparent ones skipped, the rest blended; the last few the
// generic way.
template <bool kPainted>
void Lay(uint8_t* d, const uint8_t* s, int count, uint32_t painted) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i colour = _mm_set1_epi32(static_cast<int>(painted));
  int x = 0;
  for (; x + 4 <= count; x += 4, s += 16, d += 16) {
    __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(src, opaque), opaque)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), src);
      continue;
    }
    if (!kPainted && _mm_movemask_epi8(_mm_cmpeq_epi32(src, _mm_setzero_si128())) == 0xFFFF) continue;
    __m128i dst = kPainted ? colour : _mm_loadu_si128(reinterpret_cast<__m128i*>(d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), OverAll(src, dst));
  }
  if (x == count) return;
  if (kPainted) return kGeneric.lay_row_painted(d, s, count - x, painted);
  kGeneric.lay_row(d, s, count - x);
}

void LayRow(uint8_t* d, const uint8_t* s, int count) { Lay<false>(d, s, count, 0); }

int SameRun(const uint8_t* row, int from, int to, uint8_t value) {
  int i = from;
  const __m128i match = _mm_set1_epi8(static_cast<char>(value));
  for (; i + 16 <= to; i += 16) {
    const unsigned same = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)), match)));
    if (same != 0xFFFF) return i + std::countr_one(same);
  }
  return kGeneric.same_run(row, i, to, value);
}

}  // namespace

const Loops kSse2 = {RasterPath::kSse2, SampleRows, LayRow, Lay<true>, SameRun, false};

}  // namespace gaugehost::raster

#endif
