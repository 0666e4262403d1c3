// Fuel quantity: the sum of three tanks in gallons on a 0 to 110 scale across the upper half of the dial.
#include "frame/gauge_frame.h"

extern GaugeHeader FuelGaugeHeader;
extern NeedleElement FuelNeedle;
double GAUGE_CALL FuelNeedleValue(ModuleVariable* source);

ModuleVariable FuelQuantityA = {303, nullptr, 0, 0.0, 0.0};
ModuleVariable FuelQuantityB = {305, nullptr, 0, 0.0, 0.0};

FailureRecord FuelFailureList[] = {
    {1, 2, 0},
    {10, 1, 0},
    {0, 0, 0},
};

NonlinearityPoint FuelScale[] = {
    {{25, 120}, 0.0, 0, 0},
    {{138, 60}, 55.0, 0, 0},
    {{251, 121}, 110.0, 0, 0},
};

ElementHeader* FuelNeedleList[] = {&FuelNeedle.header, nullptr};

StaticImageElement FuelDialImage = {
    {ELEMENT_STATIC_IMAGE, 200, {9, 0}, {0, 0}, {0, 0}, &FuelGaugeHeader, nullptr, FuelNeedleList, FuelFailureList,
     IMAGE_TRANSPARENCY, 0, 0},
    nullptr,
    {},
};

NeedleElement FuelNeedle = {
    {ELEMENT_NEEDLE, 300, {138, 200}, {0, 0}, {10, 10}, &FuelGaugeHeader, nullptr, nullptr, FuelFailureList,
     IMAGE_TRANSPARENCY | IMAGE_ERASE, 0, 0},
    {304, nullptr, 0, 0.0, 0.0},
    FuelNeedleValue,
    {},
    {146, 10},
    FuelScale,
    3,
    6,
    {},
};

ElementHeader* FuelRoot = &FuelDialImage.header;

MouseRect FuelMouseRects[] = {
    {MOUSE_PARENT, {0, 0, 0, 0}, -1, 42500, 0, 0, nullptr, nullptr},
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MOUSE_END_OF_LIST, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
};

GaugeHeader FuelGaugeHeader = {
    HEADER_VERSION, "Fuel Indicator", &FuelRoot, Query, Install, Initialize, Update, Generate, Draw, Kill, 0, 276, {},
};

struct Linkage Linkage = {MODULE_ID, ModuleInit, ModuleInit, {}, {&FuelGaugeHeader, nullptr}};

const GaugeFrame ThisGauge = {
    &FuelGaugeHeader, &FuelRoot, FuelMouseRects, {&FuelQuantityA, &FuelQuantityB, nullptr}, VARIABLES_AFTER_ELEMENTS,
    nullptr,
};

double GAUGE_CALL FuelNeedleValue(ModuleVariable* source) {
  double q = source->value;
  LookupVariable(&FuelQuantityA);
  LookupVariable(&FuelQuantityB);
  double s = (q + FuelQuantityB.value) + FuelQuantityA.value;
  if (s > 110.0) return 110.0;
  if (!(s >= 0.0)) return 0.0;
  return s;
}
