// The geometry headers' points and sizes as the painters draw with them.
#ifndef GAUGES_SHARED_BITMAP_GEOMETRY_ART_H
#define GAUGES_SHARED_BITMAP_GEOMETRY_ART_H
#include "art/canvas.h"
#include "gauges/shared/bitmap_geometry.h"

namespace gaugeart {

// The centre of pixel p.
constexpr Point At(PixelPoint p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }

// Every pixel of a bitmap of this size.
constexpr Box Whole(BitmapSize size) { return {0, 0, size.width - 1, size.height - 1}; }

}  // namespace gaugeart

#endif
