#include "host/doc/variables.h"

#include <iterator>

#include "frame/flight_states.h"
#include "frame/host_numbers.h"

namespace gaugehost {

static_assert(kFlightStates == kSampleFlightStateCount);

// The states and their values are the frame's table, which the samples and the contact sheet show too.
const FlightState kFlightState[kFlightStates] = {
    {kSampleFlightStates[0].key, kSampleFlightStates[0].title, kSampleFlightStates[0].what},
    {kSampleFlightStates[1].key, kSampleFlightStates[1].title, kSampleFlightStates[1].what},
    {kSampleFlightStates[2].key, kSampleFlightStates[2].title, kSampleFlightStates[2].what},
};

namespace {

// The words come from the frame's table of host variables, where the modules' names for them are. The
// undercarriage's negative step runs it from down to up, through the positions between.
#define HOST_VARIABLE_NOTE(name, id, meaning, unit, short_unit, step) {id, meaning, unit, short_unit, step, {}},
VariableNote kNotes[] = {HOST_VARIABLES(HOST_VARIABLE_NOTE)};
#undef HOST_VARIABLE_NOTE

const VariableNote* WithStateValues() {
  for (VariableNote& n : kNotes) {
    for (const SampleFlightValues& s : kSampleFlightValues) {
      if (s.id != n.id) continue;
      for (int i = 0; i < kFlightStates; ++i) n.value[i] = s.value[i];
    }
  }
  return kNotes;
}

}  // namespace

const VariableNote* FindVariableNote(int32_t id) {
  static const VariableNote* const notes = WithStateValues();
  for (const VariableNote* n = notes; n != std::end(kNotes); ++n)
    if (n->id == id) return n;
  return nullptr;
}

}  // namespace gaugehost
