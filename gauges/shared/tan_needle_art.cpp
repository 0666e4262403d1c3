#include "gauges/shared/tan_needle_art.h"

#include <iterator>
#include <vector>

#include "art/quantise.h"
#include "gauges/shared/tan_needle.h"

namespace gaugeart {

namespace {

constexpr int kWidth = kTanNeedle.size.width, kHeight = kTanNeedle.size.height;
constexpr int kPointerStart = 69;  // the counterweight's bar ends at x 68

// The pointer's rows 4 to 14, shaded across its width: lightest in the middle, the lower edge darkest; and the
// last column of each row, narrowing to the point on rows 8 to 10.
struct PointerRow {
  Rgb colour;
  int last_x;
};
constexpr PointerRow kPointer[] = {
    {{189, 148, 107}, 168}, {{201, 168, 130}, 171}, {{214, 189, 156}, 173}, {{218, 194, 161}, 177},
    {{222, 198, 165}, 178}, {{222, 198, 165}, 178}, {{220, 196, 163}, 178}, {{214, 189, 156}, 176},
    {{197, 160, 121}, 172}, {{181, 140, 99}, 170},  {{165, 123, 82}, 167},
};
constexpr int kPointerTop = 4;

// Inside an ellipse around pixel centres: x from x0 to x1 at its widest, the full height.
bool InLobe(int x, int y, double x0, double x1) {
  const double cx = (x0 + x1) / 2, a = (x1 - x0) / 2 + 0.5, b = kHeight / 2.0;
  const double dx = (x - cx) / a, dy = (y - (kHeight - 1) / 2.0) / b;
  return dx * dx + dy * dy <= 1.0;
}

// The counterweight: a bar over the pointer's rows from x 0 to 68, a lobe at its far end and one about the pivot.
bool InCounterweight(int x, int y) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return false;
  if (x < kPointerStart && y >= kPointerTop && y <= 14) return true;
  return InLobe(x, y, 0, 17) || InLobe(x, y, 47, 63);
}

}  // namespace

IndexedImage PaintTanNeedle() {
  Image image{kWidth, kHeight, std::vector<Rgba>(static_cast<size_t>(kWidth) * kHeight)};
  const auto put = [&](int x, int y, Rgb c) { image.at(x, y) = {c.r, c.g, c.b, 255}; };

  for (int i = 0; i < static_cast<int>(std::size(kPointer)); ++i) {
    for (int x = kPointerStart; x <= kPointer[i].last_x; ++x) put(x, kPointerTop + i, kPointer[i].colour);
  }

  // Near-black, edged in greys: lit from above, so the upper edge is the lightest and the lower the darkest.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!InCounterweight(x, y)) continue;
      const bool open_above = !InCounterweight(x, y - 1), open_below = !InCounterweight(x, y + 1);
      const bool open_side = !InCounterweight(x - 1, y) || !InCounterweight(x + 1, y);
      const uint8_t grey = open_above ? 74 : open_below ? 33 : open_side ? 52 : 8;
      put(x, y, {grey, grey, grey});
    }
  }
  // A small grey ring on the pivot point: the border of a 5 by 5 square without its corners.
  for (int y = 7; y <= 11; ++y) {
    for (int x = 52; x <= 56; ++x) {
      const bool border = x == 52 || x == 56 || y == 7 || y == 11;
      const bool corner = (x == 52 || x == 56) && (y == 7 || y == 11);
      if (border && !corner) put(x, y, {74, 74, 74});
    }
  }

  PaletteRules palette;
  palette.black_index = 54;
  palette.reserved = {{0, kWhite}};
  palette.pinned = {kNearBlack};
  return Quantise(image, palette);
}

}  // namespace gaugeart
