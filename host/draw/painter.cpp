#include "host/draw/painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gaugehost {

namespace {
// A rectangle's own cost beside its pixels (a row set-up per line, a pass over the layers): joining two
// rectangles is worth up to this many pixels drawn twice or for nothing.
constexpr int64_t kRectOverhead = 2048;

// Fills `r` but for `holes`, rectangles within it apart from one another: band by band between their top and
// bottom edges, the gaps between the holes crossing each band.
void FillAround(Picture& canvas, Rgb colour, const Rect& r, const std::vector<Rect>& holes) {
  std::vector<int64_t> edges{r.y0, r.y1};
  for (const Rect& h : holes) edges.push_back(h.y0), edges.push_back(h.y1);
  std::sort(edges.begin(), edges.end());
  std::vector<Rect> across;
  for (size_t e = 0; e + 1 < edges.size(); ++e) {
    const int64_t y0 = edges[e], y1 = edges[e + 1];
    if (y0 >= y1) continue;
    across.clear();
    for (const Rect& h : holes)
      if (h.y0 <= y0 && h.y1 >= y1) across.push_back(h);
    std::sort(across.begin(), across.end(), [](const Rect& a, const Rect& b) { return a.x0 < b.x0; });
    int64_t x = r.x0;
    for (const Rect& h : across) {
      if (x < h.x0) Fill(canvas, colour, {x, y0, h.x0, y1});
      x = std::max(x, h.x1);
    }
    if (x < r.x1) Fill(canvas, colour, {x, y0, r.x1, y1});
  }
}
}  // namespace

std::vector<Rect> MergeRects(std::vector<Rect> rects) {
  std::erase_if(rects, [](const Rect& r) { return r.Empty(); });
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < rects.size() && !joined; ++i)
      for (size_t j = i + 1; j < rects.size(); ++j) {
        Rect u = rects[i].Union(rects[j]);
        if (u.area() <= rects[i].area() + rects[j].area() + kRectOverhead) {
          rects[i] = u;
          rects.erase(rects.begin() + static_cast<ptrdiff_t>(j));
          joined = true;
          break;
        }
      }
  }
  return rects;
}

namespace {
int Zoomed(double v, double zoom) { return static_cast<int>(std::lround(v * zoom)); }
}  // namespace

WindowPainter::WindowPainter(const PanelWindowView& view, double zoom)
    : view_(view),
      zoom_(zoom),
      canvas_(std::max(1, Zoomed(view.window().width, zoom)), std::max(1, Zoomed(view.height(), zoom))) {}

const std::vector<Rect>& WindowPainter::Paint() {
  std::vector<Rect> changed;
  if (whole_ || view_.gauges().size() != drawn_.size()) {
    changed.push_back(WholeOf(canvas_));
    drawn_.assign(view_.gauges().size(), {});
    next_.assign(view_.gauges().size(), {});
  }
  Compare(changed);
  whole_ = false;
  changed_ = MergeRects(std::move(changed));
  for (const Rect& r : changed_) Redraw(r);
  return changed_;
}

