// The boost gauge's geometry, read by its records (boost.cpp) and its painter (boost_art.cpp). Bitmap 300 is the
// shared tan needle (gauges/shared/tan_needle.h).
#ifndef GAUGES_ENGINE_BOOST_BOOST_GEOMETRY_H
#define GAUGES_ENGINE_BOOST_BOOST_GEOMETRY_H
#include <array>

#include "gauges/shared/bitmap_geometry.h"
#include "gauges/shared/tan_needle.h"

// The bitmap resources by id, as the records name them and the painter returns them (the resource list is
// written from the painter's).
constexpr uint32_t kBoostFaceBitmap = 200;    // the dial face
constexpr uint32_t kBoostNeedleBitmap = 300;  // the shared tan needle

constexpr BitmapSize kBoostFace{276, 276};   // bitmap 200
constexpr PixelPoint kBoostPivot{138, 138};  // the needle's pivot, the dial's centre

// The scale: -6 to 25 pounds per square inch above one atmosphere, ten degrees to the pound clockwise about the
// pivot from 210 degrees (-6, at 10 o'clock) through straight up (0) to 520 (25, at about 8 o'clock): 310 degrees
// in all, the sector between 25 and -6 on the left bare.
constexpr double kBoostLowest = -6.0, kBoostHighest = 25.0;
constexpr double BoostAngle(double psi) { return 270.0 + 10.0 * psi; }

// The needle's table: six of the face's marks about 60 degrees apart, at BoostAngle of their readings about the
// pivot, to the pixel, passing 3 o'clock between 6 and 12.
constexpr auto kBoostScale = std::to_array<NonlinearityPoint>({
    {.point = {22, 71}, .value = -6.0},
    {.point = {138, 5}, .value = 0.0},
    {.point = {253, 72}, .value = 6.0},
    {.point = {253, 204}, .value = 12.0},
    {.point = {138, 270}, .value = 18.0},
    {.point = {14, 183}, .value = 25.0},
});

#endif
