// How the host names numbers and records in what it tells the user.
#ifndef HOST_LOAD_NAMES_H
#define HOST_LOAD_NAMES_H
#include <cstdint>
#include <string>
#include <vector>

namespace gaugehost {

// "0x1A2B"; at least `digits` hex digits, so that the addresses of one report line up.
std::string Hex(uint64_t value, int digits = 0);

// "static image", "needle" or "sprite"; "element" for a kind the host does not know.
const char* KindName(int32_t kind);
bool KnownElementKind(int32_t kind);
// An element as the host and the validator name it: its kind and bitmap, "needle 300".
std::string ElementName(int32_t kind, uint32_t resource_id);

// The words for a host variable, from the frame's table the modules' names come from, with the gauges' own
// constants written into them.
struct VariableWords {
  int32_t id;
  std::string meaning;     // "indicated airspeed"
  std::string unit;        // "knots"
  const char* short_unit;  // after a number: "ft", or ""
  double step;             // a round amount of the unit, for saying how far a needle turns for it
};
// Every variable of the table, in its order.
const std::vector<VariableWords>& AllVariableWords();
// nullptr for a variable the table does not name.
const VariableWords* FindVariableWords(int32_t id);

}  // namespace gaugehost

#endif
