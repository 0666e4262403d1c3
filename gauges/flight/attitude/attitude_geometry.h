// The attitude indicator's geometry, read by its records (attitude.cpp) and its painter (attitude_art.cpp).
#ifndef GAUGES_FLIGHT_ATTITUDE_ATTITUDE_GEOMETRY_H
#define GAUGES_FLIGHT_ATTITUDE_ATTITUDE_GEOMETRY_H
#include "gauges/shared/bitmap_geometry.h"

// The bitmap resources by id, as the records name them and the painter returns them (the resource list is
// written from the painter's).
constexpr uint32_t kAttitudeFaceBitmap = 200;                      // the dial face
constexpr uint32_t kHorizonBarBitmap = 300;                        // the horizon bar
constexpr uint32_t kHorizonBarMaskBitmap = kHorizonBarBitmap + 3;  // its mask
constexpr uint32_t kBankRingBitmap = 400;                          // the bank ring
constexpr uint32_t kBankRingMaskBitmap = kBankRingBitmap + 3;      // its mask, with the fixed aircraft symbol

constexpr BitmapSize kAttitudeFace{314, 314};  // bitmap 200
// Both sprites turn about the centre of the dial.
constexpr PixelPoint kAttitudeDialCentre{157, 157};

// Bitmap 300, the horizon bar, seen through the disc that its mask 303 cuts about the dial centre.
constexpr BitmapSize kHorizonBarTexture{256, 256};
constexpr BitmapSize kHorizonBarWindow{206, 206};
constexpr PixelPoint kHorizonBarWindowPosition{54, 54};

// Bitmap 400, the bank ring, seen through its mask 403, which also carries the fixed aircraft symbol and bank
// pointer; at zero bank the window lies exactly over the texture.
constexpr BitmapSize kBankRingTexture{256, 256};
constexpr BitmapSize kBankRingWindow{256, 256};
constexpr PixelPoint kBankRingWindowPosition{29, 29};

#endif
