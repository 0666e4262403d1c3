// Fuel quantity: the sum of three tanks in gallons on a 0 to 110 scale across the upper half of the dial.
#include <array>

#include "frame/gauge_frame.h"
#include "frame/host_numbers.h"
#include "gauges/engine/fuel/fuel_geometry.h"

extern GaugeHeader FuelGaugeHeader;
extern NeedleElement FuelNeedle;
double GAUGE_CALL FuelNeedleValue(ModuleVariable* source);

ModuleVariable FuelQuantityA = Variable(VAR_FUEL_QUANTITY_1);
ModuleVariable FuelQuantityB = Variable(VAR_FUEL_QUANTITY_3);

FailureRecord FuelFailureList[] = {
    {FAILURE_ELECTRICAL, FAILURE_ACTION_READS_ZERO, 0},
    {FAILURE_FUEL_QUANTITY, FAILURE_ACTION_FREEZE, 0},
    {0, 0, 0},
};

// The table's points in fuel_geometry.h, where the painter reads the law they stand on; the module keeps its own
// writable copy, whose degrees the host fills.
std::array FuelScale = kFuelScale;

ElementHeader* FuelNeedleList[] = {&FuelNeedle.header, nullptr};

// The only root element placed away from (0,0); the pivot and the table agree with the face's art in the face's
// own pixels.
StaticImageElement FuelDialImage = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = kFuelFaceBitmap,
               .position = {9, 0},
               .gauge = &FuelGaugeHeader,
               .next_elements = FuelNeedleList,
               .failures = FuelFailureList,
               .image_flags = IMAGE_TRANSPARENCY},
};

NeedleElement FuelNeedle = {
    .header = {.kind = ELEMENT_NEEDLE,
               .resource_id = kFuelNeedleBitmap,
               .position = kFuelPivot,
               .offset = kFuelNeedle.pivot,
               .gauge = &FuelGaugeHeader,
               .failures = FuelFailureList,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
    .source = Variable(VAR_FUEL_QUANTITY_2),
    .value_callback = FuelNeedleValue,
    .tip = kFuelNeedle.Tip(),
    .nonlinearity = FuelScale.data(),
    .nonlinearity_count = FuelScale.size(),
    .max_step_degrees = 6,
};

ElementHeader* FuelRoot = &FuelDialImage.header;

std::array FuelMouseRects = FrameMouseList(HELP_FUEL_QUANTITY);

GaugeHeader FuelGaugeHeader = FrameGaugeHeader("Fuel Indicator", &FuelRoot, 276);

// Deliberately ModuleInit twice: unlike the other eight, this module names its one empty routine as both its start
// and its stop routine.
struct Linkage Linkage = FrameLinkage(&FuelGaugeHeader, ModuleInit);

const GaugeFrame ThisGauge = {
    .header = &FuelGaugeHeader,
    .root = &FuelRoot,
    .mouse_list = FuelMouseRects.data(),
    .variables = {&FuelQuantityA, &FuelQuantityB, nullptr},
    .variable_order = VARIABLES_AFTER_ELEMENTS,
};

// Host variables 304, 305 and 303 added in that order; only the sum is limited.
double GAUGE_CALL FuelNeedleValue(ModuleVariable* source) {
  const double q = source->value;
  LookupVariable(&FuelQuantityA);
  LookupVariable(&FuelQuantityB);
  return Limit((q + FuelQuantityB.value) + FuelQuantityA.value, kFuelLowest, kFuelHighest);
}
