// Pictures written as PNG files, or encoded in memory.
#ifndef HOST_OUTPUT_PNG_H
#define HOST_OUTPUT_PNG_H
#include <cstdint>
#include <string>
#include <vector>

#include "host/load/bitmap.h"

namespace gaugehost {

void WritePng(const Picture& picture, const std::string& path);

// The PNG file's bytes; `compression` is zlib's level (0 to 9), -1 for libpng's default.
std::vector<uint8_t> EncodePng(const Picture& picture, int compression = -1);

}  // namespace gaugehost

#endif
