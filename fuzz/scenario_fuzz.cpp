// libFuzzer entry point; built by the fuzz preset and run by scripts/fuzz.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gaugehost::fuzz::ScenarioInput(std::span<const uint8_t>(data, size));
  return 0;
}
