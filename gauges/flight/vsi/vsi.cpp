// Vertical speed in feet per minute: zero at 9 o'clock, climb clockwise over the top and descent anticlockwise
// under the bottom, to 4000 either way.
#include "frame/gauge_frame.h"

extern GaugeHeader VerticalSpeedGaugeHeader;
extern NeedleElement VerticalSpeedNeedle;
double GAUGE_CALL VerticalSpeedNeedleValue(ModuleVariable* source);

FailureRecord VerticalSpeedFailureList[] = {
    {6, 1, 0},
    {3, 1, 0},
    {0, 0, 0},
};

// 37.5 degrees per 1000 feet per minute, from 30 degrees (descent 4000) round by 9 o'clock to 330 (climb 4000).
NonlinearityPoint VerticalSpeedScale[] = {
    ScalePoint({250, 201}, -4000.0), ScalePoint({187, 257}, -3000.0), ScalePoint({102, 263}, -2000.0),
    ScalePoint({30, 216}, -1000.0),  ScalePoint({3, 136}, 0.0),       ScalePoint({31, 55}, 1000.0),
    ScalePoint({102, 8}, 2000.0),    ScalePoint({187, 14}, 3000.0),   ScalePoint({250, 70}, 4000.0),
};

ElementHeader* VerticalSpeedNeedleList[] = {&VerticalSpeedNeedle.header, nullptr};

StaticImageElement VerticalSpeedDialImage = {
    ElementOf(ELEMENT_STATIC_IMAGE, 200, {0, 0}, {0, 0}, VerticalSpeedNeedleList, VerticalSpeedFailureList,
              IMAGE_TRANSPARENCY, &VerticalSpeedGaugeHeader),
    nullptr,
    {},
};

NeedleElement VerticalSpeedNeedle = {
    ElementOf(ELEMENT_NEEDLE, 300, {136, 136}, {10, 10}, nullptr, VerticalSpeedFailureList,
              IMAGE_TRANSPARENCY | IMAGE_ERASE, &VerticalSpeedGaugeHeader),
    Variable(65),
    VerticalSpeedNeedleValue,
    {},
    {135, 10},
    VerticalSpeedScale,
    9,
    6,
    {},
};

ElementHeader* VerticalSpeedRoot = &VerticalSpeedDialImage.header;

MouseRect VerticalSpeedMouseRects[] = {
    MouseArea({0, 0, 0, 0}, 0),
    kMouseEndOfParent,
    kMouseEndOfList,
};

// The header carries the Druvenna name while the module's file and version strings say Halvirk.
GaugeHeader VerticalSpeedGaugeHeader = FrameGaugeHeader("Druvenna VSI Gauge", &VerticalSpeedRoot, 181);

struct Linkage Linkage = {MODULE_ID, ModuleInit, ModuleDeinit, {}, {&VerticalSpeedGaugeHeader, nullptr}};

const GaugeFrame ThisGauge = {
    &VerticalSpeedGaugeHeader, &VerticalSpeedRoot,
    VerticalSpeedMouseRects,   {nullptr},
    VARIABLES_AFTER_ELEMENTS,  nullptr,
};

// Raw units to feet per minute (one foot per minute is 1.2544 raw units); NaN ends at descent 4000.
double GAUGE_CALL VerticalSpeedNeedleValue(ModuleVariable* source) {
  double s = source->value * 0.797194;
  if (s > 4000.0) return 4000.0;
  if (!(s >= -4000.0)) return -4000.0;
  return s;
}
