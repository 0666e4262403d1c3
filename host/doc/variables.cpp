#include "host/doc/variables.h"

namespace gaugehost {

const FlightState kFlightState[kFlightStates] = {
    {"parked", "Parked", "on the ground, engine off, gear down, standard pressure"},
    {"cruise", "Cruise", "level at 5500 ft, 160 knots, gear up"},
    {"turn", "Climbing turn", "climbing through 3200 ft, banked 25 degrees right, boost raised"},
};

namespace {

// Meanings and units as these gauges read the numbers; the values match the contact sheet's three states. The step
// runs the undercarriage from down to up, through the positions between.
const VariableNote kNotes[] = {
    {61, "indicated airspeed", "knots", "knots", 100, {0, 160, 130}},
    {65, "vertical speed", "raw units, 1.2544 to a foot per minute", "", 1254.4, {0, 0, 1881.6}},
    {69, "side slip", "raw units, times 0.1575 on the slip scale of 20 either way", "", 63.5, {0, 0, 12.7}},
    {70, "rate of turn", "raw units, times 0.003663 on the turn scale of 4 either way", "", 273, {0, 0, 546}},
    {74, "altitude", "feet", "ft", 1000, {0, 5500, 3200}},
    {76, "barometric pressure setting", "inches of mercury", "inHg", 0.1, {29.92, 30.12, 29.92}},
    {78, "pitch, positive nose up", "degrees", "degrees", 5, {0, 0, 8}},
    {80, "bank, positive to the left", "degrees", "degrees", 15, {0, 0, -25}},
    {128, "boost raising factor", "5460 doubles the pressure", "", 1365, {0, 0, 1365}},
    {136, "boost raise gate: the raise applies from 3000", "raw units", "", 3000, {0, 0, 3500}},
    {147, "oil temperature", "fixed point: 0 reads 16 on the dial, 16384 reads 104", "", 4096, {0, 8192, 10240}},
    {152, "manifold pressure", "thousandths of an inch of mercury", "", 5000, {29920, 38000, 36000}},
    {303, "fuel quantity, first tank", "gallons", "gal", 10, {20, 15, 12}},
    {304, "fuel quantity, second tank", "gallons", "gal", 10, {25, 25, 26}},
    {305, "fuel quantity, third tank", "gallons", "gal", 10, {20, 15, 12}},
    {331, "undercarriage position: above 16382 down, below 10 up", "raw units", "", -4095.75, {16383, 0, 0}},
    {333, "undercarriage position: above 16382 down, below 10 up", "raw units", "", -4095.75, {16383, 0, 0}},
};

}  // namespace

const VariableNote* FindVariableNote(int32_t id) {
  for (const VariableNote& n : kNotes)
    if (n.id == id) return &n;
  return nullptr;
}

}  // namespace gaugehost
