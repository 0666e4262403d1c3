// The oil temperature gauge's geometry, read by its records (oil_temp.cpp) and its painter (oil_temp_art.cpp).
// Bitmap 300 is the shared tan needle (gauges/shared/tan_needle.h).
#ifndef GAUGES_ENGINE_OIL_TEMP_OIL_TEMP_GEOMETRY_H
#define GAUGES_ENGINE_OIL_TEMP_OIL_TEMP_GEOMETRY_H
#include <array>

#include "gauges/shared/bitmap_geometry.h"
#include "gauges/shared/tan_needle.h"

// The bitmap resources by id, as the records name them and the painter returns them (the resource list is
// written from the painter's).
constexpr uint32_t kOilTempFaceBitmap = 200;    // the dial face
constexpr uint32_t kOilTempNeedleBitmap = 300;  // the shared tan needle

constexpr BitmapSize kOilTempFace{276, 276};   // bitmap 200
constexpr PixelPoint kOilTempPivot{138, 138};  // the needle's pivot, the dial's centre

// The scale: 0 to 100 over the top of the dial, three degrees to the unit clockwise about the pivot from 120
// degrees (0, at about 7 o'clock) through straight up (50) to 420 (100, at about 5 o'clock); the sector between
// 100 and 0 at the bottom is bare.
constexpr double kOilTempLowest = 0.0, kOilTempHighest = 100.0;
constexpr double OilTempAngle(double reading) { return 120.0 + 3.0 * reading; }

// The needle's table: the face's 0, 50 and 100 marks, at OilTempAngle of their readings about the pivot, to the
// pixel. The last segment crosses 3 o'clock: from straight up clockwise to about 5 o'clock.
constexpr auto kOilTempScale = std::to_array<NonlinearityPoint>({
    {.point = {72, 253}, .value = 0.0},
    {.point = {138, 5}, .value = 50.0},
    {.point = {203, 253}, .value = 100.0},
});

#endif
