// The tan needle that the airspeed, oil temperature and boost gauges share (its size and pivot in tan_needle.h),
// pointing right: a cream-to-tan pointer in front of the pivot and a near-black counterweight behind it.
#ifndef GAUGES_SHARED_TAN_NEEDLE_ART_H
#define GAUGES_SHARED_TAN_NEEDLE_ART_H
#include "art/image.h"

namespace gaugeart {

// Pure black, the transparent colour, stands at palette entry 54; entry 0 is white and no pixel uses it.
IndexedImage PaintTanNeedle();

}  // namespace gaugeart

#endif
