// The inner loops eight samples, eight pixels at a time, for processors that have AVX2.
#include "host/draw/raster_loops.h"

#if defined(GAUGEHOST_AVX2)
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

// Everything below is built for AVX2; the headers above keep the common target.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace gaugehost::raster {
namespace {

#include "host/draw/raster_avx2.inc"

#define ROW_FUNCTION OverSampleRow8
#define ROW_INLINE AVX2_INLINE
#define ROW_WIDE 0
#include "host/draw/raster_row.inc"
#undef ROW_FUNCTION
#undef ROW_INLINE
#undef ROW_WIDE

// Eight pixels at a time, the last few four at a time and one by one.
template <bool kPainted>
void Lay(uint8_t* d, const uint8_t* s, int count, uint32_t painted) {
  const int x = OverRow8<kPainted>(d, s, count & ~3, painted);
  if (x == count) return;
  d += static_cast<size_t>(x) * 4, s += static_cast<size_t>(x) * 4;
  if (kPainted) return kSse2.lay_row_painted(d, s, count - x, painted);
  kSse2.lay_row(d, s, count - x);
}

void LayRow(uint8_t* d, const uint8_t* s, int count) { Lay<false>(d, s, count, 0); }

}  // namespace

const Loops kAvx2 = {RasterPath::kAvx2, SampleRowsBy<OverSampleRow8>, LayRow, Lay<true>, SameRun, false};

}  // namespace gaugehost::raster

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
