// The altimeter's geometry, read by its records (altimeter.cpp) and its painter (altimeter_art.cpp).
#ifndef GAUGES_FLIGHT_ALTIMETER_ALTIMETER_GEOMETRY_H
#define GAUGES_FLIGHT_ALTIMETER_ALTIMETER_GEOMETRY_H
#include "gauges/shared/bitmap_geometry.h"

// The bitmap resources by id, as the records name them and the painter returns them (the resource list is
// written from the painter's).
constexpr uint32_t kAltimeterFaceBitmap = 200;     // the dial face
constexpr uint32_t kTenThousandsHandBitmap = 300;  // the short hand
constexpr uint32_t kThousandsHandBitmap = 400;     // the medium hand
constexpr uint32_t kHundredsHandBitmap = 500;      // the long hand
constexpr uint32_t kPressureCardBitmap = 600;      // the pressure setting card
constexpr uint32_t kPressureCardMaskBitmap =
    kPressureCardBitmap + 3;  // its window mask: a sprite's mask is its texture's id + 3

constexpr BitmapSize kAltimeterFace{307, 311};  // bitmap 200
// The hands' pivot and the card's rotation centre: the centre of the dial.
constexpr PixelPoint kAltimeterPivot{154, 153};

// Bitmaps 300, 400 and 500: the short, medium and long hands.
constexpr NeedleBitmap kTenThousandsHand{.size = {60, 15}, .pivot = {7, 7}};
constexpr NeedleBitmap kThousandsHand{.size = {90, 15}, .pivot = {7, 7}};
constexpr NeedleBitmap kHundredsHand{.size = {128, 19}, .pivot = {7, 7}};

// Bitmap 600, the pressure setting card, turning behind its window, the mask 603, below the dial centre.
constexpr BitmapSize kPressureCardTexture{256, 256};

// The hands' law: feet straight to a needle angle, 0 feet pointing up (270 degrees); never reduced, so the hands
// run on through turns. The long hand turns once in 1000 feet, the medium once in 10000, the short once in 100000.
constexpr double kHundredsHandDegreesPerFoot = 0.36;
constexpr double kThousandsHandDegreesPerFoot = 0.036;
constexpr double kTenThousandsHandDegreesPerFoot = 0.0036;
constexpr double HandAngle(double degrees_per_foot, double feet) { return degrees_per_foot * feet + 270.0; }

// The card's law: its scale runs clockwise, 100 degrees to the inch, from 28.1 at the card's own 3 o'clock to
// 31.5 at 340 degrees. Turned counterclockwise by (the setting's mark - kPressureCardWindowDegrees) degrees, the
// setting stands in the middle of the window.
constexpr double kPressureCardLowest = 28.1, kPressureCardHighest = 31.5;
constexpr double kPressureCardDegreesPerInch = 100.0;
constexpr double PressureCardMarkDegrees(double inches) {
  return (inches - kPressureCardLowest) * kPressureCardDegreesPerInch;
}
// The window, the mask 603: its middle straight below the dial centre, its bitmap's place on the face.
constexpr double kPressureCardWindowDegrees = 90.0;
constexpr BitmapSize kPressureCardWindow{109, 57};
constexpr PixelPoint kPressureCardWindowPosition{100, 210};

#endif
