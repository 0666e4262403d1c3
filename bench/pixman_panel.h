// The same frame composed by pixman: each gauge's layers with the same transforms, bilinear filter and masks into
// its own picture, then the pictures over the window's background.
#ifndef BENCH_PIXMAN_PANEL_H
#define BENCH_PIXMAN_PANEL_H
#include <pixman.h>

#include <deque>
#include <vector>

#include "bench/panel_layers.h"

namespace gaugehost::bench {

class PixmanPanel {
 public:
  PixmanPanel(const std::vector<PlacedLayers>& gauges, int width, int height, Rgb background);
  ~PixmanPanel();
  PixmanPanel(const PixmanPanel&) = delete;
  PixmanPanel& operator=(const PixmanPanel&) = delete;

  const Picture& Draw();

 private:
  struct Item {
    pixman_image_t* source = nullptr;
    pixman_image_t* mask = nullptr;           // sprites: the window, opaque where the texture shows
    pixman_image_t* artwork = nullptr;        // sprites: the mask's fixed artwork
    int x = 0, y = 0, width = 0, height = 0;  // the canvas rectangle drawn
    int src_x = 0, src_y = 0, mask_x = 0, mask_y = 0;
  };
  struct Frame {
    Picture picture;
    pixman_image_t* image = nullptr;
    Point origin;
    std::vector<Item> items;
  };

  pixman_image_t* Wrap(const Picture& picture);
  pixman_image_t* Track(pixman_image_t* image);

  std::vector<Frame> frames_;
  // Masks turned once into what pixman draws with (the window as alpha, the artwork as a picture), as the host
  // turns bitmaps into pictures once.
  std::deque<std::vector<uint8_t>> windows_;
  std::deque<Picture> converted_;
  std::vector<pixman_image_t*> images_;
  Picture window_;
  pixman_image_t* window_image_ = nullptr;
  pixman_color_t background_{};
};

}  // namespace gaugehost::bench

#endif
