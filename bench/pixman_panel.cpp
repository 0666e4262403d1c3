/*
 * Builds a pixman image once for every gauge picture, layer source, sprite mask and artwork, and
 * records each layer as an Item holding its canvas rectangle and source and mask offsets. Draw
 * then replays those items each frame, first into each gauge's own picture and then onto the
 * window. A layer takes one of three paths: a sprite through its alpha window with its artwork
 * over it, a whole-pixel translation, or a bilinear transform bounded by Reach. Every image goes
 * through Track so the destructor can release it.
 */
#include "bench/pixman_panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace gaugehost::bench {

namespace {

// Premultiplied R, G, B, A bytes are pixman's a8b8g8r8 on a little-endian machine. Over treats the three colours
// alike, so every picture is handed over as a8r8g8b8 (red and blue trade names throughout), the format pixman has
// the most fast paths for.
constexpr pixman_format_code_t kFormat = PIXMAN_a8r8g8b8;

// True only for a pure translation by whole pixels. For example, x0=3 and y0=-2 give dx=3 and
// dy=-2, while x0=2.5 returns false and sends the layer down the sampled path.
bool WholePixels(const Transform& t, int& dx, int& dy) {
  if (t.xx != 1 || t.xy != 0 || t.yx != 0 || t.yy != 1) return false;
  if (t.x0 != std::round(t.x0) || t.y0 != std::round(t.y0)) return false;
  dx = static_cast<int>(t.x0), dy = static_cast<int>(t.y0);
  return true;
}

// Fills pixman's floating 3x3 matrix with a bottom row of 0 0 1, then converts it to fixed point;
// a value that conversion rejects throws rather than drawing wrongly.
void SetTransform(pixman_image_t* image, const Transform& t) {
  pixman_f_transform f{};
  f.m[0][0] = t.xx, f.m[0][1] = t.xy, f.m[0][2] = t.x0;
  f.m[1][0] = t.yx, f.m[1][1] = t.yy, f.m[1][2] = t.y0;
  f.m[2][2] = 1;
  pixman_transform_t fixed;
  if (!pixman_transform_from_pixman_f_transform(&fixed, &f)) throw std::runtime_error("pixman refused a transform");
  pixman_image_set_transform(image, &fixed);
}

// The canvas rectangle a transformed layer can reach, as the host's rasteriser bounds it.
void Reach(const Transform& t, int layer_width, int layer_height, int width, int height, int& x0, int& y0, int& x1,
           int& y1) {
  // The transform maps canvas to layer, so its inverse carries the layer's corners, padded by a
  // pixel on every side, back onto the canvas.
  double det = t.xx * t.yy - t.xy * t.yx;
  double minx = 1e30, miny = 1e30, maxx = -1e30, maxy = -1e30;
  for (double u : {-1.0, layer_width + 1.0}) {
    for (double v : {-1.0, layer_height + 1.0}) {
      double du = u - t.x0, dv = v - t.y0;
      double x = (t.yy * du - t.xy * dv) / det, y = (-t.yx * du + t.xx * dv) / det;
      minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
  }
  // Floor and ceil plus one keep the edge pixels that bilinear sampling touches, and clamping
  // keeps the rectangle inside the gauge picture. For example, a 20-wide layer with x0=10 reaches
  // x from -11 to 11, giving columns 0 to 12.
  x0 = std::clamp(static_cast<int>(std::floor(minx)), 0, width);
  y0 = std::clamp(static_cast<int>(std::floor(miny)), 0, height);
  x1 = std::clamp(static_cast<int>(std::ceil(maxx)) + 1, 0, width);
  y1 = std::clamp(static_cast<int>(std::ceil(maxy)) + 1, 0, height);
}

}  // namespace

// A null image throws here, so no Item ever holds a null source.
pixman_image_t* PixmanPanel::Track(pixman_image_t* image) {
  if (!image) throw std::runtime_error("pixman could not make an image");
  images_.push_back(image);
  return image;
}

// The pixels are shared with a stride of width*4 and not copied, so the Picture must outlive the
// image.
pixman_image_t* PixmanPanel::Wrap(const Picture& p) {
  // pixman only reads a source image's pixels.
  auto* bits = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(p.rgba.data()));
  return Track(pixman_image_create_bits(kFormat, p.width, p.height, bits, p.width * 4));
}

