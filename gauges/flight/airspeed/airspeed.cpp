// Airspeed: 40 to 420 knots in almost two turns of one needle, the outer ring on the first turn and the inner arc
// on the second.
#include "frame/gauge_frame.h"
#include "gauges/flight/airspeed/airspeed_scale.h"

extern GaugeHeader AirspeedGaugeHeader;
extern NeedleElement AirspeedNeedle;
double GAUGE_CALL AirspeedNeedleValue(ModuleVariable* source);

FailureRecord AirspeedFailureList[] = {
    {6, 1, 0},
    {3, 1, 0},
    {0, 0, 0},
};

ElementHeader* AirspeedNeedleList[] = {&AirspeedNeedle.header, nullptr};

StaticImageElement AirspeedDialImage = {
    ElementOf(ELEMENT_STATIC_IMAGE, 200, {0, 0}, {0, 0}, AirspeedNeedleList, AirspeedFailureList, IMAGE_TRANSPARENCY,
              &AirspeedGaugeHeader),
    nullptr,
    {},
};

// No table: the value routine's result is the angle itself.
NeedleElement AirspeedNeedle = {
    ElementOf(ELEMENT_NEEDLE, 300, {138, 138}, {54, 9}, nullptr, AirspeedFailureList, IMAGE_TRANSPARENCY | IMAGE_ERASE,
              &AirspeedGaugeHeader),
    Variable(61),
    AirspeedNeedleValue,
    {},
    {179, 9},
    nullptr,
    0,
    6,
    {},
};

ElementHeader* AirspeedRoot = &AirspeedDialImage.header;

MouseRect AirspeedMouseRects[] = {
    MouseArea({0, 0, 0, 0}, 0),
    kMouseEndOfParent,
    kMouseEndOfList,
};

GaugeHeader AirspeedGaugeHeader = FrameGaugeHeader("Corvale Airspeed Gauge", &AirspeedRoot, 276);

struct Linkage Linkage = {MODULE_ID, ModuleInit, ModuleDeinit, {}, {&AirspeedGaugeHeader, nullptr}};

const GaugeFrame ThisGauge = {
    &AirspeedGaugeHeader, &AirspeedRoot, AirspeedMouseRects, {nullptr}, VARIABLES_AFTER_ELEMENTS, nullptr,
};

// Host variable 61, knots, straight to the needle's unreduced angle.
double GAUGE_CALL AirspeedNeedleValue(ModuleVariable* source) { return AirspeedAngle(source->value); }
