// The routines every module shares. A module source defines its records and one GaugeFrame naming them;
// gauge_frame.cpp, compiled into each module, supplies the seven gauge routines, the library main routine and
// the empty module start and stop routines.
#ifndef GAUGE_FRAME_H
#define GAUGE_FRAME_H
#include "frame/panel_services.h"

enum VariableOrder : uint32_t {
  VARIABLES_AFTER_ELEMENTS = 0,  // fuel, boost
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

#endif
