// The boost gauge's geometry, read by its records (boost.cpp) and its painter (boost_art.cpp). Bitmap 300 is the
// shared tan needle (gauges/shared/tan_needle.h).
#ifndef GAUGES_ENGINE_BOOST_BOOST_GEOMETRY_H
#define GAUGES_ENGINE_BOOST_BOOST_GEOMETRY_H
#include "gauges/shared/bitmap_geometry.h"
#include "gauges/shared/tan_needle.h"

// The bitmap resources by id, as the records name them and the painter returns them (the resource list is
// written from the painter's).
constexpr uint32_t kBoostFaceBitmap = 200;    // the dial face
constexpr uint32_t kBoostNeedleBitmap = 300;  // the shared tan needle

constexpr BitmapSize kBoostFace{276, 276};   // bitmap 200
constexpr PixelPoint kBoostPivot{138, 138};  // the needle's pivot, the dial's centre

#endif
