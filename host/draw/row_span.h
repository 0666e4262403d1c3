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
class RowSpans {
 public:
  RowSpans(const Transform& t, const Picture& p)
      : t_(t), p_(p), rxx_(t.xx != 0 ? 1 / t.xx : 0), ryx_(t.yx != 0 ? 1 / t.yx : 0) {}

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
