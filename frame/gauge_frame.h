// The routines every module shares. A module source defines its records and one GaugeFrame naming them;
// gauge_frame.cpp, compiled into each module, supplies the seven gauge routines, the library main routine and
// the empty module start and stop routines.
#ifndef GAUGE_FRAME_H
#define GAUGE_FRAME_H
#include <array>
#include <cstddef>

#include "frame/panel_services.h"

enum VariableOrder : uint32_t {
  VARIABLES_AFTER_ELEMENTS = 0,   // fuel, boost
  VARIABLES_BEFORE_ELEMENTS = 1,  // undercarriage
};

struct GaugeFrame {
  GaugeHeader* header;
  ElementHeader** root;  // the root pointer that header->root_element names
  MouseRect* mouse_list;
  ModuleVariable* variables[3];  // stand-alone variables in declared order, null-terminated
  VariableOrder variable_order;
  void (*before_update)(void);  // gauge-specific work before UpdateElements, or null
};

extern const GaugeFrame ThisGauge;
extern "C" GAUGE_EXPORT struct Linkage Linkage;  // each module defines its own

void GAUGE_CALL Query(void);
void GAUGE_CALL Install(ResourceHandle resources);
void GAUGE_CALL Initialize(void);
void GAUGE_CALL Update(void);
void GAUGE_CALL Generate(uint32_t value);
void GAUGE_CALL Draw(void);
void GAUGE_CALL Kill(void);
void GAUGE_CALL ModuleInit(void);
void GAUGE_CALL ModuleDeinit(void);
extern "C" GAUGE_EXPORT int32_t GAUGE_CALL LibraryMain(void* instance, uint32_t reason, void* reserved);

// The limits of every value routine that has them: a result greater than `upper` becomes `upper`; otherwise a
// result that is not greater than or equal to `lower` (below it, or not a number) becomes `lower`.
constexpr double Limit(double value, double lower, double upper) {
  if (value > upper) {
    value = upper;
  } else if (!(value >= lower)) {
    value = lower;
  }
  return value;
}

// Records every module builds alike. constexpr keeps them constant-initialised data: the modules run no
// start-up code that could construct anything.

constexpr ModuleVariable Variable(int32_t id) { return {id, nullptr, 0, 0.0, 0.0}; }

// A parent area with its help number; the outermost one's box (0,0,0,0) is the whole gauge.
constexpr MouseRect MouseArea(PixelBox box, uint32_t help_id) {
  return {MOUSE_PARENT, box, -1, help_id, 0, 0, nullptr, nullptr};
}

constexpr MouseRect MouseChild(PixelBox box, int32_t cursor, uint32_t mouse_flags, uint32_t event_id,
                               MouseFunction mouse_function) {
  return {MOUSE_CHILD, box, cursor, 0, mouse_flags, event_id, mouse_function, nullptr};
}

constexpr MouseRect kMouseEndOfParent = {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr};
constexpr MouseRect kMouseEndOfList = {MOUSE_END_OF_LIST, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr};

// The gauge header naming the frame's seven routines.
constexpr GaugeHeader FrameGaugeHeader(const char* name, ElementHeader** root, uint32_t default_size) {
  return {HEADER_VERSION, name, root, Query, Install, Initialize, Update, Generate, Draw, Kill, 0, default_size, {}};
}

// The module's Linkage: its one gauge, started and stopped by the frame's empty routines. A module may name another
// routine as its stop routine (the fuel gauge names ModuleInit as both).
constexpr struct Linkage FrameLinkage(GaugeHeader* gauge, GaugeRoutine stop = ModuleDeinit) {
  return {MODULE_ID, ModuleInit, stop, {}, {gauge, nullptr}};
}

// The mouse list: the outermost area, the whole gauge with its help number, around the `inner` areas (each parent
// with its children and its end, in order), then the outermost area's end and the list's.
template <std::size_t N>
constexpr std::array<MouseRect, N + 3> FrameMouseList(uint32_t help_id, const MouseRect (&inner)[N]) {
  std::array<MouseRect, N + 3> list{};
  list[0] = MouseArea({0, 0, 0, 0}, help_id);
  for (std::size_t i = 0; i < N; ++i) list[i + 1] = inner[i];
  list[N + 1] = kMouseEndOfParent;
  list[N + 2] = kMouseEndOfList;
  return list;
}
// A mouse list of the outermost area alone.
constexpr std::array<MouseRect, 3> FrameMouseList(uint32_t help_id) {
  return {MouseArea({0, 0, 0, 0}, help_id), kMouseEndOfParent, kMouseEndOfList};
}

#endif
