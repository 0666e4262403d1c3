// From a painted RGBA picture to an exact 8-bit palettised one.
#ifndef ART_QUANTISE_H
#define ART_QUANTISE_H
#include <utility>
#include <vector>

#include "art/image.h"

namespace gaugeart {

struct PaletteRules {
  // Where the transparent pure black stands. Every pixel with alpha below one half takes this entry, and no
  // other pixel is pure black: an opaque (0,0,0) becomes near-black (8,8,8).
  int black_index = 0;
  // Entries fixed at an index that no pixel takes (such as white at 0 when black stands elsewhere).
  std::vector<std::pair<int, Rgb>> reserved;
  // Colours that appear exactly, in this order in the lowest free entries.
  std::vector<Rgb> pinned;
  // The palette is black and the pinned colours alone, and every opaque pixel takes the nearest pinned colour
  // (for masks and other pictures of a few exact colours).
  bool only_pinned = false;
};

// Opaque colours are kept exactly while they fit in the free entries; beyond that they are reduced (median cut,
// then k-means with the pinned colours as fixed centres) so that pinned colours stay exact and anti-aliased
// ramps between them keep their steps. Unused entries are black. Throws std::invalid_argument on contradictory rules.
IndexedImage Quantise(const Image& image, const PaletteRules& rules = {});

}  // namespace gaugeart

#endif
