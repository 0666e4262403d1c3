// What the airspeed, oil temperature and boost dials have in common: cream markings on a near-black disc whose
// surround is transparent.
#ifndef GAUGES_SHARED_CREAM_DIAL_ART_H
#define GAUGES_SHARED_CREAM_DIAL_ART_H
#include <span>

#include "art/canvas.h"
#include "art/image.h"

namespace gaugeart {

constexpr Rgb kDialCream{220, 199, 166};

// A numeral or legend stretched so that its ink covers exactly its inclusive pixel box.
struct BoxedText {
  const char* text;
  Box box;
};
void PaintBoxedText(Canvas& canvas, std::span<const BoxedText> texts);

// Makes everything outside the disc transparent and quantises the face, near-black and cream kept exact.
IndexedImage FinishDial(Canvas& canvas, Point centre, double radius);

}  // namespace gaugeart

#endif