void WindowPainter::Compare(std::vector<Rect>& changed) {
  const std::vector<PanelWindowView::Placed>& gauges = view_.gauges();
  // A new install's pictures may stand where freed ones stood: what was kept of those goes.
  auto install = [](const PanelWindowView::Placed& p) {
    return std::pair<const Gauge*, uint64_t>{p.gauge.get(), p.gauge->serial()};
  };
  if (std::any_of(gauges.begin(), gauges.end(), [&](const PanelWindowView::Placed& p) {
        return p.gauge && std::find(cached_.begin(), cached_.end(), install(p)) == cached_.end();
      })) {
    store_.Clear();
    cached_.clear();
    for (const PanelWindowView::Placed& p : gauges)
      if (p.gauge) cached_.push_back(install(p));
  }
  for (size_t g = 0; g < gauges.size(); ++g) {
    const PanelWindowView::Placed& p = gauges[g];
    GaugeState& was = drawn_[g];
    GaugeState& is = next_[g];
    // A gauge set aside (its module failed) draws nothing: the background shows where it stands.
    is.gauge = p.gauge.get();
    is.serial = p.gauge ? p.gauge->serial() : 0;
    is.drawn = p.drawn;
    is.origin = {Zoomed(p.origin.x, zoom_), Zoomed(p.origin.y, zoom_)};
    is.scale_x = p.scale_x * zoom_;
    is.scale_y = p.scale_y * zoom_;
    is.area = Rect::FromSize(is.origin.x, is.origin.y, Zoomed(p.width, zoom_), Zoomed(p.height, zoom_))
                  .Intersect(WholeOf(canvas_));
    const bool same_gauge = was.gauge == is.gauge && was.serial == is.serial && was.area == is.area;
    const bool same_place = was.origin.x == is.origin.x && was.origin.y == is.origin.y && was.scale_x == is.scale_x &&
                            was.scale_y == is.scale_y;
    // Not drawn since, nor moved: its layers stand as they are.
    if (same_gauge && same_place && was.drawn == is.drawn) continue;
    if (p.gauge)
      GaugeLayers(*p.gauge, store_, is.scale_x, is.scale_y, is.origin, is.layers);
    else
      is.layers.clear();
    is.reach.resize(is.layers.size());
    if (!same_gauge) changed.push_back(was.area), changed.push_back(is.area);
    // Layers are matched by element: one that moved, appeared or went away changes its old and new pixels.
    size_t i = 0, j = 0;
    auto reach = [&](size_t k) { return is.reach[k] = LayerReach(canvas_, is.layers[k]).Intersect(is.area); };
    while (i < was.layers.size() || j < is.layers.size()) {
      if (j == is.layers.size() || (i < was.layers.size() && was.layers[i].element < is.layers[j].element)) {
        changed.push_back(was.reach[i++]);
      } else if (i == was.layers.size() || is.layers[j].element < was.layers[i].element) {
        changed.push_back(reach(j++));
      } else if (same_gauge && was.layers[i] == is.layers[j]) {
        is.reach[j++] = was.reach[i++];
      } else {
        changed.push_back(was.reach[i++]);
        changed.push_back(reach(j++));
      }
    }
    std::swap(was, is);
  }
}

void WindowPainter::SetLighting(Lighting lighting) {
  if (lighting != lighting_) whole_ = true;
  lighting_ = lighting;
}

void WindowPainter::Redraw(const Rect& r) {
  const PanelWindow& window = view_.window();
  const bool night = lighting_ == Lighting::kNight;
  Rgb colour = window.background.value_or(Rgb{0, 0, 0});
  if (night) {
    Picture one(1, 1);
    std::memcpy(one.At(0, 0), &colour, 3), one.At(0, 0)[3] = 255;
    DimForNight(one);
    colour = {one.At(0, 0)[0], one.At(0, 0)[1], one.At(0, 0)[2]};
  }
  const std::optional<IndexedBitmap>& bg = view_.background();
  // A gauge with only the colour beneath it (no background picture, no gauge before it overlapping) is painted with
  // its first layer in one pass: most of the window is then written once.
  alone_.assign(drawn_.size(), false);
  std::vector<Rect> own;
  for (size_t g = 0; g < drawn_.size() && !bg; ++g) {
    const Rect clip = r.Intersect(drawn_[g].area);
    bool alone = !clip.Empty() && !drawn_[g].layers.empty();
    for (size_t h = 0; h < g && alone; ++h) alone = drawn_[h].area.Intersect(clip).Empty();
    if (alone) alone_[g] = true, own.push_back(clip);
  }
  FillAround(canvas_, colour, r, own);
  if (bg) {
    const Picture& day = store_.Decoded(*bg, false);
    const Picture& picture = night ? store_.Night(day) : day;
    const Transform t = Transform::Scale(double(canvas_.width) / bg->width);
    DrawLayer(canvas_, picture, t, r, OnWholePixels(t) ? nullptr : &store_.Aid(picture));
  }
  for (size_t g = 0; g < drawn_.size(); ++g) {
    const GaugeState& state = drawn_[g];
    const Rect clip = r.Intersect(state.area);
    if (clip.Empty()) continue;
    size_t i = 0;
    if (alone_[g]) FillAndDrawLayers(canvas_, colour, std::span(&state.layers[i++], 1), clip, lighting_, &store_);
    for (; i < state.layers.size(); ++i)
      if (!state.reach[i].Intersect(clip).Empty())
        DrawLayers(canvas_, std::span(&state.layers[i], 1), clip, lighting_, &store_);
  }
}

}  // namespace gaugehost
