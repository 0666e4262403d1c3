// The numbers the modules and the host share: host variables, host events, failure keys and mouse flags, each
// with its meaning and unit as these gauges read it. The modules write their records with these names, the host
// acts on them and its catalogue takes its words for a variable from HOST_VARIABLES, so each number is written
// here once.
#ifndef FRAME_HOST_NUMBERS_H
#define FRAME_HOST_NUMBERS_H
#include <stdint.h>

// X(NAME, number, meaning, unit, short unit after a number, step): the step is a round amount of the unit, for
// saying how far a needle turns for it.
#define HOST_VARIABLES(X)                                                                                          \
  X(VAR_AIRSPEED, 61, "indicated airspeed", "knots", "knots", 100)                                                 \
  X(VAR_VERTICAL_SPEED, 65, "vertical speed", "raw units, 1.2544 to a foot per minute", "", 1254.4)                \
  X(VAR_SIDE_SLIP, 69, "side slip", "raw units, times 0.1575 on the slip scale of 20 either way", "", 63.5)        \
  X(VAR_TURN_RATE, 70, "rate of turn", "raw units, times 0.003663 on the turn scale of 4 either way", "", 273)     \
  X(VAR_ALTITUDE, 74, "altitude", "feet", "ft", 1000)                                                              \
  X(VAR_PRESSURE_SETTING, 76, "barometric pressure setting", "inches of mercury", "inHg", 0.1)                     \
  X(VAR_PITCH, 78, "pitch, positive nose up", "degrees", "degrees", 5)                                             \
  X(VAR_BANK, 80, "bank, positive to the left", "degrees", "degrees", 15)                                          \
  X(VAR_BOOST_FACTOR, 128, "boost raising factor", "5460 doubles the pressure", "", 1365)                          \
  X(VAR_BOOST_GATE, 136, "boost raise gate: the raise applies from 3000", "raw units", "", 3000)                   \
  X(VAR_OIL_TEMPERATURE, 147, "oil temperature", "fixed point: 0 reads 16 on the dial, 16384 reads 104", "", 4096) \
  X(VAR_MANIFOLD_PRESSURE, 152, "manifold pressure", "thousandths of an inch of mercury", "", 5000)                \
  X(VAR_FUEL_QUANTITY_1, 303, "fuel quantity, first tank", "gallons", "gal", 10)                                   \
  X(VAR_FUEL_QUANTITY_2, 304, "fuel quantity, second tank", "gallons", "gal", 10)                                  \
  X(VAR_FUEL_QUANTITY_3, 305, "fuel quantity, third tank", "gallons", "gal", 10)                                   \
  X(VAR_GEAR_POSITION_1, 331, "undercarriage position: above 16382 down, below 10 up", "raw units", "", -4095.75)  \
  X(VAR_GEAR_POSITION_2, 333, "undercarriage position: above 16382 down, below 10 up", "raw units", "", -4095.75)

#define HOST_VARIABLE_ENUMERATOR(name, id, meaning, unit, short_unit, step) name = id,
enum HostVariable : int32_t { HOST_VARIABLES(HOST_VARIABLE_ENUMERATOR) };
#undef HOST_VARIABLE_ENUMERATOR

// The undercarriage positions (VAR_GEAR_POSITION_*) the indicator's lamps tell apart: above the first fully
// down, below the second fully up, in travel between.
constexpr double kGearDownAbove = 16382.0;
constexpr double kGearUpBelow = 10.0;

// Host events a mouse area raises (MouseRect event_id), and what the host does on each.
enum HostEventId : uint32_t {
  EVENT_PRESSURE_SETTING_DOWN = 0x1015C,  // 65884: VAR_PRESSURE_SETTING lowered by 0.01 inch
  EVENT_PRESSURE_SETTING_UP = 0x1015B,    // 65883: VAR_PRESSURE_SETTING raised by 0.01 inch
};
constexpr double kPressureSettingEventStep = 0.01;  // inches of mercury per event

// The simulator's failure numbers the gauges list (FailureRecord key), named by the instruments that list them.
enum HostFailure : int32_t {
  FAILURE_ELECTRICAL = 1,         // fuel quantity, turn coordinator: their variables read 0
  FAILURE_STATIC_SYSTEM = 3,      // airspeed, altimeter, vertical speed: they stay where they are
  FAILURE_AIRSPEED_VSI = 6,       // airspeed, vertical speed: they stay where they are
  FAILURE_ALTIMETER = 7,          // altimeter: its hands stay where they are
  FAILURE_ATTITUDE = 8,           // attitude indicator: listed, no effect
  FAILURE_FUEL_QUANTITY = 10,     // fuel quantity: its needle stays where it is
  FAILURE_TURN_COORDINATOR = 18,  // turn coordinator: its needles stay where they are
};

// What an element does while a failure it lists is in force (FailureRecord action).
enum FailureActionId : int32_t {
  FAILURE_ACTION_NONE = 0,        // listed, no effect
  FAILURE_ACTION_FREEZE = 1,      // the element keeps the value it had
  FAILURE_ACTION_READS_ZERO = 2,  // every variable the element reads reads 0
};

// Mouse actions a child area reacts to (MouseRect mouse_flags).
enum MouseFlags : uint32_t {
  MOUSE_LEFT_SINGLE = 0x20000000,  // a left single click, the click the host delivers
  MOUSE_EVENT_AREA = 0x00200000,   // set beside it on the areas that raise a host event (the altimeter's knob)
};

// Help-text numbers the outermost areas and knobs carry (MouseRect help_id); 0 is none.
enum HelpId : uint32_t {
  HELP_NONE = 0,
  HELP_ALTIMETER_KNOB = 41012,
  HELP_ATTITUDE_INDICATOR = 42245,
  HELP_FUEL_QUANTITY = 42500,
};

#endif
