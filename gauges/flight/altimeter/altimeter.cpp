// Altimeter: three hands on one dial for hundreds, thousands and tens of thousands of feet, and a pressure
// setting card turning behind a curved window below the dial centre.
#include "frame/gauge_frame.h"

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
    {ELEMENT_STATIC_IMAGE,
     200,
     {0, 0},
     {0, 0},
     {0, 0},
     &AltimeterGaugeHeader,
     nullptr,
     AltimeterCardList,
     AltimeterFailureList,
     IMAGE_TRANSPARENCY,
     0,
     0},
    nullptr,
    {},
};

// The card turns about the dial centre, 57 pixels above the top of its window; only its angle moves.
SpriteElement PressureCard = {
    {ELEMENT_SPRITE,
     600,
     {100, 210},
     {0, 0},
     {154, 153},
     &AltimeterGaugeHeader,
     nullptr,
     AltimeterTenThousandsList,
     nullptr,
     IMAGE_TRANSPARENCY,
     0,
     0},
    {0, nullptr, 0, 0.0, 0.0},
    nullptr,
    0.0,
    {0, nullptr, 0, 0.0, 0.0},
    nullptr,
    0.0,
    {76, nullptr, 0, 0.0, 0.0},
    PressureCardValue,
    1.0,
    {1.25f, 1.25f},
    {256, 126},
    {},
};

NeedleElement TenThousandsHand = {
    {ELEMENT_NEEDLE,
     300,
     {154, 153},
     {0, 0},
     {7, 7},
     &AltimeterGaugeHeader,
     nullptr,
     AltimeterThousandsList,
     AltimeterFailureList,
     IMAGE_TRANSPARENCY | IMAGE_ERASE,
     0,
     0},
    {74, nullptr, 0, 0.0, 0.0},
    TenThousandsHandValue,
    {},
    {60, 7},
    nullptr,
    0,
    0,
    {},
};

NeedleElement ThousandsHand = {
    {ELEMENT_NEEDLE,
     400,
     {154, 153},
     {0, 0},
     {7, 7},
     &AltimeterGaugeHeader,
     nullptr,
     AltimeterHundredsList,
     AltimeterFailureList,
     IMAGE_TRANSPARENCY | IMAGE_ERASE,
     0,
     0},
    {74, nullptr, 0, 0.0, 0.0},
    ThousandsHandValue,
    {},
    {90, 7},
    nullptr,
    0,
    0,
    {},
};

NeedleElement HundredsHand = {
    {ELEMENT_NEEDLE,
     500,
     {154, 153},
     {0, 0},
     {7, 7},
     &AltimeterGaugeHeader,
     nullptr,
     nullptr,
     AltimeterFailureList,
     IMAGE_TRANSPARENCY | IMAGE_ERASE,
     0,
     0},
    {74, nullptr, 0, 0.0, 0.0},
    HundredsHandValue,
    {},
    {128, 7},
    nullptr,
    0,
    0,
    {},
};

ElementHeader* AltimeterRoot = &AltimeterDialImage.header;

// The knob at the lower left raises the host's two setting events; the gauge itself changes nothing.
MouseRect AltimeterMouseRects[] = {
    {MOUSE_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MOUSE_PARENT, {6, 243, 62, 62}, -1, 41012, 0, 0, nullptr, nullptr},
    {MOUSE_CHILD, {0, 0, 31, 62}, 2, 0, 0x20200000, 0x1015C, nullptr, nullptr},
    {MOUSE_CHILD, {31, 0, 31, 62}, 1, 0, 0x20200000, 0x1015B, nullptr, nullptr},
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
    {MOUSE_END_OF_LIST, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
};

GaugeHeader AltimeterGaugeHeader = {
    HEADER_VERSION,
    "Druvenna Altimeter",
    &AltimeterRoot,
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

struct Linkage Linkage = {MODULE_ID, ModuleInit, ModuleDeinit, {}, {&AltimeterGaugeHeader, nullptr}};

const GaugeFrame ThisGauge = {
    &AltimeterGaugeHeader, &AltimeterRoot, AltimeterMouseRects, {nullptr}, VARIABLES_AFTER_ELEMENTS, nullptr,
};

// Hands: feet straight to a needle angle, 0 feet pointing up; never reduced, so the hands run on through turns.
double GAUGE_CALL TenThousandsHandValue(ModuleVariable* source) { return 0.0036 * source->value + 270.0; }

double GAUGE_CALL ThousandsHandValue(ModuleVariable* source) { return 0.036 * source->value + 270.0; }

double GAUGE_CALL HundredsHandValue(ModuleVariable* source) { return 0.36 * source->value + 270.0; }

// The card's scale runs clockwise 100 degrees to the inch from 28.1 at 3 o'clock; turning it counterclockwise by
// this angle brings the setting to the bottom of the dial, the middle of the window.
double GAUGE_CALL PressureCardValue(ModuleVariable* source) {
  double v = source->value;
  if (v > 31.5) {
    v = 31.5;
  } else if (!(v >= 28.1)) {
    v = 28.1;
  }
  return (v - 28.1) * 100.0 - 90.0;
}
