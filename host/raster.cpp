#include "host/raster.h"

#include <algorithm>
#include <cmath>

namespace gaugehost {

Transform Transform::Scale(double sx, double sy) { return {1 / sx, 0, 0, 0, 1 / sy, 0}; }

Transform Transform::Placed(Point position) { return {1, 0, -double(position.x), 0, 1, -double(position.y)}; }

Transform Transform::Turned(Point position, Point offset, double degrees) {
  // Pixel centres meet: the pivot pixel of the needle lies on the pivot pixel of the dial.
  double r = degrees * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
  double px = position.x + 0.5, py = position.y + 0.5, ox = offset.x + 0.5, oy = offset.y + 0.5;
  // Turning back by the angle takes a dial point into the needle's own frame (y down, clockwise positive).
  return {c, s, ox - c * px - s * py, -s, c, oy + s * px - c * py};
}

Transform Transform::Then(const Transform& in) const {
  return {in.xx * xx + in.xy * yx, in.xx * xy + in.xy * yy, in.xx * x0 + in.xy * y0 + in.x0,
          in.yx * xx + in.yy * yx, in.yx * xy + in.yy * yy, in.yx * x0 + in.yy * y0 + in.y0};
}

namespace {

// The canvas rectangle that can receive pixels of the layer.
void Bounds(const Picture& canvas, const Picture& layer, const Transform& t, int& x0, int& y0, int& x1, int& y1) {
  // Invert the affine map to find where the layer's corners land.
  double det = t.xx * t.yy - t.xy * t.yx;
  x0 = y0 = 0;
  x1 = canvas.width;
  y1 = canvas.height;
  if (std::abs(det) < 1e-12) return;
  double minx = 1e30, miny = 1e30, maxx = -1e30, maxy = -1e30;
  for (double u : {-1.0, layer.width + 1.0}) {
    for (double v : {-1.0, layer.height + 1.0}) {
      double du = u - t.x0, dv = v - t.y0;
      double x = (t.yy * du - t.xy * dv) / det, y = (-t.yx * du + t.xx * dv) / det;
      minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
  }
  x0 = std::clamp(static_cast<int>(std::floor(minx)), 0, canvas.width);
  y0 = std::clamp(static_cast<int>(std::floor(miny)), 0, canvas.height);
  x1 = std::clamp(static_cast<int>(std::ceil(maxx)) + 1, 0, canvas.width);
  y1 = std::clamp(static_cast<int>(std::ceil(maxy)) + 1, 0, canvas.height);
}

}  // namespace

namespace {

// Bilinear sample of a premultiplied picture at index-space (u, v); outside the picture is transparent.
void Sample(const Picture& layer, double u, double v, double sum[4]) {
  sum[0] = sum[1] = sum[2] = sum[3] = 0;
  if (u <= -1 || v <= -1 || u >= layer.width || v >= layer.height) return;
  int iu = static_cast<int>(std::floor(u)), iv = static_cast<int>(std::floor(v));
  double fu = u - iu, fv = v - iv;
  for (int k = 0; k < 4; ++k) {
    int su = iu + (k & 1), sv = iv + (k >> 1);
    if (su < 0 || sv < 0 || su >= layer.width || sv >= layer.height) continue;
    double w = ((k & 1) ? fu : 1 - fu) * ((k >> 1) ? fv : 1 - fv);
    if (w == 0) continue;
    const uint8_t* p = layer.At(su, sv);
    for (int c = 0; c < 4; ++c) sum[c] += w * p[c];
  }
}

void Over(uint8_t* d, const double sum[4]) {
  double keep = 1 - sum[3] / 255.0;
  for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(std::lround(std::min(255.0, sum[c] + d[c] * keep)));
}

}  // namespace

void DrawSprite(Picture& canvas, double scale_x, double scale_y, const Picture& texture, const IndexedBitmap& mask,
                const SpritePlacement& place) {
  double r = place.degrees * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
  double cx = place.centre.x + 0.5, cy = place.centre.y + 0.5;
  int x0 = std::max(0, static_cast<int>(std::floor(place.position.x * scale_x)));
  int y0 = std::max(0, static_cast<int>(std::floor(place.position.y * scale_y)));
  int x1 = std::min(canvas.width, static_cast<int>(std::ceil((place.position.x + mask.width) * scale_x)));
  int y1 = std::min(canvas.height, static_cast<int>(std::ceil((place.position.y + mask.height) * scale_y)));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      double gx = (x + 0.5) / scale_x, gy = (y + 0.5) / scale_y;
      int mx = static_cast<int>(std::floor(gx)) - place.position.x,
          my = static_cast<int>(std::floor(gy)) - place.position.y;
      if (mx < 0 || my < 0 || mx >= mask.width || my >= mask.height) continue;
      Rgb m = mask.At(mx, my);
      double sum[4];
      if (m == Rgb{0, 0, 0}) continue;
      if (m == Rgb{1, 1, 1}) {
        // Back from the face to the texture: about the centre, turn clockwise, undo the displacement, scale.
        double px = gx - cx, py = gy - cy;
        double tx = c * px - s * py - place.dx, ty = s * px + c * py - place.dy;
        double u = tx * place.texture_scale_x + texture.width / 2.0,
               v = ty * place.texture_scale_y + texture.height / 2.0;
        Sample(texture, u - 0.5, v - 0.5, sum);
        if (sum[3] < 0.5) continue;
      } else {
        sum[0] = m.r, sum[1] = m.g, sum[2] = m.b, sum[3] = 255;
      }
      Over(canvas.At(x, y), sum);
    }
  }
}

void DrawLayer(Picture& canvas, const Picture& layer, const Transform& t) {
  int x0, y0, x1, y1;
  Bounds(canvas, layer, t, x0, y0, x1, y1);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      double cx = x + 0.5, cy = y + 0.5;
      // Sample positions are pixel centres of the layer: shift by half a pixel to index space.
      double u = t.xx * cx + t.xy * cy + t.x0 - 0.5, v = t.yx * cx + t.yy * cy + t.y0 - 0.5;
      double sum[4];
      Sample(layer, u, v, sum);
      if (sum[3] < 0.5) continue;
      Over(canvas.At(x, y), sum);
    }
  }
}

}  // namespace gaugehost
