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
    ElementOf(ELEMENT_STATIC_IMAGE, 200, {0, 0}, {0, 0}, AltimeterCardList, AltimeterFailureList, IMAGE_TRANSPARENCY,
              &AltimeterGaugeHeader),
    nullptr,
    {},
};

// The card turns about the dial centre, 57 pixels above the top of its window; only its angle moves.
SpriteElement PressureCard = {
    ElementOf(ELEMENT_SPRITE, 600, {100, 210}, {154, 153}, AltimeterTenThousandsList, nullptr, IMAGE_TRANSPARENCY,
              &AltimeterGaugeHeader),
    Variable(0),
    nullptr,
    0.0,
    Variable(0),
    nullptr,
    0.0,
    Variable(76),
    PressureCardValue,
    1.0,
    {1.25f, 1.25f},
    {256, 126},
    {},
};

NeedleElement TenThousandsHand = {
    ElementOf(ELEMENT_NEEDLE, 300, {154, 153}, {7, 7}, AltimeterThousandsList, AltimeterFailureList,
              IMAGE_TRANSPARENCY | IMAGE_ERASE, &AltimeterGaugeHeader),
    Variable(74),
    TenThousandsHandValue,
    {},
    {60, 7},
    nullptr,
    0,
    0,
    {},
};

NeedleElement ThousandsHand = {
    ElementOf(ELEMENT_NEEDLE, 400, {154, 153}, {7, 7}, AltimeterHundredsList, AltimeterFailureList,
              IMAGE_TRANSPARENCY | IMAGE_ERASE, &AltimeterGaugeHeader),
    Variable(74),
    ThousandsHandValue,
    {},
    {90, 7},
    nullptr,
    0,
    0,
    {},
};

NeedleElement HundredsHand = {
    ElementOf(ELEMENT_NEEDLE, 500, {154, 153}, {7, 7}, nullptr, AltimeterFailureList, IMAGE_TRANSPARENCY | IMAGE_ERASE,
              &AltimeterGaugeHeader),
    Variable(74),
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
    MouseArea({0, 0, 0, 0}, 0),
    MouseArea({6, 243, 62, 62}, 41012),
    MouseChild({0, 0, 31, 62}, 2, 0x20200000, 0x1015C, nullptr),
    MouseChild({31, 0, 31, 62}, 1, 0x20200000, 0x1015B, nullptr),
    kMouseEndOfParent,
    kMouseEndOfParent,
    kMouseEndOfList,
};

GaugeHeader AltimeterGaugeHeader = FrameGaugeHeader("Druvenna Altimeter", &AltimeterRoot, 181);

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
