// The oil temperature gauge's geometry, read by its records (oil_temp.cpp) and its painter (oil_temp_art.cpp).
// Bitmap 300 is the shared tan needle (gauges/shared/tan_needle.h).
#ifndef GAUGES_ENGINE_OIL_TEMP_OIL_TEMP_GEOMETRY_H
#define GAUGES_ENGINE_OIL_TEMP_OIL_TEMP_GEOMETRY_H
#include "gauges/shared/bitmap_geometry.h"
#include "gauges/shared/tan_needle.h"

// The bitmap resources by id, as the records name them and the painter returns them (the resource list is
// written from the painter's).
constexpr uint32_t kOilTempFaceBitmap = 200;    // the dial face
constexpr uint32_t kOilTempNeedleBitmap = 300;  // the shared tan needle

constexpr BitmapSize kOilTempFace{276, 276};   // bitmap 200
constexpr PixelPoint kOilTempPivot{138, 138};  // the needle's pivot, the dial's centre

#endif
