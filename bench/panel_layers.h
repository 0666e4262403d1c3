// One frame of a panel window as each gauge's layer list, placed: what other engines (pixman, the copy bound)
// draw, taken from the same list that the host's own drawing uses.
#ifndef BENCH_PANEL_LAYERS_H
#define BENCH_PANEL_LAYERS_H
#include <vector>

#include "host/draw/layers.h"

namespace gaugehost::bench {

struct PlacedLayers {
  const Gauge* gauge = nullptr;
  Point origin;  // where the gauge's picture lands on the window
  int width = 0, height = 0;
  double scale_x = 1, scale_y = 1;
  std::vector<Layer> layers;
};

// The layers' pictures are `store`'s.
inline std::vector<PlacedLayers> PanelLayers(const PanelWindowView& view, PictureStore& store) {
  std::vector<PlacedLayers> all;
  for (const PanelWindowView::Placed& p : view.gauges())
    all.push_back({p.gauge.get(), p.origin, p.width, p.height, p.scale_x, p.scale_y,
                   GaugeLayers(*p.gauge, store, p.scale_x, p.scale_y)});
  return all;
}

}  // namespace gaugehost::bench

#endif
