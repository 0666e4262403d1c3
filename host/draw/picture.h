// The premultiplied RGBA pictures the host draws with, and the one way a module's bitmap becomes one.
#ifndef HOST_DRAW_PICTURE_H
#define HOST_DRAW_PICTURE_H
#include <cstdint>
#include <vector>

#include "host/load/bitmap.h"

namespace gaugehost {

// Premultiplied RGBA, top row first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;

  Picture() = default;
  Picture(int w, int h) : width(w), height(h), rgba((CheckPictureSize(w, h, "a picture"), size_t(w) * h * 4), 0) {}
  const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  uint8_t* At(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Pure black is left out (alpha 0) when `transparent_black` is set, wherever it stands in the palette.
Picture ToPicture(const IndexedBitmap& bitmap, bool transparent_black);

}  // namespace gaugehost

#endif
