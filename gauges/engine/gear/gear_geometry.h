// The undercarriage indicator's geometry, read by its records (gear.cpp) and its painter (gear_art.cpp).
#ifndef GAUGES_ENGINE_GEAR_GEAR_GEOMETRY_H
#define GAUGES_ENGINE_GEAR_GEAR_GEOMETRY_H
#include "gauges/shared/bitmap_geometry.h"

// The bitmap resources by id, as the records name them and the painter returns them (the resource list is
// written from the painter's).
constexpr uint32_t kGearPanelBitmap = 100;  // the lamp panel, both lamps unlit
constexpr uint32_t kDownLampBitmap = 300;   // the lit DOWN lamp
constexpr uint32_t kUpLampBitmap = 400;     // the lit UP lamp

constexpr BitmapSize kGearPanel{79, 102};  // bitmap 100, the lamp panel with both lamps unlit
constexpr BitmapSize kGearLamp{52, 23};    // bitmaps 300 and 400, the lit DOWN and UP lamps
// Where each lit lamp covers its window on the panel, its letters on the panel's own.
constexpr PixelPoint kDownLampPosition{13, 56};
constexpr PixelPoint kUpLampPosition{13, 19};

#endif
