// The windows shown side by side in one picture, a grey gap between them: the picture a live page is sent, frame
// after frame. The pixels a window's painter changed are copied once, from its canvas into the picture handed out.
// A picture handed out is never written again: it is shared with whoever sends it, and comes back to be brought up to
// date and handed out anew once nobody holds it.
#ifndef HOST_DRAW_COMPOSITION_H
#define HOST_DRAW_COMPOSITION_H
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/draw/picture.h"
#include "host/load/rect.h"

namespace gaugehost {

class Composition {
 public:
  // One window of the frame, as its painter left it.
  struct Part {
    const Picture* canvas;
    int64_t x;                         // where its left edge is to stand, at least a pixel after the window before
    const std::vector<Rect>* changed;  // what its painter redrew since the frame before, in its own pixels
  };
  struct Frame {
    std::shared_ptr<const Picture> picture;
    std::vector<Rect> changed;  // where it differs from the frame before, in its pixels; empty when whole
    bool whole;                 // every pixel new (the first frame, another layout, or asked for)
  };

  Composition();
  ~Composition();
  Composition(const Composition&) = delete;
  Composition& operator=(const Composition&) = delete;

  // The windows' next frame, or nothing when none of them changed. `whole` takes every pixel anew (a painter that
  // is new, or a page that is to get every frame whole).
  std::optional<Frame> Compose(std::span<const Part> parts, bool whole);
  // The next frame is whole.
  void Invalidate() { layout_.clear(); }

 private:
  struct Pool;
  struct Piece {
    size_t part;
    Rect box;  // in the picture's pixels
  };
  // Copies every pixel of the picture: the windows and the gap between them.
  void CopyWhole(Picture& picture, std::span<const Part> parts) const;

  std::shared_ptr<Pool> pool_;   // the pictures handed out that have come back
  std::vector<int64_t> layout_;  // each window's x, width and height, then the picture's size; empty: none yet
  uint64_t frame_ = 0;           // the frames handed out
  uint64_t whole_since_ = 0;     // the last frame whose pixels were all new: a picture before it is copied whole
  std::vector<std::vector<Piece>> history_;  // what each of the last frames changed, the latest last
};

}  // namespace gaugehost

#endif
