// Attitude indicator: a horizon bar and a bank ring turning together about the dial centre, the bar also moving
// across itself with pitch, under a fixed aircraft symbol and bank pointer. A knob trims the pitch reading.
#include <array>

#include "frame/gauge_frame.h"
#include "frame/host_numbers.h"
#include "gauges/flight/attitude/attitude_geometry.h"

extern GaugeHeader AttitudeGaugeHeader;
extern SpriteElement HorizonBar;
extern SpriteElement BankRing;
double GAUGE_CALL PitchBarValue(ModuleVariable* source);
int32_t GAUGE_CALL PitchOffsetDown(uint32_t, uint32_t);
int32_t GAUGE_CALL PitchOffsetUp(uint32_t, uint32_t);

// The pilot's pitch trim in whole degrees, -10 to 10: zero at load, kept while the module stays loaded.
double PitchOffset;

FailureRecord AttitudeFailureList[] = {
    {FAILURE_ATTITUDE, FAILURE_ACTION_NONE, 0},
    {0, 0, 0},
};

ElementHeader* AttitudeBarList[] = {&HorizonBar.header, nullptr};
ElementHeader* AttitudeRingList[] = {&BankRing.header, nullptr};

StaticImageElement AttitudeDialImage = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = kAttitudeFaceBitmap,
               .gauge = &AttitudeGaugeHeader,
               .next_elements = AttitudeBarList,
               .failures = AttitudeFailureList,
               .image_flags = IMAGE_TRANSPARENCY},
};

// Pitch moves the bar along its own y axis, bank turns it: the angle scale negates the bank so that the bar turns
// clockwise for a positive value. The x axis is unused. The texture is drawn stretched to 512 by 1024.
SpriteElement HorizonBar = {
    .header = {.kind = ELEMENT_SPRITE,
               .resource_id = kHorizonBarBitmap,
               .position = kHorizonBarWindowPosition,
               .offset = kAttitudeDialCentre,
               .gauge = &AttitudeGaugeHeader,
               .next_elements = AttitudeRingList,
               .failures = AttitudeFailureList,
               .image_flags = IMAGE_TRANSPARENCY},
    .y_source = Variable(VAR_PITCH),
    .y_callback = PitchBarValue,
    .y_scale = 1.2,
    .angle_source = Variable(VAR_BANK),
    .angle_scale = -1.0,
    .texture_scale = {0.5f, 0.25f},
    .aux_point = {76, 76},  // carried for the simulator; the drawing does not use it
};

// The ring turns with the bar, drawn pixel for pixel; its mask carries the fixed aircraft symbol and bank pointer.
// The x and y axes are unused.
SpriteElement BankRing = {
    .header = {.kind = ELEMENT_SPRITE,
               .resource_id = kBankRingBitmap,
               .position = kBankRingWindowPosition,
               .offset = kAttitudeDialCentre,
               .gauge = &AttitudeGaugeHeader,
               .failures = AttitudeFailureList,
               .image_flags = IMAGE_TRANSPARENCY},
    .angle_source = Variable(VAR_BANK),
    .angle_scale = -1.0,
    .texture_scale = {1.0f, 1.0f},
    .aux_point = {48, 48},  // carried for the simulator; the drawing does not use it
};

ElementHeader* AttitudeRoot = &AttitudeDialImage.header;

// The knob at the lower right: its left half lowers the pitch trim, its right half raises it.
constexpr MouseRect kAttitudeKnob[] = {
    MouseArea({249, 249, 64, 64}, HELP_NONE),
    MouseChild({0, 0, 32, 64}, 2, MOUSE_LEFT_SINGLE, 0, PitchOffsetDown),
    MouseChild({32, 0, 32, 64}, 1, MOUSE_LEFT_SINGLE, 0, PitchOffsetUp),
    kMouseEndOfParent,
};
std::array AttitudeMouseRects = FrameMouseList(HELP_ATTITUDE_INDICATOR, kAttitudeKnob);

GaugeHeader AttitudeGaugeHeader = FrameGaugeHeader("Corvale Attitude Indicator", &AttitudeRoot, 314);

struct Linkage Linkage = FrameLinkage(&AttitudeGaugeHeader);

const GaugeFrame ThisGauge = {
    .header = &AttitudeGaugeHeader,
    .root = &AttitudeRoot,
    .mouse_list = AttitudeMouseRects.data(),
    .variables = {nullptr},
    .variable_order = VARIABLES_AFTER_ELEMENTS,
};

// Host variable 78, pitch in degrees, corrected by the trim and held within +-89.
double GAUGE_CALL PitchBarValue(ModuleVariable* source) { return Limit(source->value + PitchOffset, -89.0, 89.0); }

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
