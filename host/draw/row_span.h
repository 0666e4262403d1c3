// Where a row of canvas pixels meets a layer: the span of the row whose samples can touch the layer, and the
// sample position of its first pixel, in 32.32 fixed point. Drawing's own, shown here so that its quick way can be
// checked against its plain one.
#ifndef HOST_DRAW_ROW_SPAN_H
#define HOST_DRAW_ROW_SPAN_H
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "host/draw/raster.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(GAUGEHOST_NO_AVX2)
#define GAUGEHOST_ROW_SPAN_WIDE 1
#include <immintrin.h>
#endif

namespace gaugehost::row_span {

// 32.32 fixed point: exact enough that a long row drifts by far less than the weights' 1/256 steps. Rounded half
// away from zero, as llround would, without its call: every value given is well inside the 64-bit range.
inline int64_t Fixed(double v) {
  double x = v * 0x1p32;  // exact: a power of two
  int64_t whole = static_cast<int64_t>(x);
  double rest = x - static_cast<double>(whole);  // exact: both are within one of each other
  return whole + (rest >= 0.5) - (rest <= -0.5);
}

// Narrows [lo, hi) to the x where lower < base + slope * x < upper.
[[gnu::always_inline]] inline void Clip(double base, double slope, double lower, double upper, double& lo, double& hi) {
  if (slope == 0) {
    if (!(base > lower && base < upper)) hi = lo;
    return;
  }
  double a = (lower - base) / slope, b = (upper - base) / slope;
  if (slope < 0) std::swap(a, b);
  lo = std::max(lo, a);
  hi = std::min(hi, b);
}

// The columns [xs, xe) of canvas row y within [x0, x1) whose samples can touch `p`, and the index-space sample
// position of column xs in 32.32 fixed point. Sample positions are pixel centres of the picture: shifted by half a
// pixel to index space. False when none can. Inlined, so that its long chain of arithmetic keeps to registers.
[[gnu::always_inline]] inline bool RowSpan(const Transform& t, const Picture& p, int y, int x0, int x1, int& xs,
                                           int& xe, int64_t& u, int64_t& v) {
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

// RowSpan for every row of one layer, quicker: the divisions by the row's slopes become multiplications by their
// reciprocals, found once. Those give each end of the span to within 1e-9 of the quotient, which decides the row
// as RowSpan does wherever each end is x0 or x1 or lies further than 1e-6 from a whole pixel (and the ends further
// than that from each other); any other row is found by RowSpan itself.
// One row's span, as Find gives it.
struct Span {
  int xs, xe;
  int64_t u, v;
};

class RowSpans {
 public:
  RowSpans(const Transform& t, const Picture& p)
      : t_(t), p_(p), rxx_(t.xx != 0 ? 1 / t.xx : 0), ryx_(t.yx != 0 ? 1 / t.yx : 0) {}

  // Find for the rows y to y + n - 1 (n at most 8): bit k says whether row y + k has a span, found in out[k]. With
  // `wide` (a processor with AVX-512 F and DQ) the eight rows are found side by side, each lane doing Find's
  // arithmetic in Find's order; a row Find would hand to RowSpan is still found by RowSpan.
  unsigned FindEight(int y, int n, int x0, int x1, Span* out, bool wide) const {
#if GAUGEHOST_ROW_SPAN_WIDE
    if (wide) return FindWide(y, n, x0, x1, out);
#else
    (void)wide;
#endif
    unsigned found = 0;
    for (int k = 0; k < n; ++k) found |= unsigned{Find(y + k, x0, x1, out[k].xs, out[k].xe, out[k].u, out[k].v)} << k;
    return found;
  }

  [[gnu::always_inline]] bool Find(int y, int x0, int x1, int& xs, int& xe, int64_t& u, int64_t& v) const {
    const Transform& t = t_;
    double bu = t.xx * 0.5 + t.xy * (y + 0.5) + t.x0 - 0.5, bv = t.yx * 0.5 + t.yy * (y + 0.5) + t.y0 - 0.5;
    double lo = x0, hi = x1;
    Clip(bu, t.xx, rxx_, p_.width, lo, hi);
    Clip(bv, t.yx, ryx_, p_.height, lo, hi);
    constexpr double kNear = 1e-6, kFar = 1e6;
    if (!(lo < hi - kNear) || !(lo > -kFar) || !(hi < kFar)) return RowSpan(t, p_, y, x0, x1, xs, xe, u, v);
    const int64_t lo_whole = static_cast<int64_t>(lo), hi_whole = static_cast<int64_t>(hi);  // toward zero
    const double lo_part = lo - static_cast<double>(lo_whole), hi_part = hi - static_cast<double>(hi_whole);
    // An end the slopes left at x0 or x1 is that whole pixel, as the quotient would leave it.
    if ((lo != x0 && Near(lo_part, kNear)) || (hi != x1 && Near(hi_part, kNear)))
      return RowSpan(t, p_, y, x0, x1, xs, xe, u, v);
    // Neither end is whole: floor and ceil from the parts toward zero.
    xs = std::max(x0, static_cast<int>(lo_whole - (lo < 0)));
    xe = std::min(x1, static_cast<int>(hi_whole + (hi > 0)));
    u = Fixed(bu + t.xx * xs), v = Fixed(bv + t.yx * xs);
    return xs < xe;
  }

 private:
#if GAUGEHOST_ROW_SPAN_WIDE
// GCC 12 takes the "undefined" upper lanes inside its own AVX-512 intrinsics for uninitialised values.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Products and sums stay apart, as in Find: GCC would otherwise fuse them where the target has FMA.
#pragma GCC push_options
#pragma GCC optimize("fp-contract=off")
#endif
  // Lanes hold rows; each product and sum rounds on its own, as Find's do.
  [[gnu::target("avx2,avx512f,avx512dq")]] unsigned FindWide(int y, int n, int x0, int x1, Span* out) const {
    const Transform& t = t_;
    constexpr double kNear = 1e-6, kFar = 1e6;
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d rows = _mm512_add_pd(
        _mm512_cvtepi32_pd(_mm256_add_epi32(_mm256_set1_epi32(y), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))), half);
    const __m512d bu = _mm512_sub_pd(
        _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(t.xx * 0.5), _mm512_mul_pd(_mm512_set1_pd(t.xy), rows)),
                      _mm512_set1_pd(t.x0)),
        half);
    const __m512d bv = _mm512_sub_pd(
        _mm512_add_pd(_mm512_add_pd(_mm512_set1_pd(t.yx * 0.5), _mm512_mul_pd(_mm512_set1_pd(t.yy), rows)),
                      _mm512_set1_pd(t.y0)),
        half);
    const __m512d left = _mm512_set1_pd(x0), right = _mm512_set1_pd(x1);
    __m512d lo = left, hi = right;
    ClipWide(bu, t.xx, rxx_, p_.width, lo, hi);
    ClipWide(bv, t.yx, ryx_, p_.height, lo, hi);
    // Rows Find hands to RowSpan: no span, or ends too far off or too near a whole pixel to trust.
    __mmask8 plain = _mm512_cmp_pd_mask(lo, _mm512_sub_pd(hi, _mm512_set1_pd(kNear)), _CMP_NLT_UQ) |
                     _mm512_cmp_pd_mask(lo, _mm512_set1_pd(-kFar), _CMP_NGT_UQ) |
                     _mm512_cmp_pd_mask(hi, _mm512_set1_pd(kFar), _CMP_NLT_UQ);
    const __m512i lo_whole = _mm512_cvttpd_epi64(lo), hi_whole = _mm512_cvttpd_epi64(hi);
    const __m512d lo_part = _mm512_abs_pd(_mm512_sub_pd(lo, _mm512_cvtepi64_pd(lo_whole)));
    const __m512d hi_part = _mm512_abs_pd(_mm512_sub_pd(hi, _mm512_cvtepi64_pd(hi_whole)));
    const __m512d near = _mm512_set1_pd(kNear), far = _mm512_set1_pd(1 - kNear);
    const __mmask8 lo_near =
        _mm512_cmp_pd_mask(lo_part, near, _CMP_LT_OQ) | _mm512_cmp_pd_mask(lo_part, far, _CMP_GT_OQ);
    const __mmask8 hi_near =
        _mm512_cmp_pd_mask(hi_part, near, _CMP_LT_OQ) | _mm512_cmp_pd_mask(hi_part, far, _CMP_GT_OQ);
    plain |=
        (_mm512_cmp_pd_mask(lo, left, _CMP_NEQ_UQ) & lo_near) | (_mm512_cmp_pd_mask(hi, right, _CMP_NEQ_UQ) & hi_near);
    const __m512i ones = _mm512_set1_epi64(1);
    const __m512i xs = _mm512_max_epi64(
        _mm512_set1_epi64(x0),
        _mm512_mask_sub_epi64(lo_whole, _mm512_cmp_pd_mask(lo, _mm512_setzero_pd(), _CMP_LT_OQ), lo_whole, ones));
    const __m512i xe = _mm512_min_epi64(
        _mm512_set1_epi64(x1),
        _mm512_mask_add_epi64(hi_whole, _mm512_cmp_pd_mask(hi, _mm512_setzero_pd(), _CMP_GT_OQ), hi_whole, ones));
    const __m512d at = _mm512_cvtepi64_pd(xs);
    alignas(64) int64_t s[8], e[8], u[8], v[8];
    _mm512_store_si512(s, xs), _mm512_store_si512(e, xe);
    _mm512_store_si512(u, FixedWide(_mm512_add_pd(bu, _mm512_mul_pd(_mm512_set1_pd(t.xx), at)), half));
    _mm512_store_si512(v, FixedWide(_mm512_add_pd(bv, _mm512_mul_pd(_mm512_set1_pd(t.yx), at)), half));
    const unsigned spanned = _mm512_cmp_epi64_mask(xs, xe, _MM_CMPINT_LT);
    unsigned found = 0;
    for (int k = 0; k < n; ++k) {
      if (plain >> k & 1) {
        found |= unsigned{RowSpan(t, p_, y + k, x0, x1, out[k].xs, out[k].xe, out[k].u, out[k].v)} << k;
      } else {
        out[k] = {static_cast<int>(s[k]), static_cast<int>(e[k]), u[k], v[k]};
        found |= (spanned >> k & 1) << k;
      }
    }
    return found;
  }

  [[gnu::target("avx2,avx512f,avx512dq")]] void ClipWide(__m512d base, double slope, double reciprocal, double upper,
                                                         __m512d& lo, __m512d& hi) const {
    if (slope == 0) {
      const __mmask8 inside = _mm512_cmp_pd_mask(base, _mm512_set1_pd(-1), _CMP_GT_OQ) &
                              _mm512_cmp_pd_mask(base, _mm512_set1_pd(upper), _CMP_LT_OQ);
      hi = _mm512_mask_blend_pd(inside, lo, hi);
      return;
    }
    const __m512d r = _mm512_set1_pd(reciprocal);
    __m512d a = _mm512_mul_pd(_mm512_sub_pd(_mm512_set1_pd(-1), base), r);
    __m512d b = _mm512_mul_pd(_mm512_sub_pd(_mm512_set1_pd(upper), base), r);
    if (slope < 0) std::swap(a, b);
    lo = _mm512_max_pd(a, lo);  // (a > lo) ? a : lo, as std::max(lo, a)
    hi = _mm512_min_pd(b, hi);  // (b < hi) ? b : hi, as std::min(hi, b)
  }

  // Fixed, lane by lane.
  [[gnu::target("avx2,avx512f,avx512dq")]] static __m512i FixedWide(__m512d value, __m512d half) {
    const __m512d x = _mm512_mul_pd(value, _mm512_set1_pd(0x1p32));
    const __m512i whole = _mm512_cvttpd_epi64(x);
    const __m512d rest = _mm512_sub_pd(x, _mm512_cvtepi64_pd(whole));
    const __m512i up = _mm512_maskz_mov_epi64(_mm512_cmp_pd_mask(rest, half, _CMP_GE_OQ), _mm512_set1_epi64(1));
    const __m512i down = _mm512_maskz_mov_epi64(
        _mm512_cmp_pd_mask(rest, _mm512_sub_pd(_mm512_setzero_pd(), half), _CMP_LE_OQ), _mm512_set1_epi64(1));
    return _mm512_sub_epi64(_mm512_add_epi64(whole, up), down);
  }
#if !defined(__clang__)
#pragma GCC pop_options
#pragma GCC diagnostic pop
#endif
#endif

  static bool Near(double part, double near) { return std::abs(part) < near || std::abs(part) > 1 - near; }
  // Clip's narrowing, by the reciprocal of the slope.
  [[gnu::always_inline]] static void Clip(double base, double slope, double reciprocal, double upper, double& lo,
                                          double& hi) {
    if (slope == 0) {
      if (!(base > -1 && base < upper)) hi = lo;
      return;
    }
    double a = (-1 - base) * reciprocal, b = (upper - base) * reciprocal;
    if (slope < 0) std::swap(a, b);
    lo = std::max(lo, a);
    hi = std::min(hi, b);
  }

  const Transform& t_;
  const Picture& p_;
  double rxx_, ryx_;
};

}  // namespace gaugehost::row_span

#endif
