// What a gauge looks like as it stands: its elements as a list of layers (picture, transformation, mask), and
// every drawer's one way of turning that list into pixels.
#ifndef HOST_DRAW_LAYERS_H
#define HOST_DRAW_LAYERS_H
#include <span>
#include <vector>

#include "host/draw/raster.h"
#include "host/scene/gauge.h"
#include "host/scene/panel.h"

namespace gaugehost {

// How the panel is lit. By day every element shows its own colours; at night every element is dimmed except those
// marked bright (lamps), which keep their full brightness.
enum class Lighting { kDay, kNight };

// The night's dimming of an unlit picture: each premultiplied colour channel scaled, alpha kept.
void DimForNight(Picture& picture);

struct Layer {
  const Picture* picture = nullptr;
  bool bright = false;                  // the element's `bright` flag: lit at night
  Transform to_layer;                   // canvas to layer coordinates (plain layers)
  const IndexedBitmap* mask = nullptr;  // sprites: the texture `picture` is drawn through this mask
  SpritePlacement place;                // sprites: where the mask and texture stand
  double scale_x = 1, scale_y = 1;      // sprites: canvas pixels per gauge pixel
};

// The gauge's visible elements in drawing order, for a canvas `scale_x` by `scale_y` times the face bitmap, in
// the face bitmap's own pixels (the root's position places the whole gauge on a panel, not its face here).
std::vector<Layer> GaugeLayers(const Gauge& gauge, double scale_x, double scale_y);

// Draws the layers in order. At night what the canvas already holds counts as unlit and is dimmed with them.
void DrawLayers(Picture& canvas, std::span<const Layer> layers, Lighting lighting = Lighting::kDay);

// The gauge as it stands, `scale` times the face bitmap's size. Empty before Install.
Picture Compose(const Gauge& gauge, double scale_x, double scale_y, Lighting lighting = Lighting::kDay);
inline Picture Compose(const Gauge& gauge, double scale, Lighting lighting = Lighting::kDay) {
  return Compose(gauge, scale, scale, lighting);
}

// One frame of a panel window: every gauge's Draw, then the window composed over its background. Gauges whose
// module is not running leave the window's background where they stand.
Picture DrawWindow(PanelWindowView& view, Lighting lighting = Lighting::kDay);

}  // namespace gaugehost

#endif
