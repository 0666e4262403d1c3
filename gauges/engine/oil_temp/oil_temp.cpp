// Oil temperature: the host's fixed-point temperature as a 0 to 100 reading, over the top of the dial from about
// 7 o'clock to about 5 o'clock.
#include "frame/gauge_frame.h"

extern GaugeHeader OilTempGaugeHeader;
extern NeedleElement OilTempNeedle;
double GAUGE_CALL OilTempNeedleValue(ModuleVariable* source);

// The last segment crosses 3 o'clock: from straight up clockwise to about 5 o'clock.
NonlinearityPoint OilTempScale[] = {
    ScalePoint({72, 253}, 0.0),
    ScalePoint({138, 5}, 50.0),
    ScalePoint({203, 253}, 100.0),
};

ElementHeader* OilTempNeedleList[] = {&OilTempNeedle.header, nullptr};

StaticImageElement OilTempDialImage = {
    ElementOf(ELEMENT_STATIC_IMAGE, 200, {0, 0}, {0, 0}, OilTempNeedleList, nullptr, IMAGE_TRANSPARENCY,
              &OilTempGaugeHeader),
    nullptr,
    {},
};

NeedleElement OilTempNeedle = {
    ElementOf(ELEMENT_NEEDLE, 300, {138, 138}, {55, 9}, nullptr, nullptr, IMAGE_TRANSPARENCY | IMAGE_ERASE,
              &OilTempGaugeHeader),
    Variable(147),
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
    MouseArea({0, 0, 0, 0}, 0),
    kMouseEndOfParent,
    kMouseEndOfList,
};

// The name keeps the spelling the simulator's panels know it by.
GaugeHeader OilTempGaugeHeader = FrameGaugeHeader("Corvale Oil Temperature Guage", &OilTempRoot, 276);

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
