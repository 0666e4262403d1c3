// The words behind the variable numbers: a module names the simulator variables it reads only by number, so the
// catalogue takes their meaning, unit and the values of its pictures from this table, kept for the variables these
// gauges read.
#ifndef HOST_DOC_VARIABLES_H
#define HOST_DOC_VARIABLES_H
#include <cstdint>

namespace gaugehost {

// The flight states the catalogue draws every gauge in.
struct FlightState {
  const char* key;    // in file names: "parked"
  const char* title;  // "Parked"
  const char* what;   // "on the ground, engine off, gear down"
};
constexpr int kFlightStates = 3;
extern const FlightState kFlightState[kFlightStates];

struct VariableNote {
  int32_t id;
  const char* meaning;  // as the gauges read it
  const char* unit;
  const char* short_unit;       // after a number: "ft"
  double step;                  // a round amount of the unit, for describing how a needle turns
  double value[kFlightStates];  // in each flight state
};

// nullptr for a variable the table does not describe.
const VariableNote* FindVariableNote(int32_t id);

}  // namespace gaugehost

#endif
