#include "host/draw/composition.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "host/draw/painter.h"
#include "host/draw/raster.h"

namespace gaugehost {

namespace {

constexpr Rgb kGapGrey{40, 40, 40};
// Frames of changes kept: a picture that comes back later than this is copied whole.
constexpr size_t kHistory = 8;
// Pictures kept for reuse: the one pages are sent while the next is made, and one more for a page slow to let go.
constexpr size_t kSpares = 2;

// The box of the picture from the canvas standing at x.
void Copy(Picture& picture, const Picture& canvas, int64_t x, const Rect& box) {
  for (int64_t y = box.y0; y < box.y1; ++y)
    std::memcpy(picture.At(static_cast<int>(box.x0), static_cast<int>(y)),
                canvas.At(static_cast<int>(box.x0 - x), static_cast<int>(y)), static_cast<size_t>(box.width()) * 4);
}

}  // namespace

struct Composition::Pool {
  struct Spare {
    std::unique_ptr<Picture> picture;
    uint64_t frame;  // the frame it shows
  };
  std::mutex mutex;
  std::vector<Spare> spares;
};

Composition::Composition() : pool_(std::make_shared<Pool>()) {}
Composition::~Composition() = default;

std::optional<Composition::Frame> Composition::Compose(std::span<const Part> parts, bool whole) {
  std::vector<int64_t> layout, xs;
  int64_t right = 0, bottom = 1;
  for (const Part& p : parts) {
    xs.push_back(std::max(right ? right + 1 : 0, p.x));
    layout.insert(layout.end(), {xs.back(), p.canvas->width, p.canvas->height});
    right = xs.back() + p.canvas->width;
    bottom = std::max<int64_t>(bottom, p.canvas->height);
  }
  right = std::max<int64_t>(right, 1);
  layout.insert(layout.end(), {right, bottom});
  if (layout != layout_) {
    whole = true;
    layout_ = std::move(layout);
  }
  std::vector<Piece> pieces;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Rect all = WholeOf(*parts[i].canvas);
    if (whole) {
      pieces.push_back({i, all.Shifted(xs[i], 0)});
      continue;
    }
    for (const Rect& r : *parts[i].changed) pieces.push_back({i, r.Intersect(all).Shifted(xs[i], 0)});
  }
  if (!whole && pieces.empty()) return std::nullopt;
  ++frame_;
  if (whole) {
    whole_since_ = frame_;
    history_.clear();
  }
  history_.push_back(pieces);
  if (history_.size() > kHistory) history_.erase(history_.begin());

  // The latest picture that has come back, if any: what changed since the frame it shows is copied into it.
  std::unique_ptr<Picture> picture;
  uint64_t shows = 0;
  {
    std::lock_guard lock(pool_->mutex);
    auto latest = std::max_element(pool_->spares.begin(), pool_->spares.end(),
                                   [](const Pool::Spare& a, const Pool::Spare& b) { return a.frame < b.frame; });
    if (latest != pool_->spares.end()) {
      picture = std::move(latest->picture);
      shows = latest->frame;
      pool_->spares.erase(latest);
    }
  }
  if (!picture || picture->width != right || picture->height != bottom) {
    picture = std::make_unique<Picture>(static_cast<int>(right), static_cast<int>(bottom));
    shows = 0;
  }
  if (shows == 0 || shows < whole_since_ || shows < frame_ - history_.size()) {
    // Every pixel: the windows, and the gap beside, between and below them.
    int64_t left = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      const Picture& canvas = *parts[i].canvas;
      Fill(*picture, kGapGrey, {left, 0, xs[i], bottom});
      Fill(*picture, kGapGrey, {xs[i], canvas.height, xs[i] + canvas.width, bottom});
      Copy(*picture, canvas, xs[i], WholeOf(canvas).Shifted(xs[i], 0));
      left = xs[i] + canvas.width;
    }
    Fill(*picture, kGapGrey, {left, 0, right, bottom});
  } else {
    // What the frames since changed, window by window, each pixel once where their rectangles overlap.
    for (size_t i = 0; i < parts.size(); ++i) {
      std::vector<Rect> boxes;
      for (size_t f = history_.size() - (frame_ - shows); f < history_.size(); ++f)
        for (const Piece& p : history_[f])
          if (p.part == i) boxes.push_back(p.box);
      for (const Rect& box : MergeRects(std::move(boxes))) Copy(*picture, *parts[i].canvas, xs[i], box);
    }
  }

  // Handed out for good; it comes back to the pool when the last holder lets go, unless the composition has gone.
  std::shared_ptr<const Picture> out(picture.release(), [pool = std::weak_ptr<Pool>(pool_),
                                                         frame = frame_](Picture* returned) {
    std::unique_ptr<Picture> back(returned);
    const std::shared_ptr<Pool> kept = pool.lock();
    if (!kept) return;
    std::lock_guard lock(kept->mutex);
    kept->spares.push_back({std::move(back), frame});
    if (kept->spares.size() <= kSpares) return;
    kept->spares.erase(std::min_element(kept->spares.begin(), kept->spares.end(),
                                        [](const Pool::Spare& a, const Pool::Spare& b) { return a.frame < b.frame; }));
  });
  Frame frame{std::move(out), {}, whole};
  if (!whole)
    for (const Piece& p : pieces) frame.changed.push_back(p.box);
  return frame;
}

}  // namespace gaugehost
