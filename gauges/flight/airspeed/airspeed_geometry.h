// The airspeed indicator's geometry, read by its records (airspeed.cpp) and its painter (airspeed_art.cpp): the
// bitmaps, and the needle's angle for a speed, which places the needle and every painted mark alike.
#ifndef GAUGES_FLIGHT_AIRSPEED_AIRSPEED_GEOMETRY_H
#define GAUGES_FLIGHT_AIRSPEED_AIRSPEED_GEOMETRY_H
#include "gauges/shared/bitmap_geometry.h"
#include "gauges/shared/tan_needle.h"

// The bitmap resources by id, as the records name them and the painter returns them (the resource list is
// written from the painter's).
constexpr uint32_t kAirspeedFaceBitmap = 200;    // the dial face
constexpr uint32_t kAirspeedNeedleBitmap = 300;  // the shared tan needle

constexpr BitmapSize kAirspeedFace{276, 276};   // bitmap 200
constexpr PixelPoint kAirspeedPivot{138, 138};  // the needle's pivot, the dial's centre
// Bitmap 300, the shared tan needle, pivoted a pixel nearer its tail than on the oil temperature and boost gauges.
constexpr NeedleBitmap kAirspeedNeedle{.size = kTanNeedle.size, .pivot = {54, kTanNeedle.pivot.y}};

// The scale the needle is kept to: from rest, straight down at 0 knots (the marks begin at 40), to the end of the
// inner arc at 420.
constexpr double kAirspeedLowest = 0.0, kAirspeedHighest = 420.0;

// Degrees clockwise from 3 o'clock for 0 to 420 knots, over four linear segments, from 90 at 0 knots to 694 at 420
// knots: nearly two turns, never reduced by 360. Each later segment replaces the earlier result; each breakpoint
// lies on both.
constexpr double AirspeedAngle(double knots) {
  double angle = 0.75 * knots + 90.0;
  if (knots > 60.0) angle = 1.25 * (knots - 60.0) + 135.0;
  if (knots > 100.0) angle = 1.55 * (knots - 100.0) + 185.0;
  if (knots > 160.0) angle = 1.6 * (knots - 160.0) + 278.0;
  return angle;
}

#endif
