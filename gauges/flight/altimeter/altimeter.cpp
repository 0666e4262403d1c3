// Altimeter: three hands on one dial for hundreds, thousands and tens of thousands of feet, and a pressure
// setting card turning behind a curved window below the dial centre.
#include <array>

#include "frame/gauge_frame.h"
#include "frame/host_numbers.h"
#include "gauges/flight/altimeter/altimeter_geometry.h"

extern GaugeHeader AltimeterGaugeHeader;
extern SpriteElement PressureCard;
extern NeedleElement TenThousandsHand;
extern NeedleElement ThousandsHand;
extern NeedleElement HundredsHand;
double GAUGE_CALL PressureCardValue(ModuleVariable* source);
double GAUGE_CALL TenThousandsHandValue(ModuleVariable* source);
double GAUGE_CALL ThousandsHandValue(ModuleVariable* source);
double GAUGE_CALL HundredsHandValue(ModuleVariable* source);

// Shared by the face and the three hands; the card has none.
FailureRecord AltimeterFailureList[] = {
    {FAILURE_ALTIMETER, FAILURE_ACTION_FREEZE, 0},
    {FAILURE_STATIC_SYSTEM, FAILURE_ACTION_FREEZE, 0},
    {0, 0, 0},
};

ElementHeader* AltimeterCardList[] = {&PressureCard.header, nullptr};
ElementHeader* AltimeterTenThousandsList[] = {&TenThousandsHand.header, nullptr};
ElementHeader* AltimeterThousandsList[] = {&ThousandsHand.header, nullptr};
ElementHeader* AltimeterHundredsList[] = {&HundredsHand.header, nullptr};

StaticImageElement AltimeterDialImage = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = kAltimeterFaceBitmap,
               .gauge = &AltimeterGaugeHeader,
               .next_elements = AltimeterCardList,
               .failures = AltimeterFailureList,
               .image_flags = IMAGE_TRANSPARENCY},
};

// The card (its mask is bitmap 603) turns about the dial centre, 57 pixels above the top of its window; only its
// angle moves, its x and y axes are unused.
SpriteElement PressureCard = {
    .header = {.kind = ELEMENT_SPRITE,
               .resource_id = kPressureCardBitmap,
               .position = kPressureCardWindowPosition,
               .offset = kAltimeterPivot,
               .gauge = &AltimeterGaugeHeader,
               .next_elements = AltimeterTenThousandsList,
               .image_flags = IMAGE_TRANSPARENCY},
    .angle_source = Variable(VAR_PRESSURE_SETTING),
    .angle_callback = PressureCardValue,
    .angle_scale = 1.0,
    .texture_scale = {1.25f, 1.25f},
    .aux_point = {256, 126},  // carried for the simulator; the drawing does not use it
};

// The hands have no table and no step limit: each value routine's result is the angle itself.
NeedleElement TenThousandsHand = {
    .header = {.kind = ELEMENT_NEEDLE,
               .resource_id = kTenThousandsHandBitmap,
               .position = kAltimeterPivot,
               .offset = kTenThousandsHand.pivot,
               .gauge = &AltimeterGaugeHeader,
               .next_elements = AltimeterThousandsList,
               .failures = AltimeterFailureList,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
    .source = Variable(VAR_ALTITUDE),
    .value_callback = TenThousandsHandValue,
    .tip = kTenThousandsHand.Tip(),
};

NeedleElement ThousandsHand = {
    .header = {.kind = ELEMENT_NEEDLE,
               .resource_id = kThousandsHandBitmap,
               .position = kAltimeterPivot,
               .offset = kThousandsHand.pivot,
               .gauge = &AltimeterGaugeHeader,
               .next_elements = AltimeterHundredsList,
               .failures = AltimeterFailureList,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
    .source = Variable(VAR_ALTITUDE),
    .value_callback = ThousandsHandValue,
    .tip = kThousandsHand.Tip(),
};

NeedleElement HundredsHand = {
    .header = {.kind = ELEMENT_NEEDLE,
               .resource_id = kHundredsHandBitmap,
               .position = kAltimeterPivot,
               .offset = kHundredsHand.pivot,
               .gauge = &AltimeterGaugeHeader,
               .failures = AltimeterFailureList,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
    .source = Variable(VAR_ALTITUDE),
    .value_callback = HundredsHandValue,
    .tip = kHundredsHand.Tip(),
};

ElementHeader* AltimeterRoot = &AltimeterDialImage.header;

// The knob at the lower left raises the host's two setting events; the gauge itself changes nothing.
constexpr MouseRect kAltimeterKnob[] = {
    MouseArea({6, 243, 62, 62}, HELP_ALTIMETER_KNOB),
    MouseChild({0, 0, 31, 62}, 2, MOUSE_LEFT_SINGLE | MOUSE_EVENT_AREA, EVENT_PRESSURE_SETTING_DOWN, nullptr),
    MouseChild({31, 0, 31, 62}, 1, MOUSE_LEFT_SINGLE | MOUSE_EVENT_AREA, EVENT_PRESSURE_SETTING_UP, nullptr),
    kMouseEndOfParent,
};
std::array AltimeterMouseRects = FrameMouseList(HELP_NONE, kAltimeterKnob);

GaugeHeader AltimeterGaugeHeader = FrameGaugeHeader("Druvenna Altimeter", &AltimeterRoot, 181);

struct Linkage Linkage = FrameLinkage(&AltimeterGaugeHeader);

const GaugeFrame ThisGauge = {
    .header = &AltimeterGaugeHeader,
    .root = &AltimeterRoot,
    .mouse_list = AltimeterMouseRects.data(),
    .variables = {nullptr},
    .variable_order = VARIABLES_AFTER_ELEMENTS,
};

// The hands and the card follow their laws in altimeter_geometry.h, which the painter draws the marks by.
double GAUGE_CALL TenThousandsHandValue(ModuleVariable* source) {
  return HandAngle(kTenThousandsHandDegreesPerFoot, source->value);
}

double GAUGE_CALL ThousandsHandValue(ModuleVariable* source) {
  return HandAngle(kThousandsHandDegreesPerFoot, source->value);
}

double GAUGE_CALL HundredsHandValue(ModuleVariable* source) {
  return HandAngle(kHundredsHandDegreesPerFoot, source->value);
}

double GAUGE_CALL PressureCardValue(ModuleVariable* source) {
  return PressureCardMarkDegrees(Limit(source->value, kPressureCardLowest, kPressureCardHighest)) -
         kPressureCardWindowDegrees;
}
