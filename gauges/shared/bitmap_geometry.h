// The shapes that a gauge's geometry header gives its bitmaps, in the records' own point type, so that the module's
// records and the painter read the same numbers.
#ifndef GAUGES_SHARED_BITMAP_GEOMETRY_H
#define GAUGES_SHARED_BITMAP_GEOMETRY_H
#include "frame/gauge_records.h"

struct BitmapSize {
  int32_t width, height;
};

// A needle bitmap, drawn pointing right. Its pivot is the needle element's offset; the tip the host reads is the
// bitmap's width on the pivot's row.
struct NeedleBitmap {
  BitmapSize size;
  PixelPoint pivot;
  constexpr PixelPoint Tip() const { return {size.width, pivot.y}; }
};

#endif
