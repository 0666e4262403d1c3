// The turn coordinator's geometry, read by its records (turn.cpp) and its painter (turn_art.cpp).
#ifndef GAUGES_FLIGHT_TURN_TURN_GEOMETRY_H
#define GAUGES_FLIGHT_TURN_TURN_GEOMETRY_H
#include <array>

#include "gauges/shared/bitmap_geometry.h"

// The bitmap resources by id, as the records name them and the painter returns them (the resource list is
// written from the painter's).
constexpr uint32_t kTurnCoordinatorFaceBitmap = 200;     // the dial face
constexpr uint32_t kTurnCoordinatorNeedleBitmap = 300;   // the one picture of both needles
constexpr uint32_t kTurnCoordinatorOverlayBitmap = 400;  // the overlay

constexpr BitmapSize kTurnCoordinatorFace{302, 302};  // bitmap 200
// Both needles' pivot, 2 pixels below the centre of the dial.
constexpr PixelPoint kTurnCoordinatorPivot{151, 153};
// Bitmap 300, the one needle picture of both needles.
constexpr NeedleBitmap kTurnCoordinatorNeedle{.size = {111, 19}, .pivot = {9, 9}};
// Bitmap 400, the overlay: the face's own pixels over face rows 110 to 197, where they hide the needles' inner parts.
constexpr PixelPoint kTurnCoordinatorOverlayPosition{0, 110};
constexpr BitmapSize kTurnCoordinatorOverlay{kTurnCoordinatorFace.width, 88};

// Each table point is the outer end of its mark on the face, and the numeral for its value stands beyond it.
// The side-slip table runs left to right across the upper scale.
constexpr auto kSideSlipScale = std::to_array<NonlinearityPoint>({
    {.point = {69, 76}, .value = -20.0},
    {.point = {87, 61}, .value = -15.0},
    {.point = {105, 50}, .value = -10.0},
    {.point = {126, 43}, .value = -5.0},
    {.point = {150, 40}, .value = 0.0},
    {.point = {172, 43}, .value = 5.0},
    {.point = {195, 50}, .value = 10.0},
    {.point = {215, 61}, .value = 15.0},
    {.point = {232, 76}, .value = 20.0},
});
// The turn table runs right to left across the lower scale: the needle hangs below the pivot, so a positive turn
// ("R") turns it anticlockwise.
constexpr auto kTurnScale = std::to_array<NonlinearityPoint>({
    {.point = {237, 225}, .value = 4.0},
    {.point = {220, 240}, .value = 3.0},
    {.point = {200, 253}, .value = 2.0},
    {.point = {177, 261}, .value = 1.0},
    {.point = {153, 264}, .value = 0.0},
    {.point = {128, 262}, .value = -1.0},
    {.point = {105, 254}, .value = -2.0},
    {.point = {85, 243}, .value = -3.0},
    {.point = {65, 226}, .value = -4.0},
});

#endif
