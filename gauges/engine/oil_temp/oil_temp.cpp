// Oil temperature: the host's fixed-point temperature as a 0 to 100 reading, over the top of the dial from about
// 7 o'clock to about 5 o'clock.
#include "frame/gauge_frame.h"

extern GaugeHeader OilTempGaugeHeader;
extern NeedleElement OilTempNeedle;
double GAUGE_CALL OilTempNeedleValue(ModuleVariable* source);

// The last segment crosses 3 o'clock: from straight up clockwise to about 5 o'clock.
NonlinearityPoint OilTempScale[] = {
    {{72, 253}, 0.0, 0, 0},
    {{138, 5}, 50.0, 0, 0},
    {{203, 253}, 100.0, 0, 0},
};

ElementHeader* OilTempNeedleList[] = {&OilTempNeedle.header, nullptr};

StaticImageElement OilTempDialImage = {
    {ELEMENT_STATIC_IMAGE, 200, {0, 0}, {0, 0}, {0, 0}, &OilTempGaugeHeader, nullptr, OilTempNeedleList, nullptr,
     IMAGE_TRANSPARENCY, 0, 0},
    nullptr,
    {},
};

NeedleElement OilTempNeedle = {
    {ELEMENT_NEEDLE, 300, {138, 138}, {0, 0}, {55, 9}, &OilTempGaugeHeader, nullptr, nullptr, nullptr,
     IMAGE_TRANSPARENCY | IMAGE_ERASE, 0, 0},
    {147, nullptr, 0, 0.0, 0.0},
    OilTempNeedleValue,
    {},
    {179, 9},
    OilTempScale,
    3,
    6,
    {},
};

ElementHeader* OilTempRoot = &OilTempDialImage.header;

MouseRect OilTempMouseRects[] = {
    {MOUSE_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MOUSE_END_OF_LIST, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
};

// The name keeps the spelling the simulator's panels know it by.
GaugeHeader OilTempGaugeHeader = {
    HEADER_VERSION, "Corvale Oil Temperature Guage", &OilTempRoot, Query, Install, Initialize, Update, Generate, Draw,
    Kill, 0, 276, {},
};

struct Linkage Linkage = {MODULE_ID, ModuleInit, ModuleDeinit, {}, {&OilTempGaugeHeader, nullptr}};

const GaugeFrame ThisGauge = {
    &OilTempGaugeHeader, &OilTempRoot, OilTempMouseRects, {nullptr}, VARIABLES_AFTER_ELEMENTS, nullptr,
};

// Host variable 147 in its fixed-point form, scaled step by step into the dial's reading.
double GAUGE_CALL OilTempNeedleValue(ModuleVariable* source) {
  double t = source->value / 16384.0;
  t = t * 110.0;
  t = t + 20.0;
  t = t * 0.8;
  if (t > 100.0) return 100.0;
  if (!(t >= 0.0)) return 0.0;  // below the scale, or not a number
  return t;
}
