// The vertical speed indicator's geometry, read by its records (vsi.cpp) and its painter (vsi_art.cpp).
#ifndef GAUGES_FLIGHT_VSI_VSI_GEOMETRY_H
#define GAUGES_FLIGHT_VSI_VSI_GEOMETRY_H
#include <array>

#include "gauges/shared/bitmap_geometry.h"

// The bitmap resources by id, as the records name them and the painter returns them (the resource list is
// written from the painter's).
constexpr uint32_t kVerticalSpeedFaceBitmap = 200;    // the dial face
constexpr uint32_t kVerticalSpeedNeedleBitmap = 300;  // the needle

constexpr BitmapSize kVerticalSpeedFace{272, 272};   // bitmap 200
constexpr PixelPoint kVerticalSpeedPivot{136, 136};  // the needle's pivot, the dial's centre
constexpr NeedleBitmap kVerticalSpeedNeedle{.size = {135, 21}, .pivot = {10, 10}};  // bitmap 300

// The needle's table in feet per minute: 37.5 degrees per 1000 from 30 degrees (descent 4000) round by 9 o'clock
// to 330 (climb 4000). Its ends are the needle's limits; the face's long marks and numerals stand on these points'
// directions.
constexpr auto kVerticalSpeedScale = std::to_array<NonlinearityPoint>({
    {.point = {250, 201}, .value = -4000.0},
    {.point = {187, 257}, .value = -3000.0},
    {.point = {102, 263}, .value = -2000.0},
    {.point = {30, 216}, .value = -1000.0},
    {.point = {3, 136}, .value = 0.0},
    {.point = {31, 55}, .value = 1000.0},
    {.point = {102, 8}, .value = 2000.0},
    {.point = {187, 14}, .value = 3000.0},
    {.point = {250, 70}, .value = 4000.0},
});

#endif
