// The host's table of panel services and the calls the modules make through it.
#ifndef PANEL_SERVICES_H
#define PANEL_SERVICES_H
#include "frame/gauge_records.h"

// Each number is a slot index into PanelServices counted in pointer widths, so on a 32-bit build
// slot 24 sits at byte 96 and on a 64-bit build at byte 192.
enum PanelServiceSlot {
  SLOT_QUERY_ELEMENTS = 24,
  SLOT_INSTALL_ELEMENTS = 25,
  SLOT_INITIALIZE_ELEMENTS = 26,
  SLOT_UPDATE_ELEMENTS = 27,
  SLOT_GENERATE_ELEMENTS = 28,
  SLOT_DRAW_ELEMENTS = 29,
  SLOT_KILL_ELEMENTS = 31,
  SLOT_INSTALL_MOUSE_RECTS = 32,
  SLOT_REGISTER_MOUSE_RECTS = 33,
  SLOT_UNREGISTER_MOUSE_RECTS = 34,
  SLOT_INITIALIZE_VARIABLE = 38,
  SLOT_LOOKUP_VARIABLE = 40,
};

// Every element service takes the module's root element; the frame passes *ThisGauge.root, and the
// host walks from it.
typedef void(GAUGE_CALL* ElementService)(ElementHeader* root);

// Slot n is the pointer at n pointer widths from the start; the slots between are the host's own.
struct PanelServices {
  // Twenty-four pointer-sized fillers, so QueryElements lands on slot 24; every member is
  // pointer-sized, so each later member's slot follows from its place in the declaration order.
  void* other_0_23[24];
  ElementService QueryElements;
  void(GAUGE_CALL* InstallElements)(ElementHeader* root, ResourceHandle resources);
  ElementService InitializeElements;
  ElementService UpdateElements;
  void(GAUGE_CALL* GenerateElements)(ElementHeader* root, uint32_t value);
  ElementService DrawElements;
  // Holds slot 30 so KillElements stays at 31; removing it would shift every later service down by
  // one slot.
  void* other_30;
  ElementService KillElements;
  // face_size points at the (width, height) pair: Install passes the root image record's address
  // plus 4.
  void(GAUGE_CALL* InstallMouseRects)(MouseRect* list, GaugeHeader* gauge, void* face_size);
  void(GAUGE_CALL* RegisterMouseRects)(MouseRect* list, GaugeHeader* gauge);
  void(GAUGE_CALL* UnregisterMouseRects)(MouseRect* list, GaugeHeader* gauge);
  void* other_35_37[3];
  void(GAUGE_CALL* InitializeVariable)(ModuleVariable* variable);
  void* other_39;
  void(GAUGE_CALL* LookupVariable)(ModuleVariable* variable);
};
// These four asserts pin the first and last element slots and the two variable slots; a member
// added or dropped between them fails one.
static_assert(__builtin_offsetof(PanelServices, QueryElements) == SLOT_QUERY_ELEMENTS * sizeof(void*), "slot 24");
static_assert(__builtin_offsetof(PanelServices, KillElements) == SLOT_KILL_ELEMENTS * sizeof(void*), "slot 31");
static_assert(__builtin_offsetof(PanelServices, InitializeVariable) == SLOT_INITIALIZE_VARIABLE * sizeof(void*),
              "slot 38");
static_assert(__builtin_offsetof(PanelServices, LookupVariable) == SLOT_LOOKUP_VARIABLE * sizeof(void*), "slot 40");

#ifndef GAUGE_HOST
// The host fills ImportTable before the first gauge routine; every call reads the table afresh.
extern "C" GAUGE_EXPORT struct ImportTable ImportTable;

// Each wrapper dereferences ImportTable.services at call time; the module initialises it to null,
// so no wrapper may run before the host has filled the table.
static inline void QueryElements(ElementHeader* root) { ImportTable.services->QueryElements(root); }
static inline void InstallElements(ElementHeader* root, ResourceHandle resources) {
  ImportTable.services->InstallElements(root, resources);
}
static inline void InitializeElements(ElementHeader* root) { ImportTable.services->InitializeElements(root); }
static inline void UpdateElements(ElementHeader* root) { ImportTable.services->UpdateElements(root); }
static inline void GenerateElements(ElementHeader* root, uint32_t value) {
  ImportTable.services->GenerateElements(root, value);
}
static inline void DrawElements(ElementHeader* root) { ImportTable.services->DrawElements(root); }
static inline void KillElements(ElementHeader* root) { ImportTable.services->KillElements(root); }
static inline void InstallMouseRects(MouseRect* list, GaugeHeader* gauge, void* face_size) {
  ImportTable.services->InstallMouseRects(list, gauge, face_size);
}
static inline void RegisterMouseRects(MouseRect* list, GaugeHeader* gauge) {
  ImportTable.services->RegisterMouseRects(list, gauge);
}
static inline void UnregisterMouseRects(MouseRect* list, GaugeHeader* gauge) {
  ImportTable.services->UnregisterMouseRects(list, gauge);
}
static inline void InitializeVariable(ModuleVariable* variable) { ImportTable.services->InitializeVariable(variable); }
static inline void LookupVariable(ModuleVariable* variable) { ImportTable.services->LookupVariable(variable); }
#endif

#endif
