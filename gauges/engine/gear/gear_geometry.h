// The undercarriage indicator's geometry, read by its records (gear.cpp) and its painter (gear_art.cpp).
#ifndef GAUGES_ENGINE_GEAR_GEAR_GEOMETRY_H
#define GAUGES_ENGINE_GEAR_GEAR_GEOMETRY_H
#include "gauges/shared/bitmap_geometry.h"

constexpr BitmapSize kGearPanel{79, 102};  // bitmap 100, the lamp panel with both lamps unlit
constexpr BitmapSize kGearLamp{52, 23};    // bitmaps 300 and 400, the lit DOWN and UP lamps
// Where each lit lamp covers its window on the panel, its letters on the panel's own.
constexpr PixelPoint kDownLampPosition{13, 56};
constexpr PixelPoint kUpLampPosition{13, 19};

#endif
