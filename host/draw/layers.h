// What a gauge looks like as it stands: its elements as a list of layers (picture, transformation, mask), and
// every drawer's one way of turning that list into pixels.
#ifndef HOST_DRAW_LAYERS_H
#define HOST_DRAW_LAYERS_H
#include <map>
#include <span>
#include <vector>

#include "host/draw/picture_store.h"
#include "host/draw/raster.h"
#include "host/scene/gauge.h"
#include "host/scene/panel.h"

namespace gaugehost {

// How the panel is lit (Lighting): by day every element shows its own colours; at night every element is dimmed
// except those marked bright (lamps), which keep their full brightness.

struct Layer {
  size_t element = 0;  // index into the gauge's elements
  const Picture* picture = nullptr;
  bool bright = false;                  // the element's `bright` flag: lit at night
  Transform to_layer;                   // canvas to layer coordinates (plain layers)
  const IndexedBitmap* mask = nullptr;  // sprites: the texture `picture` is drawn through this mask
  SpritePlacement place;                // sprites: where the mask and texture stand
  double scale_x = 1, scale_y = 1;      // sprites: canvas pixels per gauge pixel

  // Drawn the same way: the same pictures through the same transformation.
  bool operator==(const Layer&) const;
};

// The gauge's visible elements in drawing order, for a gauge `scale_x` by `scale_y` times its face bitmap whose
// top-left pixel lands on `origin` of the canvas. Positions are in the face bitmap's own pixels (the root's position
// places the whole gauge on a panel, not its face here). The layers' pictures are `store`'s, decoded from the
// elements' bitmaps.
std::vector<Layer> GaugeLayers(const Gauge& gauge, PictureStore& store, double scale_x, double scale_y,
                               Point origin = {});
// The same into `layers`, reusing its memory.
void GaugeLayers(const Gauge& gauge, PictureStore& store, double scale_x, double scale_y, Point origin,
                 std::vector<Layer>& layers);

// The canvas pixels drawing the layer may change.
Rect LayerReach(const Picture& canvas, const Layer& layer);

// Draws the layers in order; only pixels inside `clip` change, each exactly as in a whole draw. At night every
// layer but the bright ones is drawn from its dimmed copy (dimming is linear, so this is the unlit layers
// composed, then dimmed). Dimmed copies and sampling aids are kept in `store` when one is given.
void DrawLayers(Picture& canvas, std::span<const Layer> layers, const Rect& clip, Lighting lighting = Lighting::kDay,
                PictureStore* store = nullptr);
inline void DrawLayers(Picture& canvas, std::span<const Layer> layers, Lighting lighting = Lighting::kDay) {
  DrawLayers(canvas, layers, WholeOf(canvas), lighting);
}

// Fill, then DrawLayers: the same pixels, the first layer laid with the colour where it can be (FillAndDraw).
void FillAndDrawLayers(Picture& canvas, Rgb colour, std::span<const Layer> layers, const Rect& clip,
                       Lighting lighting = Lighting::kDay, PictureStore* store = nullptr);

// The gauge as it stands, `scale` times the face bitmap's size. Empty before Install. What it derives from the
// gauge's bitmaps is kept in `store` when one is given, for the next.
Picture Compose(const Gauge& gauge, double scale_x, double scale_y, Lighting lighting = Lighting::kDay,
                PictureStore* store = nullptr);
inline Picture Compose(const Gauge& gauge, double scale, Lighting lighting = Lighting::kDay) {
  return Compose(gauge, scale, scale, lighting);
}

// A panel window drawn whole as its gauges stand (after their Draw, which is the scene's): the window composed over
// its background. Gauges whose module is not running leave the window's background where they stand.
Picture DrawWindow(const PanelWindowView& view, Lighting lighting = Lighting::kDay);

}  // namespace gaugehost

#endif
