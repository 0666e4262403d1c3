#include "frame/gauge_frame.h"

struct ImportTable ImportTable = {SERVICE_ID, nullptr, 0, nullptr};

static void InitializeVariables(void) {
  for (ModuleVariable* const* v = ThisGauge.variables; *v; ++v) InitializeVariable(*v);
}

void GAUGE_CALL Query(void) { QueryElements(*ThisGauge.header->root_element); }

void GAUGE_CALL Install(ResourceHandle resources) {
  if (ThisGauge.variable_order == VARIABLES_BEFORE_ELEMENTS) InitializeVariables();
  InstallElements(*ThisGauge.root, resources);
  if (ThisGauge.variable_order == VARIABLES_AFTER_ELEMENTS) InitializeVariables();
  // InstallElements has just stored the host's image record; its size follows the first word.
  void* image = reinterpret_cast<StaticImageElement*>(*ThisGauge.root)->image;
  InstallMouseRects(ThisGauge.mouse_list, ThisGauge.header, static_cast<char*>(image) + 4);
  RegisterMouseRects(ThisGauge.mouse_list, ThisGauge.header);
}

void GAUGE_CALL Initialize(void) { InitializeElements(*ThisGauge.root); }

void GAUGE_CALL Update(void) {
  if (ThisGauge.before_update) ThisGauge.before_update();
  UpdateElements(*ThisGauge.root);
}

void GAUGE_CALL Generate(uint32_t value) { GenerateElements(*ThisGauge.root, value); }

void GAUGE_CALL Draw(void) { DrawElements(*ThisGauge.root); }

void GAUGE_CALL Kill(void) {
  UnregisterMouseRects(ThisGauge.mouse_list, ThisGauge.header);
  KillElements(*ThisGauge.root);
}

void GAUGE_CALL ModuleInit(void) {}

void GAUGE_CALL ModuleDeinit(void) {}

int32_t GAUGE_CALL LibraryMain(void*, uint32_t, void*) { return 1; }

// The host calls the entry point through this type: a definition that strays from it does not compile.
[[maybe_unused]] static constexpr LibraryMainRoutine kLibraryMainType = LibraryMain;
