/*
 * Converts a straight-alpha image to an 8-bit palettised one under PaletteRules. The black index
 * and the reserved entries are fixed. The free entries take the pinned colours first, then the
 * image's own colours. Pixels under half alpha get the black index, and opaque pure black is
 * lifted to near-black so that it cannot read as transparent. When there are more distinct colours
 * than free entries, Reduce seeds centres by median cut over the unpinned colours and refines them
 * by k-means, keeping the pinned centres fixed. Every opaque colour then takes the entry of its
 * nearest palette colour.
 */
#include "art/quantise.h"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <stdexcept>
#include <string>

namespace gaugeart {

namespace {

int Distance(Rgb a, Rgb b) {
  // The squared RGB distance is at most 3·255², so it fits in an int.
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// Index into `colours` of the nearest; ties go to the earlier, so pinned colours win.
size_t Nearest(Rgb c, const std::vector<Rgb>& colours) {
  size_t best = 0;
  int best_distance = Distance(c, colours[0]);
  // The loop stops as soon as an exact match is found.
  for (size_t i = 1; i < colours.size() && best_distance > 0; ++i) {
    const int d = Distance(c, colours[i]);
    if (d < best_distance) best = i, best_distance = d;
  }
  return best;
}

uint8_t Channel(Rgb c, int channel) { return channel == 0 ? c.r : channel == 1 ? c.g : c.b; }

Rgb Mean(std::span<const Rgb> colours) {
  std::array<double, 3> sum{};
  for (Rgb c : colours) {
    for (int ch = 0; ch < 3; ++ch) sum[ch] += Channel(c, ch);
  }
  // Rounds half up. Callers pass only non-empty spans.
  const auto round = [&](int ch) { return static_cast<uint8_t>(sum[ch] / colours.size() + 0.5); };
  const Rgb mean{round(0), round(1), round(2)};
  return mean == kBlack ? kNearBlack : mean;  // a mean of very dark colours must not become transparent
}

// Median cut: splits the colours into at most `count` boxes, always the box with the widest channel, at its
// median along that channel. Returns each box's mean.
std::vector<Rgb> MedianCut(std::vector<Rgb> colours, size_t count) {
  struct Range {
    // A box is the range [begin,end) of colours, with its widest channel and that channel's
    // extent. The extent -1 lets any real extent, even 0, replace it.
    size_t begin, end;
    int channel, extent;
  };
  const auto measure = [&](size_t begin, size_t end) {
    Range r{begin, end, 0, -1};
    for (int ch = 0; ch < 3; ++ch) {
      const auto [lo, hi] = std::minmax_element(colours.begin() + begin, colours.begin() + end,
                                                [&](Rgb a, Rgb b) { return Channel(a, ch) < Channel(b, ch); });
      const int extent = Channel(*hi, ch) - Channel(*lo, ch);
      if (extent > r.extent) r.channel = ch, r.extent = extent;
    }
    return r;
  };
  if (count == 0 || colours.empty()) return {};
  std::vector<Range> boxes{measure(0, colours.size())};
  while (boxes.size() < count) {
    const auto widest = std::max_element(boxes.begin(), boxes.end(),
                                         [](const Range& a, const Range& b) { return a.extent < b.extent; });
    // Every box is one colour, or holds equal colours only, so it cannot be split further.
    if (widest->extent <= 0) break;
    const Range box = *widest;
    const auto first = colours.begin() + box.begin, last = colours.begin() + box.end;
    // Ties on the channel are broken by the whole colour, so the order, and with it the palette,
    // is the same on every run.
    std::sort(first, last, [&](Rgb a, Rgb b) {
      return Channel(a, box.channel) != Channel(b, box.channel) ? Channel(a, box.channel) < Channel(b, box.channel)
                                                                : a < b;
    });
    // A box with an extent above 0 holds at least two colours, so both halves are non-empty. For
    // example, [0,5) splits into [0,2) and [2,5).
    const size_t middle = box.begin + (box.end - box.begin) / 2;
    *widest = measure(box.begin, middle);
    boxes.push_back(measure(middle, box.end));
  }
  std::vector<Rgb> means;
  for (const Range& box : boxes) {
    means.push_back(Mean(std::span(colours).subspan(box.begin, box.end - box.begin)));
  }
  return means;
}

// k-means over the distinct colours, each counted once so that the few pixels of an edge ramp weigh as much as
// a flat area; the pinned centres stay where they are.
std::vector<Rgb> Reduce(const std::vector<Rgb>& distinct, const std::vector<Rgb>& pinned, size_t free_entries) {
  std::vector<Rgb> others;
  // Pinned colours are taken out, so median cut spends the free entries only on the others.
  std::copy_if(distinct.begin(), distinct.end(), std::back_inserter(others),
               [&](Rgb c) { return std::find(pinned.begin(), pinned.end(), c) == pinned.end(); });
  std::vector<Rgb> centres = pinned;
  for (Rgb c : MedianCut(others, free_entries)) centres.push_back(c);
  // At most 16 rounds of reassignment and re-centring, ending early once no centre moves.
  for (int round = 0; round < 16; ++round) {
    std::vector<std::vector<Rgb>> members(centres.size());
    // Pinned centres come first in centres, so they win ties.
    for (Rgb c : distinct) members[Nearest(c, centres)].push_back(c);
    bool moved = false;
    for (size_t i = pinned.size(); i < centres.size(); ++i) {
      // A centre with no members stays where it is instead of taking a mean of nothing.
      if (members[i].empty()) continue;
      const Rgb mean = Mean(members[i]);
      moved |= mean != centres[i];
      centres[i] = mean;
    }
    if (!moved) break;
  }
  return centres;
}

}  // namespace

IndexedImage Quantise(const Image& image, const PaletteRules& rules) {
  const auto bad = [](const std::string& why) { throw std::invalid_argument("palette: " + why); };
  std::array<bool, 256> taken{};
  // The black index is claimed first, so a reserved entry at the same index is a clash.
  if (rules.black_index < 0 || rules.black_index > 255) bad("black index out of range");
  taken[rules.black_index] = true;
  for (const auto& [index, colour] : rules.reserved) {
    // This check also rejects a reserved index that is out of range or repeated.
    if (index < 0 || index > 255 || taken[index]) bad("reserved entry " + std::to_string(index) + " clashes");
    taken[index] = true;
  }
  // The free entries are in ascending order, so the pinned colours take the lowest free indices.
  std::vector<int> free_entries;
  for (int i = 0; i < 256; ++i) {
    if (!taken[i]) free_entries.push_back(i);
  }
  for (Rgb c : rules.pinned) {
    if (c == kBlack) bad("pure black is the transparent colour and cannot be pinned");
  }
  if (rules.pinned.size() > free_entries.size()) bad("more pinned colours than free entries");
  if (rules.only_pinned && rules.pinned.empty()) bad("no colours to keep");

  // Opaque colours, black lifted to near-black, with their pixel counts.
  std::vector<bool> opaque(image.pixels.size());
  std::map<Rgb, size_t> counts;
  std::vector<Rgb> colour_of(image.pixels.size());
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const Rgba p = image.pixels[i];
    // Alpha below 128 counts as transparent: the pixel keeps the black index.
    if (p.a < 128) continue;
    Rgb c{p.r, p.g, p.b};
    if (c == kBlack) c = kNearBlack;
    colour_of[i] = c;
    opaque[i] = true;
    ++counts[c];
  }

