/*
 * Decodes a palette-indexed bitmap into an opaque RGBA picture, looking up each pixel's palette
 * entry in turn.
 */
#include "host/draw/picture.h"

namespace gaugehost {

Picture ToPicture(const IndexedBitmap& bitmap, bool transparent_black) {
  Picture picture(bitmap.width, bitmap.height);
  for (size_t i = 0; i < bitmap.pixels.size(); ++i) {
    Rgb c = bitmap.palette[bitmap.pixels[i]];
    // Skipped pixels keep the constructor's zeros, alpha included, so they stay fully transparent.
    if (transparent_black && c == Rgb{0, 0, 0}) continue;
    uint8_t* p = &picture.rgba[i * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = 255;
  }
  return picture;
}

}  // namespace gaugehost
