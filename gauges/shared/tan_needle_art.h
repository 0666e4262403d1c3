// The tan needle that the airspeed, oil temperature and boost gauges share: one picture, 179 by 19, pointing
// right from its pivot near (55,9), a cream-to-tan pointer in front and a near-black counterweight behind.
#ifndef GAUGES_SHARED_TAN_NEEDLE_ART_H
#define GAUGES_SHARED_TAN_NEEDLE_ART_H
#include "art/image.h"

namespace gaugeart {

// Pure black, the transparent colour, stands at palette entry 54; entry 0 is white and no pixel uses it.
IndexedImage PaintTanNeedle();

}  // namespace gaugeart

#endif
