#include "host/draw/picture_store.h"

namespace gaugehost {

namespace {
// Night: red and green down to 30 %, blue to 40 %, in 256ths: a dark panel with a faint cold cast, on which a lamp
// at full brightness stands out as it does in the cockpit.
constexpr uint32_t kNightScale[4] = {77, 77, 102, 256};

uint8_t Dim(uint8_t v, int channel) { return static_cast<uint8_t>((v * kNightScale[channel] + 128) >> 8); }
}  // namespace

void DimForNight(Picture& picture) {
  uint8_t* p = picture.rgba.data();
  for (size_t i = 0, n = picture.rgba.size(); i < n; ++i) p[i] = Dim(p[i], static_cast<int>(i & 3));
}

const Picture& PictureStore::Decoded(const IndexedBitmap& bitmap, bool transparent_black) {
  auto [it, fresh] = decoded_.try_emplace({&bitmap, transparent_black});
  if (fresh) it->second = ToPicture(bitmap, transparent_black);
  return it->second;
}

const Picture& PictureStore::Night(const Picture& picture) {
  auto [it, fresh] = night_.try_emplace(&picture);
  if (fresh) DimForNight(it->second = picture);
  return it->second;
}

const IndexedBitmap& PictureStore::NightMask(const IndexedBitmap& mask) {
  auto [it, fresh] = night_masks_.try_emplace(&mask);
  if (fresh) {
    IndexedBitmap& dim = it->second = mask;
    // The mask's artwork dims; its two marks (pure black: nothing, (1,1,1): the texture) must stay what they are,
    // and no artwork colour may dim into one of them.
    for (Rgb& c : dim.palette) {
      if (c == Rgb{0, 0, 0} || c == Rgb{1, 1, 1}) continue;
      c = {Dim(c.r, 0), Dim(c.g, 1), Dim(c.b, 2)};
      if (c == Rgb{0, 0, 0} || c == Rgb{1, 1, 1}) c = {2, 2, 2};
    }
  }
  return it->second;
}

const SamplingAid& PictureStore::Aid(const Picture& picture) {
  auto it = aids_.find(&picture);
  if (it == aids_.end()) it = aids_.emplace(&picture, SamplingAid(picture)).first;
  return it->second;
}

const MaskRuns& PictureStore::Runs(const IndexedBitmap& mask) {
  auto it = runs_.find(&mask);
  if (it == runs_.end()) it = runs_.emplace(&mask, MaskRuns(mask)).first;
  return it->second;
}

void PictureStore::ClearNight() {
  for (const auto& [day, night] : night_) aids_.erase(&night);
  for (const auto& [day, night] : night_masks_) runs_.erase(&night);
  night_.clear(), night_masks_.clear();
}

}  // namespace gaugehost
