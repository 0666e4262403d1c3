// What each fuzz target does with one input, shared by the libFuzzer entry points (fuzz/*_fuzz.cpp) and the replay
// of the seed corpora and regression cases in the test suite (tests/fuzz_inputs_test.cpp). A ModuleError or an
// InputError is the reader's refusal and is expected; any other exception, or a sanitizer report, is a bug.
#ifndef FUZZ_TARGETS_H
#define FUZZ_TARGETS_H
#include <cstdint>
#include <span>
#include <string_view>

#include "host/draw/picture.h"
#include "host/load/bitmap.h"
#include "host/load/input.h"
#include "host/load/module.h"
#include "host/load/pe_image.h"
#include "host/load/version_info.h"
#include "host/scene/panel.h"
#include "host/scene/session.h"

namespace gaugehost::fuzz {

// A .gau as the host reads it: the image, then what it takes from it (exports, resources, the relocated image).
inline void PeImageInput(std::span<const uint8_t> data) {
  try {
    const PeImage image = PeImage::FromBytes("fuzz.gau", data);
    for (const PeExport& e : image.exports()) image.SectionAt(e.rva);
    for (const PeResource& r : image.resources()) {
      const auto bytes = image.FindResource(r.type, r.id);
      if (!bytes) continue;
      try {
        if (r.type == kResourceTypeBitmap) ToPicture(ParseBitmap(*bytes, "bitmap"), true);
        if (r.type == kResourceTypeVersion) ParseVersionInfo(*bytes, "version resource");
      } catch (const ModuleError&) {
      }
    }
    image.Relocated(image.preferred_base() == 0x20000000u ? 0x30000000u : 0x20000000u);
  } catch (const ModuleError&) {
  }
}

// A bitmap as a resource stores it, and as a .bmp file with its header.
inline void BitmapInput(std::span<const uint8_t> data) {
  for (bool with_file_header : {false, true}) {
    try {
      ToPicture(ParseBitmap(data, "fuzz.bmp", with_file_header), true);
    } catch (const ModuleError&) {
      if (with_file_header) throw;  // a .bmp file is the user's: refused as an InputError
    } catch (const InputError&) {
      if (!with_file_header) throw;  // a module's bitmap: refused as a ModuleError
    }
  }
}

inline void PanelInput(std::span<const uint8_t> data) {
  try {
    ParsePanelFile(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), "fuzz.cfg");
  } catch (const InputError&) {
  }
}

// A scenario, then the variables it sets before, between and after its keyframes, as a flight reads them.
inline void ScenarioInput(std::span<const uint8_t> data) {
  try {
    const Scenario s =
        ParseScenario(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), "fuzz.txt");
    Variables variables;
    for (double time : {-1.0, 0.0, s.duration / 3, s.duration, s.duration + 1}) ApplyScenario(s, time, variables);
  } catch (const InputError&) {
  }
}

}  // namespace gaugehost::fuzz

#endif
