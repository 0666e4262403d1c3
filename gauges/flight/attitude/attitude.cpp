// Attitude indicator: a horizon bar and a bank ring turning together about the dial centre, the bar also moving
// across itself with pitch, under a fixed aircraft symbol and bank pointer. A knob trims the pitch reading.
#include "frame/gauge_frame.h"

extern GaugeHeader AttitudeGaugeHeader;
extern SpriteElement HorizonBar;
extern SpriteElement BankRing;
double GAUGE_CALL PitchBarValue(ModuleVariable* source);
int32_t GAUGE_CALL PitchOffsetDown(uint32_t, uint32_t);
int32_t GAUGE_CALL PitchOffsetUp(uint32_t, uint32_t);

// The pilot's pitch trim in whole degrees, -10 to 10: zero at load, kept while the module stays loaded.
double PitchOffset;

FailureRecord AttitudeFailureList[] = {
    {8, 0, 0},
    {0, 0, 0},
};

ElementHeader* AttitudeBarList[] = {&HorizonBar.header, nullptr};
ElementHeader* AttitudeRingList[] = {&BankRing.header, nullptr};

StaticImageElement AttitudeDialImage = {
    ElementOf(ELEMENT_STATIC_IMAGE, 200, {0, 0}, {0, 0}, AttitudeBarList, AttitudeFailureList, IMAGE_TRANSPARENCY,
              &AttitudeGaugeHeader),
    nullptr,
    {},
};

// Pitch moves the bar along its own y axis, bank turns it; the host negates the bank so that the bar turns
// clockwise for a positive value.
SpriteElement HorizonBar = {
    ElementOf(ELEMENT_SPRITE, 300, {54, 54}, {157, 157}, AttitudeRingList, AttitudeFailureList, IMAGE_TRANSPARENCY,
              &AttitudeGaugeHeader),
    Variable(0),
    nullptr,
    0.0,
    Variable(78),
    PitchBarValue,
    1.2,
    Variable(80),
    nullptr,
    -1.0,
    {0.5f, 0.25f},
    {76, 76},
    {},
};

// The ring turns with the bar; its mask carries the fixed aircraft symbol and bank pointer.
SpriteElement BankRing = {
    ElementOf(ELEMENT_SPRITE, 400, {29, 29}, {157, 157}, nullptr, AttitudeFailureList, IMAGE_TRANSPARENCY,
              &AttitudeGaugeHeader),
    Variable(0),
    nullptr,
    0.0,
    Variable(0),
    nullptr,
    0.0,
    Variable(80),
    nullptr,
    -1.0,
    {1.0f, 1.0f},
    {48, 48},
    {},
};

ElementHeader* AttitudeRoot = &AttitudeDialImage.header;

// The knob at the lower right: its left half lowers the pitch trim, its right half raises it.
MouseRect AttitudeMouseRects[] = {
    MouseArea({0, 0, 0, 0}, 42245),
    MouseArea({249, 249, 64, 64}, 0),
    MouseChild({0, 0, 32, 64}, 2, 0x20000000, 0, PitchOffsetDown),
    MouseChild({32, 0, 32, 64}, 1, 0x20000000, 0, PitchOffsetUp),
    kMouseEndOfParent,
    kMouseEndOfParent,
    kMouseEndOfList,
};

GaugeHeader AttitudeGaugeHeader = FrameGaugeHeader("Corvale Attitude Indicator", &AttitudeRoot, 314);

struct Linkage Linkage = {MODULE_ID, ModuleInit, ModuleDeinit, {}, {&AttitudeGaugeHeader, nullptr}};

const GaugeFrame ThisGauge = {
    &AttitudeGaugeHeader, &AttitudeRoot, AttitudeMouseRects, {nullptr}, VARIABLES_AFTER_ELEMENTS, nullptr,
};

// Host variable 78, pitch in degrees, corrected by the trim and held within +-89.
double GAUGE_CALL PitchBarValue(ModuleVariable* source) {
  double t = source->value + PitchOffset;
  if (t > 89.0) return 89.0;
  if (!(t >= -89.0)) return -89.0;
  return t;
}

int32_t GAUGE_CALL PitchOffsetUp(uint32_t, uint32_t) {
  PitchOffset = PitchOffset + 1.0;
  if (PitchOffset > 10.0) PitchOffset = 10.0;
  return 0;
}

int32_t GAUGE_CALL PitchOffsetDown(uint32_t, uint32_t) {
  PitchOffset = PitchOffset - 1.0;
  if (PitchOffset < -10.0) PitchOffset = -10.0;
  return 0;
}
