#include "host/draw/layers.h"

#include <algorithm>
#include <cmath>

#include "frame/gauge_records.h"
#include "host/draw/painter.h"

namespace gaugehost {

namespace {
// Night: red and green down to 30 %, blue to 40 %, in 256ths: a dark panel with a faint cold cast, on which a lamp
// at full brightness stands out as it does in the cockpit.
constexpr uint32_t kNightScale[4] = {77, 77, 102, 256};

uint8_t Dim(uint8_t v, int channel) { return static_cast<uint8_t>((v * kNightScale[channel] + 128) >> 8); }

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

void DimForNight(Picture& picture) {
  uint8_t* p = picture.rgba.data();
  for (size_t i = 0, n = picture.rgba.size(); i < n; ++i) p[i] = Dim(p[i], static_cast<int>(i & 3));
}

const Picture& PictureCache::Night(const Picture& picture) {
  auto [it, fresh] = pictures_.try_emplace(&picture);
  if (fresh) DimForNight(it->second = picture);
  return it->second;
}

const IndexedBitmap& PictureCache::NightMask(const IndexedBitmap& mask) {
  auto [it, fresh] = masks_.try_emplace(&mask);
  if (fresh) {
    IndexedBitmap& dim = it->second = mask;
    // The mask's artwork dims; its two marks (pure black: nothing, (1,1,1): the texture) must stay what they are,
    // and no artwork colour may dim into one of them.
    for (Rgb& c : dim.palette) {
      if (c == Rgb{0, 0, 0} || c == Rgb{1, 1, 1}) continue;
      c = {Dim(c.r, 0), Dim(c.g, 1), Dim(c.b, 2)};
      if (c == Rgb{0, 0, 0} || c == Rgb{1, 1, 1}) c = {2, 2, 2};
    }
  }
  return it->second;
}

const SamplingAid& PictureCache::Aid(const Picture& picture) {
  auto it = aids_.find(&picture);
  if (it == aids_.end()) it = aids_.emplace(&picture, SamplingAid(picture)).first;
  return it->second;
}

const MaskRuns& PictureCache::Runs(const IndexedBitmap& mask) {
  auto it = runs_.find(&mask);
  if (it == runs_.end()) it = runs_.emplace(&mask, MaskRuns(mask)).first;
  return it->second;
}

void PictureCache::ClearNight() {
  for (const auto& [day, night] : pictures_) aids_.erase(&night);
  for (const auto& [day, night] : masks_) runs_.erase(&night);
  pictures_.clear(), masks_.clear();
}

bool Layer::operator==(const Layer& o) const {
  return element == o.element && picture == o.picture && mask == o.mask && bright == o.bright && scale_x == o.scale_x &&
         scale_y == o.scale_y && (mask ? Same(place, o.place) : Same(to_layer, o.to_layer));
}

std::vector<Layer> GaugeLayers(const Gauge& gauge, double scale_x, double scale_y, Point origin) {
  std::vector<Layer> layers;
  GaugeLayers(gauge, scale_x, scale_y, origin, layers);
  return layers;
}

void GaugeLayers(const Gauge& gauge, double scale_x, double scale_y, Point origin, std::vector<Layer>& layers) {
  layers.clear();
  Transform view = Transform::Scale(scale_x, scale_y);
  if (origin.x || origin.y) view = Transform::Placed(origin).Then(view);
  const std::vector<ElementState>& elements = gauge.elements();
  for (size_t i = 0; i < elements.size(); ++i) {
    const ElementState& e = elements[i];
    const ElementRecord& r = e.record;
    if (gauge.Hidden(e)) continue;
    Layer l;
    l.element = i;
    l.picture = &e.picture();
    l.bright = r.image_flags & IMAGE_BRIGHT;
    l.scale_x = scale_x;
    l.scale_y = scale_y;
    if (r.kind == ELEMENT_STATIC_IMAGE) {
      l.to_layer = view.Then(Transform::Placed(i == 0 ? Point{} : r.position));
    } else if (r.kind == ELEMENT_NEEDLE && e.placed && std::isfinite(e.angle)) {
      // A needle whose angle is not a number points nowhere: it is left out until it has one again.
      l.to_layer = view.Then(Transform::Turned(r.position, r.offset, e.angle));
    } else if (r.kind == ELEMENT_SPRITE && e.placed) {
      l.mask = &e.mask();
      l.place = {r.position, r.offset, e.dx, e.dy, e.turn, r.texture_scale[0], r.texture_scale[1], origin};
    } else {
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
// The picture a layer is drawn from, and its sampling aid where it is sampled and a cache keeps one.
struct Source {
  const Picture* picture;
  const SamplingAid* aid;
};
Source SourceOf(const Layer& l, Lighting lighting, PictureCache* cache) {
  const bool dim = lighting == Lighting::kNight && !l.bright;
  const Picture& picture = dim ? cache->Night(*l.picture) : *l.picture;
  const bool sampled = l.mask || !OnWholePixels(l.to_layer);
  return {&picture, sampled && cache ? &cache->Aid(picture) : nullptr};
}
}  // namespace

void DrawLayers(Picture& canvas, std::span<const Layer> layers, const Rect& clip, Lighting lighting,
                PictureCache* cache) {
  PictureCache own;
  if (lighting == Lighting::kNight && !cache) cache = &own;
  for (const Layer& l : layers) {
    const Source s = SourceOf(l, lighting, cache);
    if (l.mask) {
      const bool dim = lighting == Lighting::kNight && !l.bright;
      const IndexedBitmap& mask = dim ? cache->NightMask(*l.mask) : *l.mask;
      DrawSprite(canvas, l.scale_x, l.scale_y, *s.picture, mask, l.place, clip, s.aid,
                 cache ? &cache->Runs(mask) : nullptr);
    } else {
      DrawLayer(canvas, *s.picture, l.to_layer, clip, s.aid);
    }
  }
}

void FillAndDrawLayers(Picture& canvas, Rgb colour, std::span<const Layer> layers, const Rect& clip, Lighting lighting,
                       PictureCache* cache) {
  if (layers.empty() || layers[0].mask) {
    Fill(canvas, colour, clip);
    return DrawLayers(canvas, layers, clip, lighting, cache);
  }
  PictureCache own;
  if (lighting == Lighting::kNight && !cache) cache = &own;
  const Source s = SourceOf(layers[0], lighting, cache);
  FillAndDraw(canvas, colour, *s.picture, layers[0].to_layer, clip, s.aid);
  DrawLayers(canvas, layers.subspan(1), clip, lighting, cache);
}

Picture Compose(const Gauge& gauge, double scale_x, double scale_y, Lighting lighting) {
  if (gauge.elements().empty()) return Picture();
  const IndexedBitmap& face = gauge.elements()[0].bitmap();
  Picture canvas(std::max(1, static_cast<int>(std::lround(face.width * scale_x))),
                 std::max(1, static_cast<int>(std::lround(face.height * scale_y))));
  DrawLayers(canvas, GaugeLayers(gauge, scale_x, scale_y), lighting);
  return canvas;
}

Picture DrawWindow(PanelWindowView& view, Lighting lighting) {
  WindowPainter painter(view);
  painter.SetLighting(lighting);
  painter.Paint();
  return painter.picture();
}

}  // namespace gaugehost
