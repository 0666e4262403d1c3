// The flight states every gauge is shown in: the catalogue's pictures (host/doc), the samples and the contact
// sheet (scripts/render-samples, through art/gaugestates) all read this one table.
#ifndef FRAME_FLIGHT_STATES_H
#define FRAME_FLIGHT_STATES_H
#include "frame/host_numbers.h"

constexpr int kSampleFlightStateCount = 3;

struct SampleFlightState {
  const char* key;    // in file names: "parked"
  const char* title;  // "Parked"
  const char* what;   // "on the ground, engine off, gear down, standard pressure"
};

constexpr SampleFlightState kSampleFlightStates[kSampleFlightStateCount] = {
    {"parked", "Parked", "on the ground, engine off, gear down, standard pressure"},
    {"cruise", "Cruise", "level at 5500 ft, 160 knots, gear up"},
    {"turn", "Climbing turn", "climbing through 3200 ft, banked 25 degrees right, boost raised"},
};

// Each variable's value in the three states.
struct SampleFlightValues {
  int32_t id;
  double value[kSampleFlightStateCount];
};

constexpr SampleFlightValues kSampleFlightValues[] = {
    {VAR_AIRSPEED, {0, 160, 130}},
    {VAR_VERTICAL_SPEED, {0, 0, 1881.6}},
    {VAR_SIDE_SLIP, {0, 0, 12.7}},
    {VAR_TURN_RATE, {0, 0, 546}},
    {VAR_ALTITUDE, {0, 5500, 3200}},
    {VAR_PRESSURE_SETTING, {29.92, 30.12, 29.92}},
    {VAR_PITCH, {0, 0, 8}},
    {VAR_BANK, {0, 0, -25}},
    {VAR_BOOST_FACTOR, {0, 0, 1365}},
    {VAR_BOOST_GATE, {0, 0, 3500}},
    {VAR_OIL_TEMPERATURE, {0, 8192, 10240}},
    {VAR_MANIFOLD_PRESSURE, {29920, 38000, 36000}},
    {VAR_FUEL_QUANTITY_1, {20, 15, 12}},
    {VAR_FUEL_QUANTITY_2, {25, 25, 26}},
    {VAR_FUEL_QUANTITY_3, {20, 15, 12}},
    {VAR_GEAR_POSITION_1, {16383, 0, 0}},
    {VAR_GEAR_POSITION_2, {16383, 0, 0}},
};

#endif
