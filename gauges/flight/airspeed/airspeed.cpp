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
    {ELEMENT_STATIC_IMAGE, 200, {0, 0}, {0, 0}, {0, 0}, &AirspeedGaugeHeader, nullptr, AirspeedNeedleList,
     AirspeedFailureList, IMAGE_TRANSPARENCY, 0, 0},
    nullptr,
    {},
};

// No table: the value routine's result is the angle itself.
NeedleElement AirspeedNeedle = {
    {ELEMENT_NEEDLE, 300, {138, 138}, {0, 0}, {54, 9}, &AirspeedGaugeHeader, nullptr, nullptr, AirspeedFailureList,
     IMAGE_TRANSPARENCY | IMAGE_ERASE, 0, 0},
    {61, nullptr, 0, 0.0, 0.0},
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
    {MOUSE_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MOUSE_END_OF_LIST, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
};

GaugeHeader AirspeedGaugeHeader = {
    HEADER_VERSION, "Corvale Airspeed Gauge", &AirspeedRoot, Query, Install, Initialize, Update, Generate, Draw, Kill,
    0, 276, {},
};

struct Linkage Linkage = {MODULE_ID, ModuleInit, ModuleDeinit, {}, {&AirspeedGaugeHeader, nullptr}};

const GaugeFrame ThisGauge = {
    &AirspeedGaugeHeader, &AirspeedRoot, AirspeedMouseRects, {nullptr}, VARIABLES_AFTER_ELEMENTS, nullptr,
};

// Host variable 61, knots, straight to the needle's unreduced angle.
double GAUGE_CALL AirspeedNeedleValue(ModuleVariable* source) { return AirspeedAngle(source->value); }
