// The tan needle that the airspeed, oil temperature and boost gauges share as their bitmap 300: one picture for
// the three modules' records and the one painter.
#ifndef GAUGES_SHARED_TAN_NEEDLE_H
#define GAUGES_SHARED_TAN_NEEDLE_H
#include "gauges/shared/bitmap_geometry.h"

// Pivoted on row 9 at x 55 by the oil temperature and boost gauges; the airspeed gauge's record takes x 54.
constexpr NeedleBitmap kTanNeedle{.size = {179, 19}, .pivot = {55, 9}};

#endif
