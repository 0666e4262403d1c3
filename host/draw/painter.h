// A panel window drawn frame after frame, redrawing only what changed since the frame before. The painter only looks
// at the window: when its gauges draw is the scene's (PanelWindowView::Draw).
#ifndef HOST_DRAW_PAINTER_H
#define HOST_DRAW_PAINTER_H
#include <utility>
#include <vector>

#include "host/draw/layers.h"
#include "host/scene/panel.h"

namespace gaugehost {

class WindowPainter {
 public:
  // `zoom`: picture pixels per window pixel (a window shown larger or smaller is drawn at the size it is shown).
  explicit WindowPainter(const PanelWindowView& view, double zoom = 1);
  double zoom() const { return zoom_; }

  // One frame: the rectangles of the window whose layers changed redrawn from the background up, exactly as a
  // whole redraw would draw them. The layers of a gauge are found again only when it has drawn since the last
  // Paint (its `drawn` changed), was installed anew or set aside, or moved on the window. Returns those rectangles
  // (the whole window first).
  const std::vector<Rect>& Paint();
  const Picture& picture() const { return canvas_; }
  // The next Paint redraws the whole window (after a change the layers do not show, such as the background). The
  // gauges' own pictures change only with their install, which Paint sees.
  void Invalidate() {
    whole_ = true;
    store_.ClearNight();
  }
  // Day or night from the next Paint on.
  void SetLighting(Lighting lighting);

 private:
  struct GaugeState {
    const Gauge* gauge = nullptr;
    uint64_t serial = 0;
    uint64_t drawn = 0;  // the Draw its layers were found after
    Point origin;
    double scale_x = 0, scale_y = 0;
    Rect area;  // the gauge's pixels on the window: its layers draw nowhere else
    std::vector<Layer> layers;
    std::vector<Rect> reach;  // each layer's pixels within `area`
  };
  // Compares the gauges' layers with the frame drawn, which they then become, adding what changed to `changed`.
  void Compare(std::vector<Rect>& changed);
  void Redraw(const Rect& r);

  const PanelWindowView& view_;
  double zoom_;
  Picture canvas_;
  std::vector<GaugeState> drawn_, next_;  // the frame drawn, and the one being found (kept for its memory)
  std::vector<Rect> changed_;
  std::vector<bool> alone_;  // per gauge, while redrawing: painted together with its first layer
  // The installs (gauge, serial) whose pictures store_ may hold: pictures are made anew only by an install.
  std::vector<std::pair<const Gauge*, uint64_t>> cached_;
  bool whole_ = true;
  Lighting lighting_ = Lighting::kDay;
  PictureStore store_;
};

// Joins rectangles where one covering both costs little more than the two apart.
std::vector<Rect> MergeRects(std::vector<Rect> rects);

}  // namespace gaugehost

#endif
