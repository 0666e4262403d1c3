#include "host/cli/cli.h"

namespace gaugehost {

namespace {
// A value on the command line that does not parse is a usage mistake.
template <class F>
auto AsUsage(F parse) {
  try {
    return parse();
  } catch (const InputError& e) {
    throw UsageError(e.what());
  }
}
}  // namespace

long OptionInteger(const std::string& text, const std::string& what, long min, long max) {
  return AsUsage([&] { return ParseInteger(text, what, min, max); });
}

void ParseSet(const std::string& text, Variables& variables) {
  auto [id, value] = AsUsage([&] { return ParseAssignment(text, "--set"); });
  variables.Set(id, value);
}

Point ParsePoint(const std::string& text, const std::string& what) {
  auto [x, y] = AsUsage([&] { return ParseXY(text, what); });
  return {x, y};
}

Lighting ParseLighting(const std::string& text) {
  if (text == "day") return Lighting::kDay;
  if (text == "night") return Lighting::kNight;
  throw UsageError("--light '" + text + "': expected day or night");
}

std::string Arguments::Value() {
  std::string option = arg();
  if (!Next()) throw UsageError(option + " needs a value");
  return arg();
}

}  // namespace gaugehost
