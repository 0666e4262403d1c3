// The inner loops in plain C++, for every machine: one sample, one pixel at a time. The other tables' loops give
// the same pixels, and end their rows with these.
#include "host/draw/raster_loops.h"

namespace gaugehost::raster {
namespace {

// Lays the bilinear sample of `p` at index-space (u, v), 32.32 fixed point, over the canvas pixel `d`; outside the
// picture is transparent. Columns are blended first, then the two columns, each step rounded to 8 bits.
void OverSample(uint8_t* d, const Picture& p, int64_t u, int64_t v) {
  const SampleAt at(u, v);
  const int iu = at.iu, iv = at.iv;
  uint32_t p00, p10, p01, p11;
  if (at.Inside(p)) {
    const uint8_t* top = p.At(iu, iv);
    const uint8_t* bottom = top + static_cast<size_t>(p.width) * 4;
    p00 = Load(top), p10 = Load(top + 4), p01 = Load(bottom), p11 = Load(bottom + 4);
  } else {
    p00 = Texel(p, iu, iv), p10 = Texel(p, iu + 1, iv), p01 = Texel(p, iu, iv + 1), p11 = Texel(p, iu + 1, iv + 1);
  }
  if ((p00 | p10 | p01 | p11) == 0) return;
  uint64_t wu = static_cast<uint64_t>(at.fu), wv = static_cast<uint64_t>(at.fv);
  uint64_t left = (Spread(p00) * (256 - wv) + Spread(p01) * wv + kHalf) >> 8 & kLanes;
  uint64_t right = (Spread(p10) * (256 - wv) + Spread(p11) * wv + kHalf) >> 8 & kLanes;
  Over(d, (left * (256 - wu) + right * wu + kHalf) >> 8 & kLanes);
}

void SampleRows(const Picture&, std::span<const RowRun> rows, const Picture& p, int64_t du, int64_t dv,
                const SamplingAid*) {
  for (const RowRun& r : rows)
    for (int k = 0; k < r.count; ++k)
      OverSample(r.d + static_cast<size_t>(k) * 4, p, Step(r.u, du, k), Step(r.v, dv, k));
}

// Opaque layer pixels are copied, transparent ones skipped, the rest blended (the same arithmetic as Over).
template <bool kPainted>
void Lay(uint8_t* d, const uint8_t* s, int count, uint32_t painted) {
  for (int x = 0; x < count; ++x, s += 4, d += 4) {
    if (kPainted) Store(d, painted);
    uint32_t p = Load(s);
    if (p >> 24 == 255) {
      std::memcpy(d, s, 4);
    } else if (p != 0) {
      Over(d, Spread(p));
    }
  }
}

void LayRow(uint8_t* d, const uint8_t* s, int count) { Lay<false>(d, s, count, 0); }

int SameRun(const uint8_t* row, int from, int to, uint8_t value) {
  while (from < to && row[from] == value) ++from;
  return from;
}

}  // namespace

const Loops kGeneric = {RasterPath::kPortable, SampleRows, LayRow, Lay<true>, SameRun, false};

}  // namespace gaugehost::raster
