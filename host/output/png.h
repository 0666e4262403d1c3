// Pictures written as PNG files.
#ifndef HOST_OUTPUT_PNG_H
#define HOST_OUTPUT_PNG_H
#include <string>

#include "host/load/bitmap.h"
#include "host/output/file.h"

namespace gaugehost {

// Writes the picture into `out` and closes it, leaving the rename to the caller (pictures replaced together).
void WritePng(const Picture& picture, OutputFile& out);
// Writes the picture to `path`, which takes the new contents only when they are complete.
void WritePng(const Picture& picture, const std::string& path);

}  // namespace gaugehost

#endif
