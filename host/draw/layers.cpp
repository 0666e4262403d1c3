#include "host/draw/layers.h"

#include <algorithm>
#include <cmath>

#include "frame/gauge_records.h"

namespace gaugehost {

std::vector<Layer> GaugeLayers(const Gauge& gauge, double scale_x, double scale_y) {
  std::vector<Layer> layers;
  const Transform view = Transform::Scale(scale_x, scale_y);
  const std::vector<ElementState>& elements = gauge.elements();
  for (size_t i = 0; i < elements.size(); ++i) {
    const ElementState& e = elements[i];
    const ElementRecord& r = e.record;
    if (gauge.Hidden(e)) continue;
    Layer l;
    l.picture = &e.picture;
    l.scale_x = scale_x;
    l.scale_y = scale_y;
    if (r.kind == ELEMENT_STATIC_IMAGE) {
      l.to_layer = view.Then(Transform::Placed(i == 0 ? Point{} : r.position));
    } else if (r.kind == ELEMENT_NEEDLE && e.placed && std::isfinite(e.angle)) {
      // A needle whose angle is not a number points nowhere: it is left out until it has one again.
      l.to_layer = view.Then(Transform::Turned(r.position, r.offset, e.angle));
    } else if (r.kind == ELEMENT_SPRITE && e.placed) {
      l.mask = &e.mask;
      l.place = {r.position, r.offset, e.dx, e.dy, e.turn, r.texture_scale[0], r.texture_scale[1]};
    } else {
      continue;
    }
    layers.push_back(l);
  }
  return layers;
}

void DrawLayers(Picture& canvas, std::span<const Layer> layers) {
  for (const Layer& l : layers) {
    if (l.mask)
      DrawSprite(canvas, l.scale_x, l.scale_y, *l.picture, *l.mask, l.place);
    else
      DrawLayer(canvas, *l.picture, l.to_layer);
  }
}

Picture Compose(const Gauge& gauge, double scale_x, double scale_y) {
  if (gauge.elements().empty()) return Picture();
  const IndexedBitmap& face = gauge.elements()[0].bitmap;
  Picture canvas(std::max(1, static_cast<int>(std::lround(face.width * scale_x))),
                 std::max(1, static_cast<int>(std::lround(face.height * scale_y))));
  DrawLayers(canvas, GaugeLayers(gauge, scale_x, scale_y));
  return canvas;
}

Picture DrawWindow(PanelWindowView& view) {
  const PanelWindow& window = view.window();
  Picture canvas(window.width, view.height());
  Fill(canvas, window.background.value_or(Rgb{0, 0, 0}));
  if (const auto& bg = view.background()) DrawLayer(canvas, *bg, Transform::Scale(double(window.width) / bg->width));
  for (PanelWindowView::Placed& p : view.gauges()) {
    p.gauge->Draw();
    DrawLayer(canvas, Compose(*p.gauge, p.scale_x, p.scale_y), Transform::Placed(p.origin));
  }
  return canvas;
}

}  // namespace gaugehost
