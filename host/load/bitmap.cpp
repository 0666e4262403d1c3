/*
 * Turns a byte buffer into an IndexedBitmap: an 8-bit, uncompressed, palettised bitmap whose rows
 * run top to bottom. It can also check a picture's size against the host's limits. ParseBitmap
 * optionally skips a 14-byte "BM" file header, then checks the 40-byte information header, the
 * palette and the pixel rows in that order. Any failure throws, as InputError when the file header
 * was given and as ModuleError otherwise. CheckPictureSize throws InputError for sizes outside
 * kMaxPictureSide and kMaxPicturePixels.
 */
#include "host/load/bitmap.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "host/load/input.h"
#include "host/load/module.h"

namespace gaugehost {

namespace {
constexpr int kMaxSide = 8192;  // far beyond any gauge; keeps a hostile header from asking for gigabytes

// Reads little-endian bytes; the top byte is widened before its shift so that a value of 128 or
// more never lands in an int's sign bit.
uint32_t U32(std::span<const uint8_t> d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}
uint16_t U16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); }
}  // namespace

IndexedBitmap ParseBitmap(std::span<const uint8_t> data, const std::string& what, bool with_file_header) {
  // A .bmp file is the user's (a panel's background), a bare bitmap a module's resource: the error says whose it is.
  auto fail = [&](const std::string& why) {
    if (with_file_header) throw InputError(what + ": " + why);
    throw ModuleError(what + ": " + why);
  };
  if (with_file_header) {
    if (data.size() < 14 || data[0] != 'B' || data[1] != 'M') fail("not a bitmap file");
    data = data.subspan(14);
  }
  if (data.size() < 40) fail("bitmap header is truncated");
  if (U32(data, 0) != 40) fail("bitmap header is not the 40-byte information header");
  int32_t width = static_cast<int32_t>(U32(data, 4));
  int32_t height = static_cast<int32_t>(U32(data, 8));
  if (U16(data, 12) != 1) fail("bitmap has " + std::to_string(U16(data, 12)) + " planes, not 1");
  if (U16(data, 14) != 8) fail("bitmap is not 8 bits per pixel");
  if (U32(data, 16) != 0) fail("bitmap is compressed");
  if (width <= 0 || width > kMaxSide) fail("bitmap width " + std::to_string(width) + " is out of range");
  // A negative height would mean top-down rows, which the modules never use.
  if (height <= 0 || height > kMaxSide) fail("bitmap height " + std::to_string(height) + " is out of range");
  // A count of 0 stands for the full 256 entries; more than 256 could never be reached by 8-bit
  // pixel indices.
  uint32_t colors = U32(data, 32);
  if (colors == 0) colors = 256;
  if (colors > 256) fail("bitmap palette has " + std::to_string(colors) + " entries");

  IndexedBitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  size_t palette_at = 40;
  if (data.size() < palette_at + colors * 4) fail("bitmap palette is truncated");
  for (uint32_t i = 0; i < colors; ++i) {
    size_t at = palette_at + i * 4;
    bitmap.palette[i] = {data[at + 2], data[at + 1], data[at]};
  }
  // Each stored row is padded to a multiple of 4 bytes: a width of 5 gives a stride of 8.
  size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
  size_t pixels_at = palette_at + colors * 4;
  // The subtraction cannot wrap, since the palette check above already ensured data.size() is at
  // least pixels_at.
  if (data.size() - pixels_at < stride * height) fail("bitmap pixel rows are truncated");
  bitmap.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom-up, so output row y reads stored row height-1-y: with height 3, row 0
    // comes from the last stored row.
    const uint8_t* row = &data[pixels_at + stride * (height - 1 - y)];
    std::memcpy(&bitmap.pixels[static_cast<size_t>(y) * width], row, width);
  }
  // A palette shorter than 256 leaves some index values unmapped, so every copied pixel is checked
  // against it.
  for (uint8_t index : bitmap.pixels)
    if (index >= colors) fail("bitmap pixel uses palette entry " + std::to_string(index) + " beyond its palette");
  return bitmap;
}

void CheckPictureSize(int64_t width, int64_t height, const std::string& what) {
  if (width < 0 || height < 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
      width * height > kMaxPicturePixels)
    throw InputError(what + " of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels is beyond what the host draws (at most " + std::to_string(kMaxPictureSide) +
                     " a side and " + std::to_string(kMaxPicturePixels >> 20) + " Mi pixels in all)");
}

}  // namespace gaugehost
