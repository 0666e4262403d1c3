// What the user hands the host besides modules: text files (panel files, scenarios) and the numbers in them.
#ifndef HOST_LOAD_INPUT_H
#define HOST_LOAD_INPUT_H
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace gaugehost {

// A fault in a file or value the user gave (panel file, scenario, picture, output path): one line naming it.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text file of the user's (panel file, scenario), refused with a clear error when missing or over 1 MiB.
std::string ReadTextFile(const std::string& path, const char* what);

// A whole number or a real number; errors (InputError) name `what`.
double ParseNumber(const std::string& text, const std::string& what);
long ParseInteger(const std::string& text, const std::string& what, long min, long max);
// "ID=VALUE": a variable number and its value.
std::pair<int32_t, double> ParseAssignment(const std::string& text, const std::string& what);
// "X,Y" in whole pixels.
std::pair<int32_t, int32_t> ParseXY(const std::string& text, const std::string& what);

}  // namespace gaugehost

#endif
