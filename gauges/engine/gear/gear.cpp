// Undercarriage lamps: green DOWN when both positions are fully down, no lamp when both are fully up, red UP in
// every other state. The only gauge whose Update does work of its own: it sets the lamps' hidden bits first.
#include <array>

#include "frame/gauge_frame.h"
#include "frame/host_numbers.h"
#include "gauges/engine/gear/gear_geometry.h"

extern GaugeHeader GearGaugeHeader;
extern StaticImageElement DownLampImage;
extern StaticImageElement UpLampImage;

ModuleVariable GearPositionA = Variable(VAR_GEAR_POSITION_2);
ModuleVariable GearPositionB = Variable(VAR_GEAR_POSITION_1);

// DOWN lamp first, UP lamp second.
ElementHeader* GearLampList[] = {&DownLampImage.header, &UpLampImage.header, nullptr};

StaticImageElement GearPanelImage = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = kGearPanelBitmap,
               .gauge = &GearGaugeHeader,
               .next_elements = GearLampList,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
};

// Both lamps start hidden: nothing is lit until the first Update has read the positions.
StaticImageElement DownLampImage = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = kDownLampBitmap,
               .position = kDownLampPosition,
               .gauge = &GearGaugeHeader,
               .image_flags = IMAGE_HIDDEN | IMAGE_BRIGHT | IMAGE_ERASE | IMAGE_TRANSPARENCY},
};

StaticImageElement UpLampImage = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = kUpLampBitmap,
               .position = kUpLampPosition,
               .gauge = &GearGaugeHeader,
               .image_flags = IMAGE_HIDDEN | IMAGE_BRIGHT | IMAGE_ERASE | IMAGE_TRANSPARENCY},
};

ElementHeader* GearRoot = &GearPanelImage.header;

std::array GearMouseRects = FrameMouseList(HELP_NONE);

GaugeHeader GearGaugeHeader = FrameGaugeHeader("Corvale Gear Indicator", &GearRoot, 101);

struct Linkage Linkage = FrameLinkage(&GearGaugeHeader);

// Only the hidden bit changes; transparency, erase and bright stay as initialised.
static void ShowLamp(StaticImageElement* lamp, bool lit) {
  if (lit) {
    lamp->header.image_flags &= ~IMAGE_HIDDEN;
  } else {
    lamp->header.image_flags |= IMAGE_HIDDEN;
  }
}

static void SelectGearLamps(void) {
  LookupVariable(&GearPositionA);
  LookupVariable(&GearPositionB);
  const double a = GearPositionA.value, b = GearPositionB.value;
  // All four tests before the decision; a value that is not a number is fully up and not fully down.
  const bool a_down = a > kGearDownAbove, a_up = !(a >= kGearUpBelow);
  const bool b_down = b > kGearDownAbove, b_up = !(b >= kGearUpBelow);
  if (a_down && b_down) {
    ShowLamp(&DownLampImage, true);
    ShowLamp(&UpLampImage, false);
  } else if (a_up && b_up) {
    ShowLamp(&DownLampImage, false);
    ShowLamp(&UpLampImage, false);
  } else {
    ShowLamp(&DownLampImage, false);
    ShowLamp(&UpLampImage, true);
  }
}

const GaugeFrame ThisGauge = {
    .header = &GearGaugeHeader,
    .root = &GearRoot,
    .mouse_list = GearMouseRects.data(),
    .variables = {&GearPositionA, &GearPositionB, nullptr},
    .variable_order = VARIABLES_BEFORE_ELEMENTS,
    .before_update = SelectGearLamps,
};
