// The inner loops sixteen samples at a time, for processors with AVX-512 (F, BW, VL and DQ): the two groups of
// eight at k and k + 8 side by side, each 256-bit half laid out as the AVX2 loops lay out one group; where a group
// of sixteen does not fit, the AVX2 loops' way, built here for AVX-512 too.
#include "host/draw/raster_loops.h"

#if defined(GAUGEHOST_AVX2)
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

// Everything below is built for AVX-512; the headers above keep the common target.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl,avx512dq")
// GCC 12 takes the "undefined" upper lanes inside its own AVX-512 intrinsics for uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace gaugehost::raster {
namespace {

#include "host/draw/raster_avx2.inc"

#define AVX512_INLINE [[gnu::always_inline]] inline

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

// LayEight's rule for the last `count` (under eight) layer pixels of a row: the canvas past them is neither read
// nor written.
template <bool kPainted>
void LayFew(uint8_t* d, const uint8_t* s, int count, uint32_t painted) {
  const __mmask8 wanted = static_cast<__mmask8>((1u << count) - 1);
  const __m256i src = _mm256_maskz_loadu_epi32(wanted, s);  // transparent past the row
  const __m256i dst = kPainted ? _mm256_set1_epi32(static_cast<int>(painted)) : _mm256_maskz_loadu_epi32(wanted, d);
  const __m256i solid = _mm256_cmpeq_epi32(_mm256_srai_epi32(src, 24), _mm256_cmpeq_epi32(src, src));
  const __m256i clear = _mm256_cmpeq_epi32(src, _mm256_setzero_si256());
  const __m256i over = _mm256_movemask_epi8(_mm256_or_si256(solid, clear)) == -1 ? _mm256_blendv_epi8(dst, src, solid)
                                                                                 : OverAll8(src, dst);
  _mm256_mask_storeu_epi32(d, wanted, over);
}

// Eight pixels at a time, the row's last few in one masked group.
template <bool kPainted>
void Lay(uint8_t* d, const uint8_t* s, int count, uint32_t painted) {
  const int x = OverRow8<kPainted>(d, s, count, painted);
  if (x < count) LayFew<kPainted>(d + static_cast<size_t>(x) * 4, s + static_cast<size_t>(x) * 4, count - x, painted);
}

void LayRow(uint8_t* d, const uint8_t* s, int count) { Lay<false>(d, s, count, 0); }

}  // namespace

const Loops kAvx512 = {RasterPath::kAvx512, SampleRowsBy<OverSampleRow16>, LayRow, Lay<true>, SameRun, true};

}  // namespace gaugehost::raster

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

#endif
