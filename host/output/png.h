// Pictures written as PNG files.
#ifndef HOST_OUTPUT_PNG_H
#define HOST_OUTPUT_PNG_H
#include <string>

#include "host/load/bitmap.h"

namespace gaugehost {

void WritePng(const Picture& picture, const std::string& path);

}  // namespace gaugehost

#endif
