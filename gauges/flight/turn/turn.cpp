// Turn coordinator: side slip on the upper scale and turn on the lower one, two needles on one pivot, with a
// strip of the face and its hub drawn over both so that each pointer shows only beyond the strip.
#include <array>

#include "frame/gauge_frame.h"
#include "frame/host_numbers.h"
#include "gauges/flight/turn/turn_geometry.h"

extern GaugeHeader TurnCoordinatorGaugeHeader;
extern NeedleElement SideSlipNeedle;
extern NeedleElement TurnNeedle;
extern StaticImageElement TurnCoordinatorOverlayImage;
double GAUGE_CALL SideSlipNeedleValue(ModuleVariable* source);
double GAUGE_CALL TurnNeedleValue(ModuleVariable* source);

FailureRecord TurnCoordinatorFailureList[] = {
    {FAILURE_TURN_COORDINATOR, FAILURE_ACTION_FREEZE, 0},
    {FAILURE_ELECTRICAL, FAILURE_ACTION_READS_ZERO, 0},
    {0, 0, 0},
};

// The tables' points in turn_geometry.h, where the painter reads them too; the module keeps its own writable
// copies, whose degrees the host fills.
std::array SideSlipScale = kSideSlipScale;
std::array TurnScale = kTurnScale;

ElementHeader* SideSlipNeedleList[] = {&SideSlipNeedle.header, nullptr};
ElementHeader* TurnNeedleList[] = {&TurnNeedle.header, nullptr};
ElementHeader* TurnCoordinatorOverlayList[] = {&TurnCoordinatorOverlayImage.header, nullptr};

StaticImageElement TurnCoordinatorDialImage = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = kTurnCoordinatorFaceBitmap,
               .gauge = &TurnCoordinatorGaugeHeader,
               .next_elements = SideSlipNeedleList,
               .failures = TurnCoordinatorFailureList,
               .image_flags = IMAGE_TRANSPARENCY},
};

// No step limit on either needle: each goes straight to its new angle.
NeedleElement SideSlipNeedle = {
    .header = {.kind = ELEMENT_NEEDLE,
               .resource_id = kTurnCoordinatorNeedleBitmap,
               .position = kTurnCoordinatorPivot,
               .offset = kTurnCoordinatorNeedle.pivot,
               .gauge = &TurnCoordinatorGaugeHeader,
               .next_elements = TurnNeedleList,
               .failures = TurnCoordinatorFailureList,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
    .source = Variable(VAR_SIDE_SLIP),
    .value_callback = SideSlipNeedleValue,
    .tip = kTurnCoordinatorNeedle.Tip(),
    .nonlinearity = SideSlipScale.data(),
    .nonlinearity_count = SideSlipScale.size(),
};

// The same needle bitmap on the same pivot.
NeedleElement TurnNeedle = {
    .header = {.kind = ELEMENT_NEEDLE,
               .resource_id = kTurnCoordinatorNeedleBitmap,
               .position = kTurnCoordinatorPivot,
               .offset = kTurnCoordinatorNeedle.pivot,
               .gauge = &TurnCoordinatorGaugeHeader,
               .next_elements = TurnCoordinatorOverlayList,
               .failures = TurnCoordinatorFailureList,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
    .source = Variable(VAR_TURN_RATE),
    .value_callback = TurnNeedleValue,
    .tip = kTurnCoordinatorNeedle.Tip(),
    .nonlinearity = TurnScale.data(),
    .nonlinearity_count = TurnScale.size(),
};

// Drawn last, over both needles.
StaticImageElement TurnCoordinatorOverlayImage = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = kTurnCoordinatorOverlayBitmap,
               .position = kTurnCoordinatorOverlayPosition,
               .gauge = &TurnCoordinatorGaugeHeader,
               .image_flags = IMAGE_TRANSPARENCY},
};

ElementHeader* TurnCoordinatorRoot = &TurnCoordinatorDialImage.header;

std::array TurnCoordinatorMouseRects = FrameMouseList(HELP_NONE);

GaugeHeader TurnCoordinatorGaugeHeader = FrameGaugeHeader("Druvenna Turn Coordinator", &TurnCoordinatorRoot, 181);

struct Linkage Linkage = FrameLinkage(&TurnCoordinatorGaugeHeader);

const GaugeFrame ThisGauge = {
    .header = &TurnCoordinatorGaugeHeader,
    .root = &TurnCoordinatorRoot,
    .mouse_list = TurnCoordinatorMouseRects.data(),
    .variables = {nullptr},
    .variable_order = VARIABLES_AFTER_ELEMENTS,
};

// NaN ends at the left-hand end of the scale.
double GAUGE_CALL SideSlipNeedleValue(ModuleVariable* source) {
  return Limit(source->value * kSideSlipPerRaw, -kSideSlipScaleEnd, kSideSlipScaleEnd);
}

// NaN ends at the left-hand end of the scale.
double GAUGE_CALL TurnNeedleValue(ModuleVariable* source) {
  return Limit(source->value * kTurnRatePerRaw, -kTurnRateScaleEnd, kTurnRateScaleEnd);
}
