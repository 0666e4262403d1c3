// How the host names numbers and records in what it tells the user.
#ifndef HOST_LOAD_NAMES_H
#define HOST_LOAD_NAMES_H
#include <cstdint>
#include <string>

namespace gaugehost {

// "0x1A2B"; at least `digits` hex digits, so that the addresses of one report line up.
std::string Hex(uint64_t value, int digits = 0);

// "static image", "needle" or "sprite"; "element" for a kind the host does not know.
const char* KindName(int32_t kind);
bool KnownElementKind(int32_t kind);
// An element as the host and the validator name it: its kind and bitmap, "needle 300".
std::string ElementName(int32_t kind, uint32_t resource_id);

}  // namespace gaugehost

#endif