PixmanPanel::PixmanPanel(const std::vector<PlacedLayers>& gauges, int width, int height, Rgb background)
    : window_(width, height) {
  window_image_ = Wrap(window_);
  // Multiplying by 257 widens 8 bits to 16 (255 becomes 65535); red and blue swap places to match
  // kFormat's traded names.
  background_ = {static_cast<uint16_t>(background.b * 257), static_cast<uint16_t>(background.g * 257),
                 static_cast<uint16_t>(background.r * 257), 0xFFFF};
  // Reserving stops emplace_back from reallocating while wrapped images point into earlier frames'
  // pictures.
  frames_.reserve(gauges.size());
  for (const PlacedLayers& g : gauges) {
    Frame& f = frames_.emplace_back();
    f.picture = Picture(g.width, g.height);
    f.image = Wrap(f.picture);
    f.origin = g.origin;
    for (const Layer& l : g.layers) {
      Item item;
      item.source = Wrap(*l.picture);
      pixman_image_set_filter(item.source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
      if (l.mask) {
        // The mask's two roles apart: where the texture shows, and the fixed artwork over it.
        const IndexedBitmap& m = *l.mask;
        // pixman needs rows padded to 4 bytes; a width of 13 gives a stride of 16.
        const int stride = (m.width + 3) & ~3;
        std::vector<uint8_t>& window = windows_.emplace_back(static_cast<size_t>(stride) * m.height, 0);
        Picture& artwork = converted_.emplace_back(m.width, m.height);
        for (int y = 0; y < m.height; ++y) {
          for (int x = 0; x < m.width; ++x) {
            Rgb c = m.At(x, y);
            // (1,1,1) opens the window, pure black is neither window nor artwork, and every other
            // colour is opaque artwork.
            if (c == Rgb{1, 1, 1}) {
              window[static_cast<size_t>(y) * stride + x] = 255;
            } else if (c != Rgb{0, 0, 0}) {
              uint8_t* a = artwork.At(x, y);
              a[0] = c.r, a[1] = c.g, a[2] = c.b, a[3] = 255;
            }
          }
        }
        item.mask = Track(
            pixman_image_create_bits(PIXMAN_a8, m.width, m.height, reinterpret_cast<uint32_t*>(window.data()), stride));
        item.artwork = Wrap(artwork);
        SetTransform(item.source, SpriteTexture(g.scale_x, g.scale_y, *l.picture, l.place));
        // Mask and artwork need their own transform only when scaled; unscaled, the offsets set
        // below place them.
        if (g.scale_x != 1 || g.scale_y != 1) {
          Transform to_mask = Transform::Scale(g.scale_x, g.scale_y).Then(Transform::Placed(l.place.position));
          SetTransform(item.mask, to_mask);
          SetTransform(item.artwork, to_mask);
        }
        // The mask's placed and scaled bounds, clipped to the gauge. For example, position 10,
        // width 30 and scale 1.5 give x=15 and a right edge of 60, so the width is 45.
        item.x = std::max(0, static_cast<int>(std::floor(l.place.position.x * g.scale_x)));
        item.y = std::max(0, static_cast<int>(std::floor(l.place.position.y * g.scale_y)));
        item.width =
            std::min(g.width, static_cast<int>(std::ceil((l.place.position.x + m.width) * g.scale_x))) - item.x;
        item.height =
            std::min(g.height, static_cast<int>(std::ceil((l.place.position.y + m.height) * g.scale_y))) - item.y;
        item.src_x = item.x, item.src_y = item.y;
        bool transformed = g.scale_x != 1 || g.scale_y != 1;
        // Unscaled, subtracting the position puts mask pixel (0,0) at the placement; scaled, the
        // mask transform already includes it.
        item.mask_x = transformed ? item.x : item.x - l.place.position.x;
        item.mask_y = transformed ? item.y : item.y - l.place.position.y;
      } else if (int dx, dy; WholePixels(l.to_layer, dx, dy)) {
        // An untransformed source on whole pixels: pixman's plain blending path, no sampling.
        item.x = std::max(0, -dx), item.y = std::max(0, -dy);
        // For example, dx=-5 gives item.x=5 and src_x=0.
        item.width = std::min(g.width, l.picture->width - dx) - item.x;
        item.height = std::min(g.height, l.picture->height - dy) - item.y;
        item.src_x = item.x + dx, item.src_y = item.y + dy;
      } else {
        SetTransform(item.source, l.to_layer);
        int x0, y0, x1, y1;
        Reach(l.to_layer, l.picture->width, l.picture->height, g.width, g.height, x0, y0, x1, y1);
        item.x = x0, item.y = y0, item.width = x1 - x0, item.height = y1 - y0;
        item.src_x = x0, item.src_y = y0;
      }
      // Layers that fall wholly outside the gauge picture are dropped.
      if (item.width > 0 && item.height > 0) f.items.push_back(item);
    }
  }
}

PixmanPanel::~PixmanPanel() {
  for (pixman_image_t* image : images_) pixman_image_unref(image);
}

const Picture& PixmanPanel::Draw() {
  for (Frame& f : frames_) {
    // Cleared every frame because every item is composed OVER what is already there.
    std::memset(f.picture.rgba.data(), 0, f.picture.rgba.size());
    for (const Item& i : f.items) {
      pixman_image_composite32(PIXMAN_OP_OVER, i.source, i.mask, f.image, i.src_x, i.src_y, i.mask_x, i.mask_y, i.x,
                               i.y, i.width, i.height);
      if (i.artwork)
        pixman_image_composite32(PIXMAN_OP_OVER, i.artwork, nullptr, f.image, i.mask_x, i.mask_y, 0, 0, i.x, i.y,
                                 i.width, i.height);
    }
  }
  // SRC replaces the whole window with the background before the gauges are laid OVER it at their
  // origins.
  pixman_rectangle16_t all{0, 0, static_cast<uint16_t>(window_.width), static_cast<uint16_t>(window_.height)};
  pixman_image_fill_rectangles(PIXMAN_OP_SRC, window_image_, &background_, 1, &all);
  for (Frame& f : frames_)
    pixman_image_composite32(PIXMAN_OP_OVER, f.image, nullptr, window_image_, 0, 0, 0, 0, f.origin.x, f.origin.y,
                             f.picture.width, f.picture.height);
  return window_;
}

}  // namespace gaugehost::bench
