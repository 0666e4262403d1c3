// What one frame of a panel window draws, as a list of layers per gauge: the same pictures, transforms and masks
// that Gauge::Compose hands the rasteriser, so that other engines (and the copy bound) do exactly its work.
#ifndef BENCH_PANEL_LAYERS_H
#define BENCH_PANEL_LAYERS_H
#include <vector>

#include "frame/gauge_records.h"
#include "host/panel.h"
#include "host/raster.h"

namespace gaugehost::bench {

struct Layer {
  const Picture* picture = nullptr;
  Transform to_layer;                   // canvas to layer coordinates (plain layers)
  const IndexedBitmap* mask = nullptr;  // sprites: drawn through this mask with `place`
  SpritePlacement place;
};

struct GaugeLayers {
  const Gauge* gauge = nullptr;
  Point origin;  // where the gauge's picture lands on the window
  int width = 0, height = 0;
  double scale_x = 1, scale_y = 1;
  std::vector<Layer> layers;
};

// The layers of every gauge of the window as they stand (hidden elements left out), in drawing order.
inline std::vector<GaugeLayers> PanelLayers(PanelWindowView& view) {
  std::vector<GaugeLayers> all;
  for (PanelWindowView::Placed& p : view.gauges()) {
    const Gauge& g = *p.gauge;
    GaugeLayers gl{&g, p.origin, p.width, p.height, g.scale().first, g.scale().second, {}};
    RecordReader reader(p.gauge->module());
    Transform view_scale = Transform::Scale(gl.scale_x, gl.scale_y);
    for (size_t i = 0; i < g.elements().size(); ++i) {
      const ElementState& e = g.elements()[i];
      const ElementRecord& r = e.record;
      if (reader.ImageFlags(r.address) & IMAGE_HIDDEN) continue;
      Layer l;
      l.picture = &e.picture;
      if (r.kind == ELEMENT_STATIC_IMAGE) {
        l.to_layer = view_scale.Then(Transform::Placed(i == 0 ? Point{} : r.position));
      } else if (r.kind == ELEMENT_NEEDLE && e.placed) {
        l.to_layer = view_scale.Then(Transform::Turned(r.position, r.offset, e.angle));
      } else if (r.kind == ELEMENT_SPRITE && e.placed) {
        l.mask = &e.mask;
        l.place = {r.position, r.offset, e.dx, e.dy, e.turn, r.texture_scale[0], r.texture_scale[1]};
      } else {
        continue;
      }
      gl.layers.push_back(l);
    }
    all.push_back(std::move(gl));
  }
  return all;
}

}  // namespace gaugehost::bench

#endif
