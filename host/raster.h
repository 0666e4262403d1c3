// Drawing layers onto a gauge picture: each layer is a picture seen through a transformation, sampled
// bilinearly and laid over what is already there.
#ifndef HOST_RASTER_H
#define HOST_RASTER_H
#include "host/bitmap.h"
#include "host/records.h"

namespace gaugehost {

// Maps a point of the output picture to the layer's own pixel coordinates (both continuous, pixel (i, j)
// covering [i, i+1) x [j, j+1)): u = xx * x + xy * y + x0, v = yx * x + yy * y + y0.
struct Transform {
  double xx = 1, xy = 0, x0 = 0;
  double yx = 0, yy = 1, y0 = 0;

  static Transform Scale(double s);  // gauge pixels to output pixels, for a picture `s` times the face
  // A bitmap placed with its top-left pixel at `position` of the gauge, unturned.
  static Transform Placed(Point position);
  // A needle bitmap turned `degrees` clockwise about its pivot `offset`, the pivot on `position` of the gauge.
  static Transform Turned(Point position, Point offset, double degrees);
  // Applies `inner` after this: output -> this -> inner.
  Transform Then(const Transform& inner) const;
};

// Draws `layer` over `canvas`; `to_layer` maps canvas coordinates to layer coordinates.
void DrawLayer(Picture& canvas, const Picture& layer, const Transform& to_layer);

}  // namespace gaugehost

#endif
