// gaugestates STATE: prints the host variables of one of the flight states the gauges are shown in
// (frame/flight_states.h) as `render` options, "--set ID=VALUE ...", for scripts/render-samples.
#include <cstdio>
#include <cstring>

#include "frame/flight_states.h"

int main(int argc, char** argv) {
  for (int s = 0; argc == 2 && s < kSampleFlightStateCount; ++s) {
    if (std::strcmp(argv[1], kSampleFlightStates[s].key) != 0) continue;
    const char* space = "";
    for (const SampleFlightValues& v : kSampleFlightValues) {
      std::printf("%s--set %d=%.10g", space, v.id, v.value[s]);
      space = " ";
    }
    std::printf("\n");
    return 0;
  }
  std::fprintf(stderr, "usage: gaugestates STATE (one of:");
  for (const SampleFlightState& s : kSampleFlightStates) std::fprintf(stderr, " %s", s.key);
  std::fprintf(stderr, ")\n");
  return 2;
}
