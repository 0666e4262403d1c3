/*
 * Writes an IndexedImage as a bitmap file: the two headers, then the 256-entry palette, then the
 * pixel rows. EncodeDib builds the bytes in memory, and WriteDib writes them to a file and checks
 * the result.
 */
#include "art/dib.h"

#include <fstream>
#include <stdexcept>

namespace gaugeart {

namespace {
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(v & 0xff);
  out.push_back((v >> 8) & 0xff);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}
}  // namespace

std::vector<uint8_t> EncodeDib(const IndexedImage& image) {
  // Rows round up to a multiple of 4 bytes. For example, width 5 gives stride 8.
  const uint32_t stride = (image.width + 3) & ~3u;
  const uint32_t image_size = stride * image.height;
  // The file header and the information header, followed by 256 palette entries of 4 bytes each.
  const uint32_t bits_offset = 14 + 40 + 256 * 4;
  std::vector<uint8_t> out;
  out.reserve(bits_offset + image_size);
  out.push_back('B');
  out.push_back('M');
  Put32(out, bits_offset + image_size);
  Put32(out, 0);  // two reserved words
  Put32(out, bits_offset);

  Put32(out, 40);
  Put32(out, image.width);
  Put32(out, image.height);  // positive: bottom-up
  Put16(out, 1);             // planes
  Put16(out, 8);             // bits per pixel
  Put32(out, 0);             // BI_RGB
  Put32(out, image_size);
  Put32(out, 0);  // horizontal resolution
  Put32(out, 0);  // vertical resolution
  Put32(out, 256);
  Put32(out, 0);  // all colours important

  for (const Rgb& c : image.palette) {
    // Each palette entry is stored blue, green, red, then a zero byte.
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  // The last image row is written first, to match the positive height. Each row is padded with
  // zeros up to the stride.
  for (int y = image.height - 1; y >= 0; --y) {
    const auto row = image.pixels.begin() + static_cast<size_t>(y) * image.width;
    out.insert(out.end(), row, row + image.width);
    out.resize(out.size() + stride - image.width, 0);
  }
  return out;
}

void WriteDib(const std::filesystem::path& path, const IndexedImage& image) {
  const std::vector<uint8_t> bytes = EncodeDib(image);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also fails the write and the flush, so this one check covers it.
  if (!file.flush()) throw std::runtime_error(path.string() + ": cannot write the bitmap");
}

}  // namespace gaugeart
