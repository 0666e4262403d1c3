// The rasteriser's inner loops, one table of entry points per processor extension, all giving the same pixels bit
// for bit: raster_generic.cpp (plain C++, every machine), raster_sse2.cpp, raster_avx2.cpp and raster_avx512.cpp.
// raster.cpp picks the table once, from what the processor has; the geometry, sprites and the rest call only
// through it. Each extension's file compiles its own functions for that extension alone (a target pragma after its
// includes), so that nothing shared with the others, such as the inline functions of headers, is built for it.
#ifndef HOST_DRAW_RASTER_LOOPS_H
#define HOST_DRAW_RASTER_LOOPS_H
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "host/draw/raster.h"

#if defined(__SSE2__)
#define GAUGEHOST_SSE2 1
// AVX2 and AVX-512 loops are built alongside and used where the processor has them; GAUGEHOST_NO_AVX2 leaves them
// out.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(GAUGEHOST_NO_AVX2)
#define GAUGEHOST_AVX2 1
#endif
#endif

namespace gaugehost::raster {

// `count` canvas pixels from `d` sampled along a row, the first at (u, v).
struct RowRun {
  uint8_t* d;
  int64_t u, v;
  int count;
};

struct Loops {
  RasterPath path;
  // Along each of `rows` of `canvas`: the bilinear sample of `p` at each pixel's position, the position stepping by
  // (du, dv) a pixel, laid over the pixel; outside the picture is transparent. `aid`, if given, is the one whose
  // bordered copy `p` is.
  void (*sample_rows)(const Picture& canvas, std::span<const RowRun> rows, const Picture& p, int64_t du, int64_t dv,
                      const SamplingAid* aid);
  // `count` layer pixels from `s` laid over as many canvas pixels from `d`.
  void (*lay_row)(uint8_t* d, const uint8_t* s, int count);
  // The same on canvas pixels just painted `painted`: that colour is taken for what is beneath rather than read, and
  // every pixel is written, which gives the same pixels as painting first.
  void (*lay_row_painted)(uint8_t* d, const uint8_t* s, int count, uint32_t painted);
  // The end of the run of `value` in row[from, to).
  int (*same_run)(const uint8_t* row, int from, int to, uint8_t value);
  // Whether row spans are found eight rows side by side (RowSpans::FindEight's `wide`).
  bool wide_spans;
};

// Each file's table. The ones a build leaves out are not declared; the processor check is raster.cpp's.
extern const Loops kGeneric;
#if defined(GAUGEHOST_SSE2)
extern const Loops kSse2;
#endif
#if defined(GAUGEHOST_AVX2)
extern const Loops kAvx2, kAvx512;
#endif

// A pixel's four premultiplied channels, each in its own 16-bit lane (R lowest), so that one 64-bit multiply
// weighs all four at once without carries between them.
constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
constexpr uint64_t kHalf = 0x0080008000800080ull;

inline uint32_t Load(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;  // R | G << 8 | B << 16 | A << 24
}

inline void Store(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

inline uint64_t Spread(uint32_t v) {
  uint64_t x = v;
  x = (x | x << 16) & 0x0000FFFF0000FFFFull;
  return (x | x << 8) & kLanes;
}

inline uint32_t Pack(uint64_t x) {
  x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>(x | x >> 16);
}

// Source over destination: d = s + d * (255 - alpha(s)) / 255, rounded to nearest. A transparent source leaves the
// pixel as it was.
inline void Over(uint8_t* d, uint64_t s) {
  uint64_t alpha = s >> 48;
  if (alpha == 0) return;
  if (alpha == 255) return Store(d, Pack(s));
  uint64_t t = Spread(Load(d)) * (255 - alpha) + kHalf;
  uint64_t r = s + ((t + (t >> 8 & kLanes)) >> 8 & kLanes);
  uint64_t over = r >> 8 & 0x0001000100010001ull;  // a lane past 255 saturates
  Store(d, Pack((r | over * 0xFF) & kLanes));
}

inline uint32_t Texel(const Picture& p, int x, int y) {
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(p.width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(p.height))
    return 0;
  return Load(p.At(x, y));
}

// The sample position `k` steps along a row from (u, v): the same sum as stepping one pixel at a time.
inline int64_t Step(int64_t u, int64_t du, int k) {
  return static_cast<int64_t>(static_cast<uint64_t>(u) + static_cast<uint64_t>(du) * static_cast<uint64_t>(k));
}

// The bilinear sample's texel indices and weights at index-space (u, v), 32.32 fixed point. Weights in 256ths,
// rounded: a fraction a hair below 1 weighs the next pixel fully.
struct SampleAt {
  int iu, iv, fu, fv;
  SampleAt(int64_t u, int64_t v)
      : iu(static_cast<int>(u >> 32)),
        iv(static_cast<int>(v >> 32)),
        fu(static_cast<int>(((static_cast<uint64_t>(u) >> 23 & 0x1FF) + 1) >> 1)),
        fv(static_cast<int>(((static_cast<uint64_t>(v) >> 23 & 0x1FF) + 1) >> 1)) {}
  // Whether its four texels all lie inside `p`.
  bool Inside(const Picture& p) const { return iu >= 0 && iv >= 0 && iu + 1 < p.width && iv + 1 < p.height; }
};

}  // namespace gaugehost::raster

#endif
