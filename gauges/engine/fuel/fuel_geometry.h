// The fuel gauge's geometry, read by its records (fuel.cpp) and its painter (fuel_art.cpp).
#ifndef GAUGES_ENGINE_FUEL_FUEL_GEOMETRY_H
#define GAUGES_ENGINE_FUEL_FUEL_GEOMETRY_H
#include "gauges/shared/bitmap_geometry.h"

// The bitmap resources by id, as the records name them and the painter returns them (the resource list is
// written from the painter's).
constexpr uint32_t kFuelFaceBitmap = 200;    // the dial face
constexpr uint32_t kFuelNeedleBitmap = 300;  // the needle

constexpr BitmapSize kFuelFace{276, 276};  // bitmap 200
// The needle's pivot and the centre of the scale, in the face's own pixels.
constexpr PixelPoint kFuelPivot{138, 200};
constexpr NeedleBitmap kFuelNeedle{.size = {146, 21}, .pivot = {10, 10}};  // bitmap 300

#endif
