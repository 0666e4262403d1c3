#include "host/load/names.h"

#include <cstdio>

#include "frame/gauge_records.h"

namespace gaugehost {

std::string Hex(uint64_t value, int digits) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return buffer;
}

const char* KindName(int32_t kind) {
  switch (kind) {
    case ELEMENT_STATIC_IMAGE: return "static image";
    case ELEMENT_NEEDLE: return "needle";
    case ELEMENT_SPRITE: return "sprite";
    default: return "element";
  }
}

bool KnownElementKind(int32_t kind) {
  return kind == ELEMENT_STATIC_IMAGE || kind == ELEMENT_NEEDLE || kind == ELEMENT_SPRITE;
}

std::string ElementName(int32_t kind, uint32_t resource_id) {
  return std::string(KindName(kind)) + " " + std::to_string(resource_id);
}

}  // namespace gaugehost
