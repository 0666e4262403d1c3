// Turn coordinator: side slip on the upper scale and turn on the lower one, two needles on one pivot, with a
// strip of the face and its hub drawn over both so that each pointer shows only beyond the strip.
#include "frame/gauge_frame.h"

extern GaugeHeader TurnCoordinatorGaugeHeader;
extern NeedleElement SideSlipNeedle;
extern NeedleElement TurnNeedle;
extern StaticImageElement TurnCoordinatorOverlayImage;
double GAUGE_CALL SideSlipNeedleValue(ModuleVariable* source);
double GAUGE_CALL TurnNeedleValue(ModuleVariable* source);

FailureRecord TurnCoordinatorFailureList[] = {
    {18, 1, 0},
    {1, 2, 0},
    {0, 0, 0},
};

// The outer ends of the upper scale's marks, left to right.
NonlinearityPoint SideSlipScale[] = {
    {{69, 76}, -20.0, 0, 0}, {{87, 61}, -15.0, 0, 0}, {{105, 50}, -10.0, 0, 0},
    {{126, 43}, -5.0, 0, 0}, {{150, 40}, 0.0, 0, 0},  {{172, 43}, 5.0, 0, 0},
    {{195, 50}, 10.0, 0, 0}, {{215, 61}, 15.0, 0, 0}, {{232, 76}, 20.0, 0, 0},
};

// The outer ends of the lower scale's marks, right to left: the needle hangs below the pivot, so a positive turn
// ("R") turns it anticlockwise.
NonlinearityPoint TurnScale[] = {
    {{237, 225}, 4.0, 0, 0},  {{220, 240}, 3.0, 0, 0}, {{200, 253}, 2.0, 0, 0},
    {{177, 261}, 1.0, 0, 0},  {{153, 264}, 0.0, 0, 0}, {{128, 262}, -1.0, 0, 0},
    {{105, 254}, -2.0, 0, 0}, {{85, 243}, -3.0, 0, 0}, {{65, 226}, -4.0, 0, 0},
};

ElementHeader* SideSlipNeedleList[] = {&SideSlipNeedle.header, nullptr};
ElementHeader* TurnNeedleList[] = {&TurnNeedle.header, nullptr};
ElementHeader* TurnCoordinatorOverlayList[] = {&TurnCoordinatorOverlayImage.header, nullptr};

StaticImageElement TurnCoordinatorDialImage = {
    {ELEMENT_STATIC_IMAGE,
     200,
     {0, 0},
     {0, 0},
     {0, 0},
     &TurnCoordinatorGaugeHeader,
     nullptr,
     SideSlipNeedleList,
     TurnCoordinatorFailureList,
     IMAGE_TRANSPARENCY,
     0,
     0},
    nullptr,
    {},
};

NeedleElement SideSlipNeedle = {
    {ELEMENT_NEEDLE,
     300,
     {151, 153},
     {0, 0},
     {9, 9},
     &TurnCoordinatorGaugeHeader,
     nullptr,
     TurnNeedleList,
     TurnCoordinatorFailureList,
     IMAGE_TRANSPARENCY | IMAGE_ERASE,
     0,
     0},
    {69, nullptr, 0, 0.0, 0.0},
    SideSlipNeedleValue,
    {},
    {111, 9},
    SideSlipScale,
    9,
    0,
    {},
};

// The same needle bitmap on the same pivot.
NeedleElement TurnNeedle = {
    {ELEMENT_NEEDLE,
     300,
     {151, 153},
     {0, 0},
     {9, 9},
     &TurnCoordinatorGaugeHeader,
     nullptr,
     TurnCoordinatorOverlayList,
     TurnCoordinatorFailureList,
     IMAGE_TRANSPARENCY | IMAGE_ERASE,
     0,
     0},
    {70, nullptr, 0, 0.0, 0.0},
    TurnNeedleValue,
    {},
    {111, 9},
    TurnScale,
    9,
    0,
    {},
};

// Drawn last, over both needles.
StaticImageElement TurnCoordinatorOverlayImage = {
    {ELEMENT_STATIC_IMAGE,
     400,
     {0, 110},
     {0, 0},
     {0, 0},
     &TurnCoordinatorGaugeHeader,
     nullptr,
     nullptr,
     nullptr,
     IMAGE_TRANSPARENCY,
     0,
     0},
    nullptr,
    {},
};

ElementHeader* TurnCoordinatorRoot = &TurnCoordinatorDialImage.header;

MouseRect TurnCoordinatorMouseRects[] = {
    {MOUSE_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MOUSE_END_OF_LIST, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
};

GaugeHeader TurnCoordinatorGaugeHeader = {
    HEADER_VERSION,
    "Druvenna Turn Coordinator",
    &TurnCoordinatorRoot,
    Query,
    Install,
    Initialize,
    Update,
    Generate,
    Draw,
    Kill,
    0,
    181,
    {},
};

struct Linkage Linkage = {MODULE_ID, ModuleInit, ModuleDeinit, {}, {&TurnCoordinatorGaugeHeader, nullptr}};

const GaugeFrame ThisGauge = {
    &TurnCoordinatorGaugeHeader, &TurnCoordinatorRoot,
    TurnCoordinatorMouseRects,   {nullptr},
    VARIABLES_AFTER_ELEMENTS,    nullptr,
};

// One scale unit is 6.35 raw units; NaN ends at the left-hand end.
double GAUGE_CALL SideSlipNeedleValue(ModuleVariable* source) {
  double s = source->value * 0.1575;
  if (s > 20.0) return 20.0;
  if (!(s >= -20.0)) return -20.0;
  return s;
}

// One scale unit is 273 raw units; NaN ends at the left-hand end.
double GAUGE_CALL TurnNeedleValue(ModuleVariable* source) {
  double s = source->value * 0.003663;
  if (s > 4.0) return 4.0;
  if (!(s >= -4.0)) return -4.0;
  return s;
}
