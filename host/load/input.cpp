#include "host/load/input.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace gaugehost {

double ParseNumber(const std::string& text, const std::string& what) {
  size_t used = 0;
  double v = 0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) throw InputError(what + ": '" + text + "' is not a number");
  return v;
}

long ParseInteger(const std::string& text, const std::string& what, long min, long max) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) throw InputError(what + " '" + text + "' is not a number");
  if (*end || errno || v < min || v > max)
    throw InputError(what + " '" + text + "' is not a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max));
  return v;
}

std::pair<int32_t, double> ParseAssignment(const std::string& text, const std::string& what) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) throw InputError(what + " " + text + ": expected ID=VALUE");
  long id = ParseInteger(text.substr(0, eq), what + " " + text + ": variable", 1, 0x7fffffff);
  return {static_cast<int32_t>(id), ParseNumber(text.substr(eq + 1), what + " " + text + ": value")};
}

std::pair<int32_t, int32_t> ParseXY(const std::string& text, const std::string& what) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) throw InputError(what + " " + text + ": expected X,Y");
  return {static_cast<int32_t>(ParseInteger(text.substr(0, comma), what + " " + text + ": x", 0, 100000)),
          static_cast<int32_t>(ParseInteger(text.substr(comma + 1), what + " " + text + ": y", 0, 100000))};
}

std::string ReadTextFile(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path + ": cannot open the " + what);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > (1u << 20)) throw InputError(path + ": too large for a " + what);
  return text;
}

}  // namespace gaugehost
