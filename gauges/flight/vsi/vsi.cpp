// Vertical speed in feet per minute: zero at 9 o'clock, climb clockwise over the top and descent anticlockwise
// under the bottom, to 4000 either way.
#include <array>

#include "frame/gauge_frame.h"
#include "frame/host_numbers.h"
#include "gauges/flight/vsi/vsi_geometry.h"

extern GaugeHeader VerticalSpeedGaugeHeader;
extern NeedleElement VerticalSpeedNeedle;
double GAUGE_CALL VerticalSpeedNeedleValue(ModuleVariable* source);

FailureRecord VerticalSpeedFailureList[] = {
    {FAILURE_AIRSPEED_VSI, FAILURE_ACTION_FREEZE, 0},
    {FAILURE_STATIC_SYSTEM, FAILURE_ACTION_FREEZE, 0},
    {0, 0, 0},
};

// The table's points in vsi_geometry.h, where the painter reads them too; the module keeps its own writable copy,
// whose degrees the host fills.
std::array VerticalSpeedScale = kVerticalSpeedScale;

ElementHeader* VerticalSpeedNeedleList[] = {&VerticalSpeedNeedle.header, nullptr};

StaticImageElement VerticalSpeedDialImage = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = kVerticalSpeedFaceBitmap,
               .gauge = &VerticalSpeedGaugeHeader,
               .next_elements = VerticalSpeedNeedleList,
               .failures = VerticalSpeedFailureList,
               .image_flags = IMAGE_TRANSPARENCY},
};

NeedleElement VerticalSpeedNeedle = {
    .header = {.kind = ELEMENT_NEEDLE,
               .resource_id = kVerticalSpeedNeedleBitmap,
               .position = kVerticalSpeedPivot,
               .offset = kVerticalSpeedNeedle.pivot,
               .gauge = &VerticalSpeedGaugeHeader,
               .failures = VerticalSpeedFailureList,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
    .source = Variable(VAR_VERTICAL_SPEED),
    .value_callback = VerticalSpeedNeedleValue,
    .tip = kVerticalSpeedNeedle.Tip(),
    .nonlinearity = VerticalSpeedScale.data(),
    .nonlinearity_count = VerticalSpeedScale.size(),
    .max_step_degrees = 6,
};

ElementHeader* VerticalSpeedRoot = &VerticalSpeedDialImage.header;

std::array VerticalSpeedMouseRects = FrameMouseList(HELP_NONE);

// The header carries the Druvenna name while the module's file and version strings say Halvirk.
GaugeHeader VerticalSpeedGaugeHeader = FrameGaugeHeader("Druvenna VSI Gauge", &VerticalSpeedRoot, 181);

struct Linkage Linkage = FrameLinkage(&VerticalSpeedGaugeHeader);

const GaugeFrame ThisGauge = {
    .header = &VerticalSpeedGaugeHeader,
    .root = &VerticalSpeedRoot,
    .mouse_list = VerticalSpeedMouseRects.data(),
    .variables = {nullptr},
    .variable_order = VARIABLES_AFTER_ELEMENTS,
};

// Raw units to feet per minute, kept to the table's ends; NaN ends at descent 4000.
double GAUGE_CALL VerticalSpeedNeedleValue(ModuleVariable* source) {
  return Limit(source->value * kVerticalSpeedFeetPerMinutePerRaw, kVerticalSpeedScale.front().value,
               kVerticalSpeedScale.back().value);
}
