// The numbers the modules and the host share: host variables, host events, failure keys and mouse flags, each
// with its meaning and unit as these gauges read it. The modules write their records with these names, the host
// acts on them and its catalogue takes its words for a variable from HOST_VARIABLES, so each number is written
// here once.
#ifndef FRAME_HOST_NUMBERS_H
#define FRAME_HOST_NUMBERS_H
#include <stdint.h>

// X(NAME, number, meaning, unit, short unit after a number, step, (numbers)): each "{}" in the meaning, then in
// the unit, stands for the next of the numbers, the constants below that the gauges compute with, so that the words
// quote them rather than copy them. The step is a round amount of the unit, for saying how far a needle turns for
// it.
#define HOST_VARIABLES(X)                                                                                        \
  X(VAR_AIRSPEED, 61, "indicated airspeed", "knots", "knots", 100, ())                                           \
  X(VAR_VERTICAL_SPEED, 65, "vertical speed", "raw units, {} to a foot per minute", "", 1254.4,                  \
    (1 / kVerticalSpeedFeetPerMinutePerRaw))                                                                     \
  X(VAR_SIDE_SLIP, 69, "side slip", "raw units, times {} on the slip scale of {} either way", "", 63.5,          \
    (kSideSlipPerRaw, kSideSlipScaleEnd))                                                                        \
  X(VAR_TURN_RATE, 70, "rate of turn", "raw units, times {} on the turn scale of {} either way", "", 273,        \
    (kTurnRatePerRaw, kTurnRateScaleEnd))                                                                        \
  X(VAR_ALTITUDE, 74, "altitude", "feet", "ft", 1000, ())                                                        \
  X(VAR_PRESSURE_SETTING, 76, "barometric pressure setting", "inches of mercury", "inHg", 0.1, ())               \
  X(VAR_PITCH, 78, "pitch, positive nose up", "degrees", "degrees", 5, ())                                       \
  X(VAR_BANK, 80, "bank, positive to the left", "degrees", "degrees", 15, ())                                    \
  X(VAR_BOOST_FACTOR, 128, "boost raising factor", "{} doubles the pressure", "", 1365, (kBoostFactorDoubling))  \
  X(VAR_BOOST_GATE, 136, "boost raise gate: the raise applies from {}", "raw units", "", 3000, (kBoostGateFrom)) \
  X(VAR_OIL_TEMPERATURE, 147, "oil temperature", "fixed point: 0 reads {} on the dial, {} reads {}", "", 4096,   \
    (OilTemperatureReading(0), kOilTemperatureOne, OilTemperatureReading(kOilTemperatureOne)))                   \
  X(VAR_MANIFOLD_PRESSURE, 152, "manifold pressure", "thousandths of an inch of mercury", "", 5000, ())          \
  X(VAR_FUEL_QUANTITY_1, 303, "fuel quantity, first tank", "gallons", "gal", 10, ())                             \
  X(VAR_FUEL_QUANTITY_2, 304, "fuel quantity, second tank", "gallons", "gal", 10, ())                            \
  X(VAR_FUEL_QUANTITY_3, 305, "fuel quantity, third tank", "gallons", "gal", 10, ())                             \
  X(VAR_GEAR_POSITION_1, 331, "undercarriage position: above {} down, below {} up", "raw units", "", -4095.75,   \
    (kGearDownAbove, kGearUpBelow))                                                                              \
  X(VAR_GEAR_POSITION_2, 333, "undercarriage position: above {} down, below {} up", "raw units", "", -4095.75,   \
    (kGearDownAbove, kGearUpBelow))

#define HOST_VARIABLE_ENUMERATOR(name, id, meaning, unit, short_unit, step, numbers) name = id,
enum HostVariable : int32_t { HOST_VARIABLES(HOST_VARIABLE_ENUMERATOR) };
#undef HOST_VARIABLE_ENUMERATOR

// How the gauges read the variables whose raw units are the simulator's own.

// Vertical speed (VAR_VERTICAL_SPEED): feet per minute are the raw value times this.
constexpr double kVerticalSpeedFeetPerMinutePerRaw = 0.797194;

// Side slip and rate of turn (VAR_SIDE_SLIP, VAR_TURN_RATE) on the turn coordinator's two scales: scale units are
// the raw value times the factor, kept to the scale's end either way.
constexpr double kSideSlipPerRaw = 0.1575;
constexpr double kSideSlipScaleEnd = 20.0;
constexpr double kTurnRatePerRaw = 0.003663;
constexpr double kTurnRateScaleEnd = 4.0;

// The boost raise: while the gate (VAR_BOOST_GATE) stands at kBoostGateFrom or more, the manifold pressure is
// raised by the fraction VAR_BOOST_FACTOR / kBoostFactorDoubling.
constexpr double kBoostFactorDoubling = 5460.0;
constexpr double kBoostGateFrom = 3000.0;

// Oil temperature (VAR_OIL_TEMPERATURE) in the host's fixed point, kOilTemperatureOne to the unit, as the dial
// reads it before its limits: divided, times 110, plus 20, times 0.8, in this order (other orders of the same sum
// differ in the last bits of some readings).
constexpr double kOilTemperatureOne = 16384.0;
constexpr double kOilTemperatureSpan = 110.0, kOilTemperatureBase = 20.0, kOilTemperatureDialScale = 0.8;
constexpr double OilTemperatureReading(double fixed) {
  double t = fixed / kOilTemperatureOne;
  t = t * kOilTemperatureSpan;
  t = t + kOilTemperatureBase;
  return t * kOilTemperatureDialScale;
}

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
