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
    ScalePoint({69, 76}, -20.0), ScalePoint({87, 61}, -15.0), ScalePoint({105, 50}, -10.0),
    ScalePoint({126, 43}, -5.0), ScalePoint({150, 40}, 0.0),  ScalePoint({172, 43}, 5.0),
    ScalePoint({195, 50}, 10.0), ScalePoint({215, 61}, 15.0), ScalePoint({232, 76}, 20.0),
};

// The outer ends of the lower scale's marks, right to left: the needle hangs below the pivot, so a positive turn
// ("R") turns it anticlockwise.
NonlinearityPoint TurnScale[] = {
    ScalePoint({237, 225}, 4.0),  ScalePoint({220, 240}, 3.0), ScalePoint({200, 253}, 2.0),
    ScalePoint({177, 261}, 1.0),  ScalePoint({153, 264}, 0.0), ScalePoint({128, 262}, -1.0),
    ScalePoint({105, 254}, -2.0), ScalePoint({85, 243}, -3.0), ScalePoint({65, 226}, -4.0),
};

ElementHeader* SideSlipNeedleList[] = {&SideSlipNeedle.header, nullptr};
ElementHeader* TurnNeedleList[] = {&TurnNeedle.header, nullptr};
ElementHeader* TurnCoordinatorOverlayList[] = {&TurnCoordinatorOverlayImage.header, nullptr};

StaticImageElement TurnCoordinatorDialImage = {
    ElementOf(ELEMENT_STATIC_IMAGE, 200, {0, 0}, {0, 0}, SideSlipNeedleList, TurnCoordinatorFailureList,
              IMAGE_TRANSPARENCY, &TurnCoordinatorGaugeHeader),
    nullptr,
    {},
};

NeedleElement SideSlipNeedle = {
    ElementOf(ELEMENT_NEEDLE, 300, {151, 153}, {9, 9}, TurnNeedleList, TurnCoordinatorFailureList,
              IMAGE_TRANSPARENCY | IMAGE_ERASE, &TurnCoordinatorGaugeHeader),
    Variable(69),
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
    ElementOf(ELEMENT_NEEDLE, 300, {151, 153}, {9, 9}, TurnCoordinatorOverlayList, TurnCoordinatorFailureList,
              IMAGE_TRANSPARENCY | IMAGE_ERASE, &TurnCoordinatorGaugeHeader),
    Variable(70),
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
    ElementOf(ELEMENT_STATIC_IMAGE, 400, {0, 110}, {0, 0}, nullptr, nullptr, IMAGE_TRANSPARENCY,
              &TurnCoordinatorGaugeHeader),
    nullptr,
    {},
};

ElementHeader* TurnCoordinatorRoot = &TurnCoordinatorDialImage.header;

MouseRect TurnCoordinatorMouseRects[] = {
    MouseArea({0, 0, 0, 0}, 0),
    kMouseEndOfParent,
    kMouseEndOfList,
};

GaugeHeader TurnCoordinatorGaugeHeader = FrameGaugeHeader("Druvenna Turn Coordinator", &TurnCoordinatorRoot, 181);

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
