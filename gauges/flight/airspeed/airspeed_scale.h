// Knots to the airspeed needle's angle: the module's value routine and the painted dial both use this, so that
// every mark stands where the needle points for its speed.
#ifndef GAUGES_FLIGHT_AIRSPEED_SCALE_H
#define GAUGES_FLIGHT_AIRSPEED_SCALE_H

// Degrees clockwise from 3 o'clock over four linear segments, from 90 at 0 knots to 694 at 420 knots: nearly two
// turns, never reduced by 360. Each later segment replaces the earlier result; each breakpoint lies on both.
constexpr double AirspeedAngle(double knots) {
  double v = knots;
  if (v > 420.0) {
    v = 420.0;
  } else if (!(v >= 0.0)) {  // below 0, or not a number
    v = 0.0;
  }
  double angle = 0.75 * v + 90.0;
  if (v > 60.0) angle = 1.25 * (v - 60.0) + 135.0;
  if (v > 100.0) angle = 1.55 * (v - 100.0) + 185.0;
  if (v > 160.0) angle = 1.6 * (v - 160.0) + 278.0;
  return angle;
}

#endif
