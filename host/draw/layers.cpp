#include "host/draw/layers.h"

#include <algorithm>
#include <cmath>

#include "frame/gauge_records.h"

namespace gaugehost {

namespace {
// Night: red and green down to 30 %, blue to 40 %, in 256ths: a dark panel with a faint cold cast, on which a lamp
// at full brightness stands out as it does in the cockpit.
constexpr uint32_t kNightScale[4] = {77, 77, 102, 256};

void DrawOne(Picture& canvas, const Layer& l) {
  if (l.mask)
    DrawSprite(canvas, l.scale_x, l.scale_y, *l.picture, *l.mask, l.place);
  else
    DrawLayer(canvas, *l.picture, l.to_layer);
}
}  // namespace

void DimForNight(Picture& picture) {
  uint8_t* p = picture.rgba.data();
  for (size_t i = 0, n = picture.rgba.size(); i < n; ++i)
    p[i] = static_cast<uint8_t>((p[i] * kNightScale[i & 3] + 128) >> 8);
}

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
    l.bright = r.image_flags & IMAGE_BRIGHT;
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

void DrawLayers(Picture& canvas, std::span<const Layer> layers, Lighting lighting) {
  if (lighting == Lighting::kDay) {
    for (const Layer& l : layers) DrawOne(canvas, l);
    return;
  }
  // Dimming scales colours, so a run of unlit layers laid over each other can be dimmed once: straight on the
  // canvas while no lit layer lies below it, otherwise on a picture of its own laid over the canvas afterwards.
  bool lit_below = false;
  for (size_t i = 0; i < layers.size();) {
    if (layers[i].bright) {
      DrawOne(canvas, layers[i++]);
      lit_below = true;
      continue;
    }
    size_t end = i;
    while (end < layers.size() && !layers[end].bright) ++end;
    Picture run = lit_below ? Picture(canvas.width, canvas.height) : Picture();
    Picture& target = lit_below ? run : canvas;
    for (; i < end; ++i) DrawOne(target, layers[i]);
    DimForNight(target);
    if (lit_below) DrawLayer(canvas, run, Transform{});
  }
}

Picture Compose(const Gauge& gauge, double scale_x, double scale_y, Lighting lighting) {
  if (gauge.elements().empty()) return Picture();
  const IndexedBitmap& face = gauge.elements()[0].bitmap;
  Picture canvas(std::max(1, static_cast<int>(std::lround(face.width * scale_x))),
                 std::max(1, static_cast<int>(std::lround(face.height * scale_y))));
  DrawLayers(canvas, GaugeLayers(gauge, scale_x, scale_y), lighting);
  return canvas;
}

Picture DrawWindow(PanelWindowView& view, Lighting lighting) {
  const PanelWindow& window = view.window();
  Picture canvas(window.width, view.height());
  Fill(canvas, window.background.value_or(Rgb{0, 0, 0}));
  if (const auto& bg = view.background()) DrawLayer(canvas, *bg, Transform::Scale(double(window.width) / bg->width));
  if (lighting == Lighting::kNight) DimForNight(canvas);
  view.Draw();
  for (PanelWindowView::Placed& p : view.gauges())
    if (p.gauge) DrawLayer(canvas, Compose(*p.gauge, p.scale_x, p.scale_y, lighting), Transform::Placed(p.origin));
  return canvas;
}

}  // namespace gaugehost
