// Each gauge's art source registers the painter of its deliverable's bitmaps:
//   GAUGE_ART("Halvirk_Fuel", PaintFuel);
// where PaintFuel returns the bitmaps by resource id. gaugepaint finds painters by deliverable name.
#ifndef ART_PAINTERS_H
#define ART_PAINTERS_H
#include <map>
#include <string>
#include <vector>

#include "art/image.h"

namespace gaugeart {

struct Bitmap {
  int id;
  IndexedImage image;
};

using Painter = std::vector<Bitmap> (*)();

const std::map<std::string, Painter>& Painters();

struct PainterRegistration {
  PainterRegistration(const char* deliverable, Painter painter);
};

}  // namespace gaugeart

#define GAUGE_ART(deliverable, painter) \
  static const ::gaugeart::PainterRegistration gauge_art_registration_##painter(deliverable, painter)

#endif
