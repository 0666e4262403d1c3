// The fuel gauge's geometry, read by its records (fuel.cpp) and its painter (fuel_art.cpp).
#ifndef GAUGES_ENGINE_FUEL_FUEL_GEOMETRY_H
#define GAUGES_ENGINE_FUEL_FUEL_GEOMETRY_H
#include <array>

#include "gauges/shared/bitmap_geometry.h"

// The bitmap resources by id, as the records name them and the painter returns them (the resource list is
// written from the painter's).
constexpr uint32_t kFuelFaceBitmap = 200;    // the dial face
constexpr uint32_t kFuelNeedleBitmap = 300;  // the needle

constexpr BitmapSize kFuelFace{276, 276};  // bitmap 200
// The needle's pivot and the centre of the scale, in the face's own pixels.
constexpr PixelPoint kFuelPivot{138, 200};
constexpr NeedleBitmap kFuelNeedle{.size = {146, 21}, .pivot = {10, 10}};  // bitmap 300

// The scale: 0 to 110 gallons across the upper half of the dial, a degree to the gallon clockwise about the pivot
// from 215 degrees (0, left of the pivot and above it) through straight up (55) to 325 (110).
constexpr double kFuelLowest = 0.0, kFuelHighest = 110.0;
constexpr double FuelAngle(double gallons) { return 215.0 + gallons; }

// The needle's table: the face's 0, 55 and 110 marks, at FuelAngle of their readings about the pivot, to the
// pixel.
constexpr auto kFuelScale = std::to_array<NonlinearityPoint>({
    {.point = {25, 120}, .value = 0.0},
    {.point = {138, 60}, .value = 55.0},
    {.point = {251, 121}, .value = 110.0},
});

#endif
