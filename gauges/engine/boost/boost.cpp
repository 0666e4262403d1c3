// Boost: manifold pressure as pounds per square inch above one atmosphere, raised by a gated factor, on a scale
// from -6 at 10 o'clock clockwise round to 25 at about 8 o'clock.
#include "frame/gauge_frame.h"

extern GaugeHeader BoostGaugeHeader;
extern NeedleElement BoostNeedle;
double GAUGE_CALL BoostNeedleValue(ModuleVariable* source);

ModuleVariable BoostFactorVariable = Variable(128);
ModuleVariable BoostGateVariable = Variable(136);

// Six points about 60 degrees apart, 310 degrees in all, passing 3 o'clock between 6 and 12.
NonlinearityPoint BoostScale[] = {
    ScalePoint({22, 71}, -6.0),   ScalePoint({138, 5}, 0.0),    ScalePoint({253, 72}, 6.0),
    ScalePoint({253, 204}, 12.0), ScalePoint({138, 270}, 18.0), ScalePoint({14, 183}, 25.0),
};

ElementHeader* BoostNeedleList[] = {&BoostNeedle.header, nullptr};

StaticImageElement BoostDialImage = {
    ElementOf(ELEMENT_STATIC_IMAGE, 200, {0, 0}, {0, 0}, BoostNeedleList, nullptr, IMAGE_TRANSPARENCY,
              &BoostGaugeHeader),
    nullptr,
    {},
};

NeedleElement BoostNeedle = {
    ElementOf(ELEMENT_NEEDLE, 300, {138, 138}, {55, 9}, nullptr, nullptr, IMAGE_TRANSPARENCY | IMAGE_ERASE,
              &BoostGaugeHeader),
    Variable(152),
    BoostNeedleValue,
    {},
    {179, 9},
    BoostScale,
    6,
    6,
    {},
};

ElementHeader* BoostRoot = &BoostDialImage.header;

MouseRect BoostMouseRects[] = {
    MouseArea({0, 0, 0, 0}, 0),
    kMouseEndOfParent,
    kMouseEndOfList,
};

GaugeHeader BoostGaugeHeader = FrameGaugeHeader("Corvale Boost Gauge", &BoostRoot, 276);

struct Linkage Linkage = {MODULE_ID, ModuleInit, ModuleDeinit, {}, {&BoostGaugeHeader, nullptr}};

const GaugeFrame ThisGauge = {
    &BoostGaugeHeader,        &BoostRoot, BoostMouseRects, {&BoostFactorVariable, &BoostGateVariable, nullptr},
    VARIABLES_AFTER_ELEMENTS, nullptr,
};

// Host variable 152 in thousandths of an inch of mercury; variable 128 raises it by a fraction (value / 5460)
// while variable 136 stands at 3000 or more.
double GAUGE_CALL BoostNeedleValue(ModuleVariable* source) {
  const double raw = source->value;
  LookupVariable(&BoostFactorVariable);
  LookupVariable(&BoostGateVariable);
  double f = BoostFactorVariable.value / 5460.0;
  if (!(BoostGateVariable.value >= 3000.0)) f = 0.0;  // below the gate, or not a number
  const double p = raw / 1000.0;                      // inches of mercury
  double t = (1.0 + f) * p;
  t = t * 0.4913;  // pounds per square inch
  t = t - 14.7;    // above one standard atmosphere
  if (t > 25.0) return 25.0;
  if (!(t >= -6.0)) return -6.0;  // below the scale, or not a number
  return t;
}
