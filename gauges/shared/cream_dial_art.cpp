/*
 * PaintBoxedText stretches each legend in bold cream to fill its box; FinishDial clips the canvas
 * to the dial's disc and quantises it.
 */
#include "gauges/shared/cream_dial_art.h"

#include "art/quantise.h"

namespace gaugeart {

void PaintBoxedText(Canvas& canvas, std::span<const BoxedText> texts) {
  for (const BoxedText& t : texts) canvas.FitText(t.text, t.box, Font::kSansBold, kDialCream);
}

IndexedImage FinishDial(Canvas& canvas, Point centre, double radius) {
  canvas.KeepInside(Disc(centre, radius));
  PaletteRules palette;
  palette.pinned = {kNearBlack, kDialCream};
  return Quantise(canvas.Export(), palette);
}

}  // namespace gaugeart
