// Pictures written as PNG files, or encoded in memory.
#ifndef HOST_OUTPUT_PNG_H
#define HOST_OUTPUT_PNG_H
#include <cstdint>
#include <string>
#include <vector>

#include "host/draw/picture.h"
#include "host/load/rect.h"
#include "host/output/file.h"

namespace gaugehost {

// Writes the picture into `out` and closes it, leaving the rename to the caller (pictures replaced together).
void WritePng(const Picture& picture, OutputFile& out);
// Writes the picture to `path`, which takes the new contents only when they are complete.
void WritePng(const Picture& picture, const std::string& path);

// The PNG file's bytes; `compression` is zlib's level (0 to 9), -1 for libpng's default.
std::vector<uint8_t> EncodePng(const Picture& picture, int compression = -1);
// The same of `box` of the picture (within it), read where it stands rather than copied out first.
std::vector<uint8_t> EncodePng(const Picture& picture, const Rect& box, int compression);

}  // namespace gaugehost

#endif
