/*
 * Turns command-line words into checked numbers, points and simulator assignments, and reads small
 * text files whole. ParseNumber is the base check. ParseInteger adds whole-number and range checks
 * on top of it. ParseSet and ParsePoint split their text at the first '=' or ',' and pass each
 * side to those two. Every parse failure becomes a UsageError that quotes what was being read and
 * the text; a file problem becomes a ModuleError instead.
 */
#include "host/cli.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace gaugehost {

double ParseNumber(const std::string& text, const std::string& what) {
  size_t used = 0;
  double v = 0;
  // std::stod reports both unreadable text and out-of-range values by throwing, and either one
  // ends in the same message below.
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // The whole text must be consumed: "12abc" stops with used 2 against size 5 and is rejected. An
  // empty text throws in stod, leaving used 0.
  if (used == 0 || used != text.size()) throw UsageError(what + ": '" + text + "' is not a number");
  return v;
}

long ParseInteger(const std::string& text, const std::string& what, long min, long max) {
  double v = ParseNumber(text, what);
  // The check is done on the double, so "2.5" fails because floor gives 2, and "7" against 1..5
  // fails the upper bound before any conversion to long.
  if (v != std::floor(v) || v < min || v > max)
    throw UsageError(what + ": '" + text + "' must be a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max));
  return static_cast<long>(v);
}

void ParseSet(const std::string& text, Variables& variables) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) throw UsageError("--set " + text + ": expected ID=VALUE");
  // The split is at the first '=', so "74=3700" gives id 74 and value 3700, while in "74=1=2" the
  // value side "1=2" fails ParseNumber.
  long id = ParseInteger(text.substr(0, eq), "--set " + text + ": variable", 1, 0x7fffffff);
  variables.Set(static_cast<int32_t>(id), ParseNumber(text.substr(eq + 1), "--set " + text + ": value"));
}

Point ParsePoint(const std::string& text, const std::string& what) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) throw UsageError(what + " " + text + ": expected X,Y");
  // Both coordinates are kept within 0..100000, so the casts to int32_t cannot overflow.
  return {static_cast<int32_t>(ParseInteger(text.substr(0, comma), what + " " + text + ": x", 0, 100000)),
          static_cast<int32_t>(ParseInteger(text.substr(comma + 1), what + " " + text + ": y", 0, 100000))};
}

std::string ReadTextFile(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ModuleError(path + ": cannot open the " + what);
  // The file is read whole, in binary mode so its bytes arrive unchanged, and only then is its
  // size compared with the 1 MiB (1048576-byte) limit.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > (1u << 20)) throw ModuleError(path + ": too large for a " + what);
  return text;
}

std::string Arguments::Value() {
  // The option word is copied before Next moves on, so the message names the option and not
  // whatever follows it.
  std::string option = arg();
  if (!Next()) throw UsageError(option + " needs a value");
  return arg();
}

}  // namespace gaugehost
