// Airspeed: 40 to 420 knots in almost two turns of one needle, the outer ring on the first turn and the inner arc
// on the second.
#include <array>

#include "frame/gauge_frame.h"
#include "frame/host_numbers.h"
#include "gauges/flight/airspeed/airspeed_geometry.h"

extern GaugeHeader AirspeedGaugeHeader;
extern NeedleElement AirspeedNeedle;
double GAUGE_CALL AirspeedNeedleValue(ModuleVariable* source);

FailureRecord AirspeedFailureList[] = {
    {FAILURE_AIRSPEED_VSI, FAILURE_ACTION_FREEZE, 0},
    {FAILURE_STATIC_SYSTEM, FAILURE_ACTION_FREEZE, 0},
    {0, 0, 0},
};

ElementHeader* AirspeedNeedleList[] = {&AirspeedNeedle.header, nullptr};

StaticImageElement AirspeedDialImage = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = kAirspeedFaceBitmap,
               .gauge = &AirspeedGaugeHeader,
               .next_elements = AirspeedNeedleList,
               .failures = AirspeedFailureList,
               .image_flags = IMAGE_TRANSPARENCY},
};

// No table: the value routine's result is the angle itself.
NeedleElement AirspeedNeedle = {
    .header = {.kind = ELEMENT_NEEDLE,
               .resource_id = kAirspeedNeedleBitmap,
               .position = kAirspeedPivot,
               .offset = kAirspeedNeedle.pivot,
               .gauge = &AirspeedGaugeHeader,
               .failures = AirspeedFailureList,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
    .source = Variable(VAR_AIRSPEED),
    .value_callback = AirspeedNeedleValue,
    .tip = kAirspeedNeedle.Tip(),
    .max_step_degrees = 6,
};

ElementHeader* AirspeedRoot = &AirspeedDialImage.header;

std::array AirspeedMouseRects = FrameMouseList(HELP_NONE);

GaugeHeader AirspeedGaugeHeader = FrameGaugeHeader("Corvale Airspeed Gauge", &AirspeedRoot, 276);

struct Linkage Linkage = FrameLinkage(&AirspeedGaugeHeader);

const GaugeFrame ThisGauge = {
    .header = &AirspeedGaugeHeader,
    .root = &AirspeedRoot,
    .mouse_list = AirspeedMouseRects.data(),
    .variables = {nullptr},
    .variable_order = VARIABLES_AFTER_ELEMENTS,
};

// Airspeed in knots, straight to the needle's unreduced angle.
double GAUGE_CALL AirspeedNeedleValue(ModuleVariable* source) {
  return AirspeedAngle(Limit(source->value, kAirspeedLowest, kAirspeedHighest));
}
