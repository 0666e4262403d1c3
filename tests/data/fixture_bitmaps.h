// The bitmaps of the tests' fixture modules (tests/data): written by fixturebitmaps for the win32 build's resource
// scripts, and compared by the tests with what the host reads back.
#ifndef TESTS_DATA_FIXTURE_BITMAPS_H
#define TESTS_DATA_FIXTURE_BITMAPS_H
#include <cstdint>
#include <utility>
#include <vector>

namespace gaugehost::testing_fixture {

// A DIB as a bitmap resource stores it (no file header): `bits` 8 or 24 per pixel, the palette's colours
// (0x00RRGGBB), and every pixel byte `fill` (a palette index, or each channel of a 24-bit pixel); rows padded to
// 4 bytes with zeros.
inline std::vector<uint8_t> Dib(int width, int height, int bits, const std::vector<uint32_t>& palette, uint8_t fill) {
  const int row = width * bits / 8, stride = (row + 3) & ~3;
  std::vector<uint8_t> dib;
  auto put = [&dib](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) dib.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  // BITMAPINFOHEADER: size, width, height, planes, bits, compression, image size, resolution x/y, colours used
  // and important.
  const uint32_t colours = static_cast<uint32_t>(palette.size());
  const std::pair<uint32_t, int> header[] = {{40, 4},
                                             {uint32_t(width), 4},
                                             {uint32_t(height), 4},
                                             {1, 2},
                                             {uint32_t(bits), 2},
                                             {0, 4},
                                             {uint32_t(stride * height), 4},
                                             {0, 4},
                                             {0, 4},
                                             {colours, 4},
                                             {0, 4}};
  for (auto [value, bytes] : header) put(value, bytes);
  for (uint32_t colour : palette) put(colour, 4);
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < stride; ++i) dib.push_back(i < row ? fill : 0);
  return dib;
}

// The same DIB as a .bmp file, with its 14-byte file header.
inline std::vector<uint8_t> BmpFile(const std::vector<uint8_t>& dib) {
  const uint32_t colours = dib[32] | dib[33] << 8 | dib[34] << 16 | uint32_t(dib[35]) << 24;
  const uint32_t size = static_cast<uint32_t>(14 + dib.size()), bits = 14 + 40 + 4 * colours;
  std::vector<uint8_t> file = {'B', 'M'};
  for (uint32_t v : {size, 0u, bits})
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

// emulated_fixture: 2 x 2 in black and white, every pixel white in English and black in German, so that the two
// languages' bitmaps differ.
inline std::vector<uint8_t> EnglishDib() { return Dib(2, 2, 8, {0x000000, 0xffffff}, 1); }
inline std::vector<uint8_t> GermanDib() { return Dib(2, 2, 8, {0x000000, 0xffffff}, 0); }

// The broken gauge: a full 8-bit palette (black, white, then grey), every pixel white; and a 24-bit face, which a
// gauge must not have.
inline std::vector<uint8_t> GaugeDib(int width, int height) {
  std::vector<uint32_t> palette(256, 0x808080);
  palette[0] = 0x000000, palette[1] = 0xffffff;
  return Dib(width, height, 8, palette, 1);
}
inline std::vector<uint8_t> TrueColourDib(int width, int height) { return Dib(width, height, 24, {}, 0xff); }

}  // namespace gaugehost::testing_fixture

#endif
