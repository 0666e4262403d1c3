// Oil temperature: the host's fixed-point temperature as a 0 to 100 reading, over the top of the dial from about
// 7 o'clock to about 5 o'clock.
#include <array>

#include "frame/gauge_frame.h"
#include "frame/host_numbers.h"
#include "gauges/engine/oil_temp/oil_temp_geometry.h"

extern GaugeHeader OilTempGaugeHeader;
extern NeedleElement OilTempNeedle;
double GAUGE_CALL OilTempNeedleValue(ModuleVariable* source);

// The table's points in oil_temp_geometry.h, where the painter reads the law they stand on; the module keeps its
// own writable copy, whose degrees the host fills.
std::array OilTempScale = kOilTempScale;

ElementHeader* OilTempNeedleList[] = {&OilTempNeedle.header, nullptr};

StaticImageElement OilTempDialImage = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = kOilTempFaceBitmap,
               .gauge = &OilTempGaugeHeader,
               .next_elements = OilTempNeedleList,
               .image_flags = IMAGE_TRANSPARENCY},
};

NeedleElement OilTempNeedle = {
    .header = {.kind = ELEMENT_NEEDLE,
               .resource_id = kOilTempNeedleBitmap,
               .position = kOilTempPivot,
               .offset = kTanNeedle.pivot,
               .gauge = &OilTempGaugeHeader,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
    .source = Variable(VAR_OIL_TEMPERATURE),
    .value_callback = OilTempNeedleValue,
    .tip = kTanNeedle.Tip(),
    .nonlinearity = OilTempScale.data(),
    .nonlinearity_count = OilTempScale.size(),
    .max_step_degrees = 6,
};

ElementHeader* OilTempRoot = &OilTempDialImage.header;

std::array OilTempMouseRects = FrameMouseList(HELP_NONE);

// The name keeps the spelling the simulator's panels know it by.
GaugeHeader OilTempGaugeHeader = FrameGaugeHeader("Corvale Oil Temperature Guage", &OilTempRoot, 276);

struct Linkage Linkage = FrameLinkage(&OilTempGaugeHeader);

const GaugeFrame ThisGauge = {
    .header = &OilTempGaugeHeader,
    .root = &OilTempRoot,
    .mouse_list = OilTempMouseRects.data(),
    .variables = {nullptr},
    .variable_order = VARIABLES_AFTER_ELEMENTS,
};

// Host variable 147 in its fixed-point form, scaled step by step into the dial's reading.
double GAUGE_CALL OilTempNeedleValue(ModuleVariable* source) {
  return Limit(OilTemperatureReading(source->value), kOilTempLowest, kOilTempHighest);
}
