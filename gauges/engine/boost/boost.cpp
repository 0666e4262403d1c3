// Boost: manifold pressure as pounds per square inch above one atmosphere, raised by a gated factor, on a scale
// from -6 at 10 o'clock clockwise round to 25 at about 8 o'clock.
#include <array>

#include "frame/gauge_frame.h"
#include "frame/host_numbers.h"
#include "gauges/engine/boost/boost_geometry.h"

extern GaugeHeader BoostGaugeHeader;
extern NeedleElement BoostNeedle;
double GAUGE_CALL BoostNeedleValue(ModuleVariable* source);

ModuleVariable BoostFactorVariable = Variable(VAR_BOOST_FACTOR);
ModuleVariable BoostGateVariable = Variable(VAR_BOOST_GATE);

// The table's points in boost_geometry.h, where the painter reads the law they stand on; the module keeps its own
// writable copy, whose degrees the host fills.
std::array BoostScale = kBoostScale;

ElementHeader* BoostNeedleList[] = {&BoostNeedle.header, nullptr};

StaticImageElement BoostDialImage = {
    .header = {.kind = ELEMENT_STATIC_IMAGE,
               .resource_id = kBoostFaceBitmap,
               .gauge = &BoostGaugeHeader,
               .next_elements = BoostNeedleList,
               .image_flags = IMAGE_TRANSPARENCY},
};

NeedleElement BoostNeedle = {
    .header = {.kind = ELEMENT_NEEDLE,
               .resource_id = kBoostNeedleBitmap,
               .position = kBoostPivot,
               .offset = kTanNeedle.pivot,
               .gauge = &BoostGaugeHeader,
               .image_flags = IMAGE_TRANSPARENCY | IMAGE_ERASE},
    .source = Variable(VAR_MANIFOLD_PRESSURE),
    .value_callback = BoostNeedleValue,
    .tip = kTanNeedle.Tip(),
    .nonlinearity = BoostScale.data(),
    .nonlinearity_count = BoostScale.size(),
    .max_step_degrees = 6,
};

ElementHeader* BoostRoot = &BoostDialImage.header;

std::array BoostMouseRects = FrameMouseList(HELP_NONE);

GaugeHeader BoostGaugeHeader = FrameGaugeHeader("Corvale Boost Gauge", &BoostRoot, 276);

struct Linkage Linkage = FrameLinkage(&BoostGaugeHeader);

const GaugeFrame ThisGauge = {
    .header = &BoostGaugeHeader,
    .root = &BoostRoot,
    .mouse_list = BoostMouseRects.data(),
    .variables = {&BoostFactorVariable, &BoostGateVariable, nullptr},
    .variable_order = VARIABLES_AFTER_ELEMENTS,
};

// Host variable 152 in thousandths of an inch of mercury; variable 128 raises it by a fraction (value /
// kBoostFactorDoubling) while variable 136 stands at kBoostGateFrom or more.
double GAUGE_CALL BoostNeedleValue(ModuleVariable* source) {
  const double raw = source->value;
  LookupVariable(&BoostFactorVariable);
  LookupVariable(&BoostGateVariable);
  double f = BoostFactorVariable.value / kBoostFactorDoubling;
  if (!(BoostGateVariable.value >= kBoostGateFrom)) f = 0.0;  // below the gate, or not a number
  const double p = raw / 1000.0;                              // inches of mercury
  double t = (1.0 + f) * p;
  t = t * 0.4913;  // pounds per square inch
  t = t - 14.7;    // above one standard atmosphere
  return Limit(t, kBoostLowest, kBoostHighest);
}
