// 8-bit palettised bitmaps as the modules and panel files carry them.
#ifndef HOST_LOAD_BITMAP_H
#define HOST_LOAD_BITMAP_H
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gaugehost {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

struct IndexedBitmap {
  int width = 0, height = 0;
  std::array<Rgb, 256> palette{};
  std::vector<uint8_t> pixels;  // top row first, width * height indices

  Rgb At(int x, int y) const { return palette[pixels[static_cast<size_t>(y) * width + x]]; }
};

// Parses a device-independent bitmap: a 40-byte information header, 8 bits per pixel, uncompressed, its
// palette, rows bottom-up. `with_file_header` accepts a .bmp file's 14-byte header in front: such a file is the
// user's, and its faults are InputErrors; a module's bitmap's faults are ModuleErrors. Errors name `what`.
IndexedBitmap ParseBitmap(std::span<const uint8_t> data, const std::string& what, bool with_file_header = false);

// The largest picture the host reads or draws: 16384 pixels a side and 64 Mi pixels (256 MiB) in all. A hostile module
// or panel file asking for more gets an error before anything is allocated.
constexpr int64_t kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t{64} << 20;
// Throws InputError naming `what` unless a width by height picture is within those limits.
void CheckPictureSize(int64_t width, int64_t height, const std::string& what);

}  // namespace gaugehost

#endif
