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
    {{250, 201}, -4000.0, 0, 0}, {{187, 257}, -3000.0, 0, 0}, {{102, 263}, -2000.0, 0, 0},
    {{30, 216}, -1000.0, 0, 0},  {{3, 136}, 0.0, 0, 0},       {{31, 55}, 1000.0, 0, 0},
    {{102, 8}, 2000.0, 0, 0},    {{187, 14}, 3000.0, 0, 0},   {{250, 70}, 4000.0, 0, 0},
};

ElementHeader* VerticalSpeedNeedleList[] = {&VerticalSpeedNeedle.header, nullptr};

StaticImageElement VerticalSpeedDialImage = {
    {ELEMENT_STATIC_IMAGE,
     200,
     {0, 0},
     {0, 0},
     {0, 0},
     &VerticalSpeedGaugeHeader,
     nullptr,
     VerticalSpeedNeedleList,
     VerticalSpeedFailureList,
     IMAGE_TRANSPARENCY,
     0,
     0},
    nullptr,
    {},
};

NeedleElement VerticalSpeedNeedle = {
    {ELEMENT_NEEDLE,
     300,
     {136, 136},
     {0, 0},
     {10, 10},
     &VerticalSpeedGaugeHeader,
     nullptr,
     nullptr,
     VerticalSpeedFailureList,
     IMAGE_TRANSPARENCY | IMAGE_ERASE,
     0,
     0},
    {65, nullptr, 0, 0.0, 0.0},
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
    {MOUSE_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MOUSE_END_OF_LIST, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
};

// The header carries the Druvenna name while the module's file and version strings say Halvirk.
GaugeHeader VerticalSpeedGaugeHeader = {
    HEADER_VERSION,
    "Druvenna VSI Gauge",
    &VerticalSpeedRoot,
    Query,
    Install,
    Initialize,
    Update,
    Generate,
    Draw,
    Kill,
    0,
    181,
    {},
};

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
