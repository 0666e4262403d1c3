// What the user hands the host besides modules: text files (panel files, scenarios) and the numbers in them.
#ifndef HOST_LOAD_INPUT_H
#define HOST_LOAD_INPUT_H
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gaugehost {

// A fault in a file or value the user gave (panel file, scenario, picture, output path): one line naming it.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens a file of the user's for reading, refusing anything but a regular file: a named pipe would hold the open
// or the read until a writer comes, a device may never end. Checked by name before the open (opening some devices
// acts on them) and again on the opened descriptor, so that a pipe swapped in between cannot get through. Every
// input the host reads comes through here. Returns the descriptor (close-on-exec), or -1 with `error` saying why
// ("is not a regular file but a named pipe", "cannot be opened (...)").
int OpenRegularFile(const std::string& path, std::string& error);
// Reads a regular file of at most `max_size` bytes, its size checked before anything is read. On failure returns
// false with `error` saying why (as OpenRegularFile, "is larger than ...", the system's reason).
bool ReadBoundedFile(const std::string& path, size_t max_size, std::vector<uint8_t>& bytes, std::string& error);
// A file of the user's, refused with an InputError naming it and `what` it should be when it cannot be read.
std::vector<uint8_t> ReadUserFile(const std::string& path, const std::string& what, size_t max_size);
// A text file of the user's (panel file, scenario), at most 1 MiB; a UTF-8 byte-order mark is dropped.
std::string ReadTextFile(const std::string& path, const char* what);
// `text` with control bytes shown as \xNN, for echoing a line of a user's file to the terminal.
std::string EscapeControls(const std::string& text);
// Whether `text` is UTF-8 throughout.
bool IsUtf8(std::string_view text);
// `text` read as Windows-1252, the code page panel files written on Windows are often in, as UTF-8 to show; its
// five unassigned bytes become U+FFFD.
std::string Windows1252ToUtf8(std::string_view text);
// ASCII letters in lower case: names compared as the simulator's file system compares them.
std::string ToLower(std::string text);

// A number as the host writes it for people and pages: `digits` significant digits, or as few as read back to the
// same double when 0; "NaN", "Infinity" and "-Infinity" (the words JavaScript's Number() reads back).
std::string FormatNumber(double v, int digits = 10);

// A whole number or a real number; errors (InputError) name `what`.
double ParseNumber(const std::string& text, const std::string& what);
long ParseInteger(const std::string& text, const std::string& what, long min, long max);
// "ID=VALUE": a variable number and its value.
std::pair<int32_t, double> ParseAssignment(const std::string& text, const std::string& what);
// "X,Y" in whole pixels.
std::pair<int32_t, int32_t> ParseXY(const std::string& text, const std::string& what);

}  // namespace gaugehost

#endif
