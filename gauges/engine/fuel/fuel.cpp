// Fuel quantity: the sum of three tanks in gallons on a 0 to 110 scale across the upper half of the dial.
#include "frame/gauge_frame.h"

extern GaugeHeader FuelGaugeHeader;
extern NeedleElement FuelNeedle;
double GAUGE_CALL FuelNeedleValue(ModuleVariable* source);

ModuleVariable FuelQuantityA = Variable(303);
ModuleVariable FuelQuantityB = Variable(305);

FailureRecord FuelFailureList[] = {
    {1, 2, 0},
    {10, 1, 0},
    {0, 0, 0},
};

NonlinearityPoint FuelScale[] = {
    ScalePoint({25, 120}, 0.0),
    ScalePoint({138, 60}, 55.0),
    ScalePoint({251, 121}, 110.0),
};

ElementHeader* FuelNeedleList[] = {&FuelNeedle.header, nullptr};

StaticImageElement FuelDialImage = {
    ElementOf(ELEMENT_STATIC_IMAGE, 200, {9, 0}, {0, 0}, FuelNeedleList, FuelFailureList, IMAGE_TRANSPARENCY,
              &FuelGaugeHeader),
    nullptr,
    {},
};

NeedleElement FuelNeedle = {
    ElementOf(ELEMENT_NEEDLE, 300, {138, 200}, {10, 10}, nullptr, FuelFailureList, IMAGE_TRANSPARENCY | IMAGE_ERASE,
              &FuelGaugeHeader),
    Variable(304),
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
    MouseArea({0, 0, 0, 0}, 42500),
    kMouseEndOfParent,
    kMouseEndOfList,
};

GaugeHeader FuelGaugeHeader = FrameGaugeHeader("Fuel Indicator", &FuelRoot, 276);

struct Linkage Linkage = {MODULE_ID, ModuleInit, ModuleInit, {}, {&FuelGaugeHeader, nullptr}};

const GaugeFrame ThisGauge = {
    &FuelGaugeHeader,         &FuelRoot, FuelMouseRects, {&FuelQuantityA, &FuelQuantityB, nullptr},
    VARIABLES_AFTER_ELEMENTS, nullptr,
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
