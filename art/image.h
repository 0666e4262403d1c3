// Pictures as the painters hand them on: straight-alpha RGBA, and 8-bit palettised with a 256-entry palette.
#ifndef ART_IMAGE_H
#define ART_IMAGE_H
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gaugeart {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  auto operator<=>(const Rgb&) const = default;
};

constexpr Rgb kBlack{0, 0, 0};      // the transparent colour of every bitmap
constexpr Rgb kNearBlack{8, 8, 8};  // dark areas that must show
constexpr Rgb kWhite{255, 255, 255};

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  auto operator<=>(const Rgba&) const = default;
};

// Rows top to bottom.
struct Image {
  int width = 0, height = 0;
  std::vector<Rgba> pixels;
  Rgba& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  const Rgba& at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Rows top to bottom.
struct IndexedImage {
  int width = 0, height = 0;
  std::array<Rgb, 256> palette{};
  std::vector<uint8_t> pixels;
  uint8_t index(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  Rgb colour(int x, int y) const { return palette[index(x, y)]; }
};

}  // namespace gaugeart

#endif
