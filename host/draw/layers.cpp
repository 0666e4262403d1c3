/*
 * Builds a gauge's visible elements into layers and draws those layers into pixels, at day or
 * night, from pictures kept in a PictureStore. GaugeLayers reads each element's state and record,
 * decodes its bitmap through the store and keeps a pointer to the result, so the layers must not
 * outlive that store. DrawLayers and FillAndDrawLayers then pick, for each layer, either its
 * picture or the store's dimmed copy, plus a sampling aid when one applies. Compose and DrawWindow
 * use this path to draw a whole gauge or window.
 */
#include "host/draw/layers.h"

#include <algorithm>
#include <cmath>

#include "frame/gauge_records.h"
#include "host/draw/painter.h"

namespace gaugehost {

namespace {
bool Same(const Transform& a, const Transform& b) {
  return a.xx == b.xx && a.xy == b.xy && a.x0 == b.x0 && a.yx == b.yx && a.yy == b.yy && a.y0 == b.y0;
}
bool Same(const SpritePlacement& a, const SpritePlacement& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.position.x == b.position.x &&
         a.position.y == b.position.y && a.centre.x == b.centre.x && a.centre.y == b.centre.y && a.dx == b.dx &&
         a.dy == b.dy && a.degrees == b.degrees && a.texture_scale_x == b.texture_scale_x &&
         a.texture_scale_y == b.texture_scale_y;
}
}  // namespace

// Pictures and masks are compared as pointers. Sprites compare `place` and other layers compare
// `to_layer`, because each kind leaves the other field unused.
bool Layer::operator==(const Layer& o) const {
  return element == o.element && picture == o.picture && mask == o.mask && bright == o.bright && scale_x == o.scale_x &&
         scale_y == o.scale_y && (mask ? Same(place, o.place) : Same(to_layer, o.to_layer));
}

std::vector<Layer> GaugeLayers(const Gauge& gauge, PictureStore& store, double scale_x, double scale_y, Point origin) {
  std::vector<Layer> layers;
  GaugeLayers(gauge, store, scale_x, scale_y, origin, layers);
  return layers;
}

void GaugeLayers(const Gauge& gauge, PictureStore& store, double scale_x, double scale_y, Point origin,
                 std::vector<Layer>& layers) {
  // Cleared rather than rebuilt, so a caller that passes the same vector each frame keeps its
  // memory.
  layers.clear();
  Transform view = Transform::Scale(scale_x, scale_y);
  if (origin.x || origin.y) view = Transform::Placed(origin).Then(view);
  const std::vector<ElementState>& elements = gauge.elements();
  for (size_t i = 0; i < elements.size(); ++i) {
    const ElementState& e = elements[i];
    const ElementRecord& r = e.record;
    // A hidden element adds no layer, but the layers after it still carry their own element index.
    if (e.hidden) continue;
    Layer l;
    l.element = i;
    l.picture = &store.Decoded(e.bitmap(), r.image_flags & IMAGE_TRANSPARENCY);
    l.bright = r.image_flags & IMAGE_BRIGHT;
    l.scale_x = scale_x;
    l.scale_y = scale_y;
    if (r.kind == ELEMENT_STATIC_IMAGE) {
      // Element 0 is the face and stands at the gauge's top-left. Its record position places the
      // gauge on a panel, so it is not used here.
      l.to_layer = view.Then(Transform::Placed(i == 0 ? Point{} : r.position));
    } else if (r.kind == ELEMENT_NEEDLE && e.placed && std::isfinite(e.angle)) {
      // A needle whose angle is not a number points nowhere: it is left out until it has one again.
      l.to_layer = view.Then(Transform::Turned(r.position, r.offset, e.angle));
    } else if (r.kind == ELEMENT_SPRITE && e.placed) {
      l.mask = &e.mask();
      // The texture scales and `origin` go with the placement because DrawSprite and SpriteReach
      // take the canvas scale on its own, not through `view`.
      l.place = {r.position, r.offset, e.dx, e.dy, e.turn, r.texture_scale[0], r.texture_scale[1], origin};
    } else {
      // Other kinds, and needles or sprites not yet placed, draw nothing.
      continue;
    }
    layers.push_back(l);
  }
}

Rect LayerReach(const Picture& canvas, const Layer& l) {
  return l.mask ? SpriteReach(canvas, l.scale_x, l.scale_y, *l.mask, l.place)
                : LayerReach(canvas, *l.picture, l.to_layer);
}

namespace {
// The picture a layer is drawn from, and its sampling aid where it is sampled and a store keeps one.
struct Source {
  const Picture* picture;
  const SamplingAid* aid;
};
Source SourceOf(const Layer& l, Lighting lighting, PictureStore* store) {
  const bool dim = lighting == Lighting::kNight && !l.bright;
  const Picture& picture = dim ? store->Night(*l.picture) : *l.picture;
  // Only sprites, and layers whose transformation does not land on whole pixels, are sampled.
  // Without a store they get no aid.
  const bool sampled = l.mask || !OnWholePixels(l.to_layer);
  return {&picture, sampled && store ? &store->Aid(picture) : nullptr};
}
}  // namespace

void DrawLayers(Picture& canvas, std::span<const Layer> layers, const Rect& clip, Lighting lighting,
                PictureStore* store) {
  PictureStore own;
  // Night drawing needs dimmed copies from a store, so a local one stands in when none is given.
  // By day a missing store means no aids and no sprite runs.
  if (lighting == Lighting::kNight && !store) store = &own;
  for (const Layer& l : layers) {
    const Source s = SourceOf(l, lighting, store);
    if (l.mask) {
      const bool dim = lighting == Lighting::kNight && !l.bright;
      const IndexedBitmap& mask = dim ? store->NightMask(*l.mask) : *l.mask;
      DrawSprite(canvas, l.scale_x, l.scale_y, *s.picture, mask, l.place, clip, s.aid,
                 store ? &store->Runs(mask) : nullptr);
    } else {
      DrawLayer(canvas, *s.picture, l.to_layer, clip, s.aid);
    }
  }
}

void FillAndDrawLayers(Picture& canvas, Rgb colour, std::span<const Layer> layers, const Rect& clip, Lighting lighting,
                       PictureStore* store) {
  // The fill is merged with the first layer only when that layer is a plain picture. A sprite
  // first, or no layers, gets a plain fill and then the ordinary draw.
  if (layers.empty() || layers[0].mask) {
    Fill(canvas, colour, clip);
    return DrawLayers(canvas, layers, clip, lighting, store);
  }
  PictureStore own;
  if (lighting == Lighting::kNight && !store) store = &own;
  const Source s = SourceOf(layers[0], lighting, store);
  FillAndDraw(canvas, colour, *s.picture, layers[0].to_layer, clip, s.aid);
  DrawLayers(canvas, layers.subspan(1), clip, lighting, store);
}

Picture Compose(const Gauge& gauge, double scale_x, double scale_y, Lighting lighting, PictureStore* store) {
  if (gauge.elements().empty()) return Picture();
  const IndexedBitmap& face = gauge.elements()[0].bitmap();
  // Each side is rounded and kept to at least one pixel. For example, a face 100 wide at scale
  // 0.004 gives lround(0.4) = 0, so the canvas is 1 wide.
  Picture canvas(std::max(1, static_cast<int>(std::lround(face.width * scale_x))),
                 std::max(1, static_cast<int>(std::lround(face.height * scale_y))));
  // Without a store the pictures are decoded for this picture alone, and drawn without aids.
  PictureStore own;
  // The local store only decodes the pictures. DrawLayers still gets the caller's store, possibly
  // null, so no aids are kept.
  const std::vector<Layer> layers = GaugeLayers(gauge, store ? *store : own, scale_x, scale_y);
  DrawLayers(canvas, layers, WholeOf(canvas), lighting, store);
  return canvas;
}

Picture DrawWindow(const PanelWindowView& view, Lighting lighting) {
  WindowPainter painter(view);
  painter.SetLighting(lighting);
  painter.Paint();
  return painter.picture();
}

}  // namespace gaugehost
