// The altimeter's geometry, read by its records (altimeter.cpp) and its painter (altimeter_art.cpp).
#ifndef GAUGES_FLIGHT_ALTIMETER_ALTIMETER_GEOMETRY_H
#define GAUGES_FLIGHT_ALTIMETER_ALTIMETER_GEOMETRY_H
#include "gauges/shared/bitmap_geometry.h"

constexpr BitmapSize kAltimeterFace{307, 311};  // bitmap 200
// The hands' pivot and the card's rotation centre: the centre of the dial.
constexpr PixelPoint kAltimeterPivot{154, 153};

// Bitmaps 300, 400 and 500: the short, medium and long hands.
constexpr NeedleBitmap kTenThousandsHand{.size = {60, 15}, .pivot = {7, 7}};
constexpr NeedleBitmap kThousandsHand{.size = {90, 15}, .pivot = {7, 7}};
constexpr NeedleBitmap kHundredsHand{.size = {128, 19}, .pivot = {7, 7}};

// Bitmap 600, the pressure setting card, turning behind its window, the mask 603, below the dial centre.
constexpr BitmapSize kPressureCardTexture{256, 256};
constexpr BitmapSize kPressureCardWindow{109, 57};
constexpr PixelPoint kPressureCardWindowPosition{100, 210};

#endif
