// The words behind the variable numbers: a module names the simulator variables it reads only by number, so the
// catalogue takes their meaning, unit and the values of its pictures from this table, kept for the variables these
// gauges read.
#ifndef HOST_DOC_VARIABLES_H
#define HOST_DOC_VARIABLES_H
#include <cstdint>

#include "host/load/names.h"

namespace gaugehost {

// The flight states the catalogue draws every gauge in.
struct FlightState {
  const char* key;    // in file names: "parked"
  const char* title;  // "Parked"
  const char* what;   // "on the ground, engine off, gear down"
};
constexpr int kFlightStates = 3;
extern const FlightState kFlightState[kFlightStates];

// A variable's words (meaning as the gauges read it, unit, step) and its values in the flight states.
struct VariableNote : VariableWords {
  double value[kFlightStates];  // in each flight state
};

// nullptr for a variable the table does not describe.
const VariableNote* FindVariableNote(int32_t id);

}  // namespace gaugehost

#endif