  std::vector<Rgb> colours = rules.pinned;
  if (!rules.only_pinned) {
    std::vector<std::pair<size_t, Rgb>> others;  // most frequent first
    for (const auto& [c, n] : counts) {
      if (std::find(colours.begin(), colours.end(), c) == colours.end()) others.emplace_back(n, c);
    }
    // Most frequent first. Ties go by colour order, so the palette is the same on every run.
    std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (const auto& other : others) colours.push_back(other.second);
    // Only when the colours cannot fit. Otherwise each distinct colour gets its own entry exactly.
    if (colours.size() > free_entries.size()) {
      std::vector<Rgb> distinct;
      for (const auto& entry : counts) distinct.push_back(entry.first);
      // This returns the pinned colours followed by at most the remaining free count of centres.
      colours = Reduce(distinct, rules.pinned, free_entries.size() - rules.pinned.size());
    }
  }

  IndexedImage out;
  out.width = image.width;
  out.height = image.height;
  // Entries that are not used stay black.
  out.palette.fill(kBlack);
  for (const auto& [index, colour] : rules.reserved) out.palette[index] = colour;
  for (size_t i = 0; i < colours.size(); ++i) out.palette[free_entries[i]] = colours[i];
  // Every pixel starts at the black index, and only the opaque ones are overwritten below.
  out.pixels.assign(image.pixels.size(), static_cast<uint8_t>(rules.black_index));
  std::map<Rgb, uint8_t> index_of;
  // Each distinct colour is mapped once to its nearest palette colour. With only_pinned, this
  // snaps every colour to its nearest pinned colour.
  for (const auto& [c, n] : counts) index_of[c] = static_cast<uint8_t>(free_entries[Nearest(c, colours)]);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    if (opaque[i]) out.pixels[i] = index_of[colour_of[i]];
  }
  return out;
}

}  // namespace gaugeart
