// Altimeter: three hands on one dial for hundreds, thousands and tens of thousands of feet, and a pressure
// setting card turning behind a curved window below the dial centre.
#include "frame/gauge_frame.h"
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
    {7, 1, 0},
    {3, 1, 0},
    {0, 0, 0},
};

ElementHeader* AltimeterCardList[] = {&PressureCard.header, nullptr};
ElementHeader* AltimeterTenThousandsList[] = {&TenThousandsHand.header, nullptr};
ElementHeader* AltimeterThousandsList[] = {&ThousandsHand.header, nullptr};
ElementHeader* AltimeterHundredsList[] = {&HundredsHand.header, nullptr};

StaticImageElement AltimeterDialImage = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = 200,
               .gauge = &AltimeterGaugeHeader,
               .next_elements = AltimeterCardList,
               .failures = AltimeterFailureList,
               .image_flags = IMAGE_TRANSPARENCY},
};

// The card (its mask is bitmap 603) turns about the dial centre, 57 pixels above the top of its window; only its
// angle moves, its x and y axes are unused.
SpriteElement PressureCard = {
    .header = {.kind = ELEMENT_SPRITE,
               .resource_id = 600,
               .position = kPressureCardWindowPosition,
               .offset = kAltimeterPivot,
               .gauge = &AltimeterGaugeHeader,
               .next_elements = AltimeterTenThousandsList,
               .image_flags = IMAGE_TRANSPARENCY},
    .angle_source = Variable(76),
    .angle_callback = PressureCardValue,
    .angle_scale = 1.0,
    .texture_scale = {1.25f, 1.25f},
    .aux_point = {256, 126},  // carried for the simulator; the drawing does not use it
};

// The hands have no table and no step limit: each value routine's result is the angle itself.
NeedleElement TenThousandsHand = {
    .header = {.kind = ELEMENT_NEEDLE,
               .resource_id = 300,
               .position = kAltimeterPivot,
               .offset = kTenThousandsHand.pivot,
               .gauge = &AltimeterGaugeHeader,
               .next_elements = AltimeterThousandsList,
               .failures = AltimeterFailureList,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
    .source = Variable(74),
    .value_callback = TenThousandsHandValue,
    .tip = kTenThousandsHand.Tip(),
};

NeedleElement ThousandsHand = {
    .header = {.kind = ELEMENT_NEEDLE,
               .resource_id = 400,
               .position = kAltimeterPivot,
               .offset = kThousandsHand.pivot,
               .gauge = &AltimeterGaugeHeader,
               .next_elements = AltimeterHundredsList,
               .failures = AltimeterFailureList,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
    .source = Variable(74),
    .value_callback = ThousandsHandValue,
    .tip = kThousandsHand.Tip(),
};

NeedleElement HundredsHand = {
    .header = {.kind = ELEMENT_NEEDLE,
               .resource_id = 500,
               .position = kAltimeterPivot,
               .offset = kHundredsHand.pivot,
               .gauge = &AltimeterGaugeHeader,
               .failures = AltimeterFailureList,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
    .source = Variable(74),
    .value_callback = HundredsHandValue,
    .tip = kHundredsHand.Tip(),
};

ElementHeader* AltimeterRoot = &AltimeterDialImage.header;

// The knob at the lower left raises the host's two setting events; the gauge itself changes nothing.
MouseRect AltimeterMouseRects[] = {
    MouseArea({0, 0, 0, 0}, 0),
    MouseArea({6, 243, 62, 62}, 41012),
    MouseChild({0, 0, 31, 62}, 2, 0x20200000, 0x1015C, nullptr),
    MouseChild({31, 0, 31, 62}, 1, 0x20200000, 0x1015B, nullptr),
    kMouseEndOfParent,
    kMouseEndOfParent,
    kMouseEndOfList,
};

GaugeHeader AltimeterGaugeHeader = FrameGaugeHeader("Druvenna Altimeter", &AltimeterRoot, 181);

struct Linkage Linkage = {
    .module_id = MODULE_ID,
    .ModuleInit = ModuleInit,
    .ModuleDeinit = ModuleDeinit,
    .gauges = {&AltimeterGaugeHeader, nullptr},
};

const GaugeFrame ThisGauge = {
    .header = &AltimeterGaugeHeader,
    .root = &AltimeterRoot,
    .mouse_list = AltimeterMouseRects,
    .variables = {nullptr},
    .variable_order = VARIABLES_AFTER_ELEMENTS,
};

// Hands: feet straight to a needle angle, 0 feet pointing up; never reduced, so the hands run on through turns.
double GAUGE_CALL TenThousandsHandValue(ModuleVariable* source) { return 0.0036 * source->value + 270.0; }

double GAUGE_CALL ThousandsHandValue(ModuleVariable* source) { return 0.036 * source->value + 270.0; }

double GAUGE_CALL HundredsHandValue(ModuleVariable* source) { return 0.36 * source->value + 270.0; }

// The card's scale runs clockwise 100 degrees to the inch from 28.1 at 3 o'clock; turning it counterclockwise by
// this angle brings the setting to the bottom of the dial, the middle of the window.
double GAUGE_CALL PressureCardValue(ModuleVariable* source) {
  return (Limit(source->value, 28.1, 31.5) - 28.1) * 100.0 - 90.0;
}
