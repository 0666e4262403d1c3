#include "host/doc/variables.h"

#include <vector>

#include "frame/flight_states.h"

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
std::vector<VariableNote> WithStateValues() {
  std::vector<VariableNote> notes;
  for (const VariableWords& w : AllVariableWords()) {
    VariableNote n{w, {}};
    for (const SampleFlightValues& s : kSampleFlightValues) {
      if (s.id != n.id) continue;
      for (int i = 0; i < kFlightStates; ++i) n.value[i] = s.value[i];
    }
    notes.push_back(n);
  }
  return notes;
}

}  // namespace

const VariableNote* FindVariableNote(int32_t id) {
  static const std::vector<VariableNote> notes = WithStateValues();
  for (const VariableNote& n : notes)
    if (n.id == id) return &n;
  return nullptr;
}

}  // namespace gaugehost
