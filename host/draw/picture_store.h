// Everything drawing makes of the modules' bitmaps and keeps from one frame to the next, in one place.
#ifndef HOST_DRAW_PICTURE_STORE_H
#define HOST_DRAW_PICTURE_STORE_H
#include <map>
#include <utility>

#include "host/draw/picture.h"
#include "host/draw/raster.h"

namespace gaugehost {

// The night's dimming of an unlit picture: each premultiplied colour channel scaled, alpha kept.
void DimForNight(Picture& picture);

// What drawing derives from a bitmap or picture, each found by the address of the one it derives from and made
// once: the bitmap decoded into a picture (pure black left out or not), the dimmed copies of the pictures and masks
// drawn unlit at night, the SamplingAid (with its bordered copy) of each picture drawn sampled and the MaskRuns of
// each sprite mask. Clear it when the bitmaps may have been replaced: a new one may stand where a dropped one stood.
class PictureStore {
 public:
  const Picture& Decoded(const IndexedBitmap& bitmap, bool transparent_black);
  const Picture& Night(const Picture& picture);
  const IndexedBitmap& NightMask(const IndexedBitmap& mask);
  const SamplingAid& Aid(const Picture& picture);
  const MaskRuns& Runs(const IndexedBitmap& mask);
  // Drops the dimmed copies, and what was kept of them.
  void ClearNight();
  void Clear() { ClearNight(), aids_.clear(), runs_.clear(), decoded_.clear(); }
  // How many decoded pictures it holds.
  size_t decoded() const { return decoded_.size(); }

 private:
  std::map<std::pair<const IndexedBitmap*, bool>, Picture> decoded_;
  std::map<const Picture*, Picture> night_;
  std::map<const IndexedBitmap*, IndexedBitmap> night_masks_;
  std::map<const Picture*, SamplingAid> aids_;
  std::map<const IndexedBitmap*, MaskRuns> runs_;
};

}  // namespace gaugehost

#endif
