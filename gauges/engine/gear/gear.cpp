// Undercarriage lamps: green DOWN when both positions are fully down, no lamp when both are fully up, red UP in
// every other state. The only gauge whose Update does work of its own: it sets the lamps' hidden bits first.
#include "frame/gauge_frame.h"

extern GaugeHeader GearGaugeHeader;
extern StaticImageElement DownLampImage;
extern StaticImageElement UpLampImage;

ModuleVariable GearPositionA = Variable(333);
ModuleVariable GearPositionB = Variable(331);

// DOWN lamp first, UP lamp second.
ElementHeader* GearLampList[] = {&DownLampImage.header, &UpLampImage.header, nullptr};

StaticImageElement GearPanelImage = {
    ElementOf(ELEMENT_STATIC_IMAGE, 100, {0, 0}, {0, 0}, GearLampList, nullptr, IMAGE_TRANSPARENCY | IMAGE_ERASE,
              &GearGaugeHeader),
    nullptr,
    {},
};

// Both lamps start hidden: nothing is lit until the first Update has read the positions.
StaticImageElement DownLampImage = {
    ElementOf(ELEMENT_STATIC_IMAGE, 300, {13, 56}, {0, 0}, nullptr, nullptr,
              IMAGE_HIDDEN | IMAGE_BRIGHT | IMAGE_ERASE | IMAGE_TRANSPARENCY, &GearGaugeHeader),
    nullptr,
    {},
};

StaticImageElement UpLampImage = {
    ElementOf(ELEMENT_STATIC_IMAGE, 400, {13, 19}, {0, 0}, nullptr, nullptr,
              IMAGE_HIDDEN | IMAGE_BRIGHT | IMAGE_ERASE | IMAGE_TRANSPARENCY, &GearGaugeHeader),
    nullptr,
    {},
};

ElementHeader* GearRoot = &GearPanelImage.header;

MouseRect GearMouseRects[] = {
    MouseArea({0, 0, 0, 0}, 0),
    kMouseEndOfParent,
    kMouseEndOfList,
};

GaugeHeader GearGaugeHeader = FrameGaugeHeader("Corvale Gear Indicator", &GearRoot, 101);

struct Linkage Linkage = {MODULE_ID, ModuleInit, ModuleDeinit, {}, {&GearGaugeHeader, nullptr}};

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
  const bool a_down = a > 16382.0, a_up = !(a >= 10.0);
  const bool b_down = b > 16382.0, b_up = !(b >= 10.0);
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
    &GearGaugeHeader,          &GearRoot,       GearMouseRects, {&GearPositionA, &GearPositionB, nullptr},
    VARIABLES_BEFORE_ELEMENTS, SelectGearLamps,
};
