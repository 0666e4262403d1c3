// A small gauge that is right unless one BROKEN_* macro breaks it: each breaks one thing that `gaugehost check`
// must find. Built by the win32 preset (tests/data/CMakeLists.txt), one module per fault.
#include "frame/panel_services.h"

extern "C" struct Linkage Linkage;
struct ImportTable ImportTable = {SERVICE_ID, nullptr, 0, nullptr};

extern GaugeHeader BrokenHeader;
extern NeedleElement BrokenNeedle;
extern StaticImageElement BrokenFace;

#if defined(BROKEN_CDECL_VALUE)
#define VALUE_CALL __cdecl
#else
#define VALUE_CALL GAUGE_CALL
#endif
#if defined(BROKEN_CDECL_MOUSE)
#define MOUSE_CALL __cdecl
#else
#define MOUSE_CALL GAUGE_CALL
#endif

#if defined(BROKEN_RECURSES)
volatile int Deeper = 1;  // read at run time, so that the compiler sees no endless recursion
#endif
#if defined(BROKEN_SLOW)
volatile int Rounds = 5000;  // read at run time, so that the compiler keeps the loop
#endif

#if defined(BROKEN_LOOKUP_UNREGISTERED) || defined(BROKEN_LOOKUP_SOMETIMES)
// A variable the routines look up beside the needle's own.
ModuleVariable Extra = {501, nullptr, 0, 0.0, 0.0};
#endif
#if defined(BROKEN_LOOKUP_SOMETIMES)
int Clicked;  // Update looks the extra variable up only once the knob has been clicked
#endif

double VALUE_CALL NeedleValue(ModuleVariable* source) {
#if defined(BROKEN_LOOKUP_UNREGISTERED)
  LookupVariable(&Extra);  // never initialised by Install
#elif defined(BROKEN_LOOKUP_SOMETIMES)
  if (source->value > 50.0) LookupVariable(&Extra);
#endif
#if defined(BROKEN_NEVER_RETURNS)
  for (;;) __asm__ volatile("");
#endif
#if defined(BROKEN_RECURSES)
  volatile char frame[64];  // a frame of its own on every call, so that the recursion stays
  frame[0] = 0;
  if (Deeper) return NeedleValue(source) + frame[0];
#endif
#if defined(BROKEN_WRITES_RECORD)
  source->previous_value = source->value;
#endif
#if defined(BROKEN_SLOW)
  // Returns, but far too slowly for a gauge: some twenty thousand instructions a call.
  for (int i = 0; i < Rounds; ++i) __asm__ volatile("");
#endif
  double v = source->value;
#if !defined(BROKEN_UNCLAMPED)
  if (v > 100.0) return 100.0;
  if (!(v >= 0.0)) return 0.0;
#endif
  return v;
}

int32_t MOUSE_CALL KnobClick(uint32_t, uint32_t) {
#if defined(BROKEN_LOOKUP_SOMETIMES)
  Clicked = 1;
#endif
  return 0;
}

#if defined(BROKEN_UNENDED_FAILURES)
// Alone in its section, so that nothing after it can end the list by chance.
__attribute__((section(".fails"))) FailureRecord Failures[] = {{1, 2, 0}};
#else
FailureRecord Failures[] = {{1, 2, 0}, {0, 0, 0}};
#endif

NonlinearityPoint Scale[] = {
    {{4, 16}, 0.0, 0, 0},
#if defined(BROKEN_TABLE_ORDER)
    {{16, 4}, 100.0, 0, 0},
    {{28, 16}, 50.0, 0, 0},
#else
    {{16, 4}, 50.0, 0, 0},
    {{28, 16}, 100.0, 0, 0},
#endif
};

#if defined(REPEATED_NEEDLE)
// The needle's record again and again, each its own element showing the same bitmap; Install lists them.
extern NeedleElement Needles[];
constexpr int kNeedles = 48;
ElementHeader* FaceChildren[kNeedles + 1] = {};
#elif defined(BROKEN_UNENDED_CHILDREN)
__attribute__((section(".kids"))) ElementHeader* FaceChildren[] = {&BrokenNeedle.header};
#else
ElementHeader* FaceChildren[] = {&BrokenNeedle.header, nullptr};
#endif
#if defined(BROKEN_CYCLE)
ElementHeader* NeedleChildren[] = {&BrokenFace.header, nullptr};
#else
ElementHeader** const NeedleChildren = nullptr;
#endif

StaticImageElement BrokenFace = {
    {ELEMENT_STATIC_IMAGE,
     200,
     {0, 0},
     {0, 0},
     {0, 0},
     &BrokenHeader,
     nullptr,
     FaceChildren,
     Failures,
     IMAGE_TRANSPARENCY,
     0,
     0},
    nullptr,
    {},
};

#if defined(BROKEN_TIP)
#define NEEDLE_TIP \
  { 11, 2 }
#elif defined(REPEATED_NEEDLE)
#define NEEDLE_TIP \
  { 2048, 256 }
#else
#define NEEDLE_TIP \
  { 12, 2 }
#endif
#define NEEDLE_RECORD                                                                                             \
  {                                                                                                               \
    {ELEMENT_NEEDLE,                                                                                              \
     300,                                                                                                         \
     {16, 16},                                                                                                    \
     {0, 0},                                                                                                      \
     {2, 2},                                                                                                      \
     &BrokenHeader,                                                                                               \
     nullptr,                                                                                                     \
     NeedleChildren,                                                                                              \
     Failures,                                                                                                    \
     IMAGE_TRANSPARENCY | IMAGE_ERASE,                                                                            \
     0,                                                                                                           \
     0},                                                                                                          \
        {500, nullptr, 0, 0.0, 0.0}, reinterpret_cast<ValueRoutine>(NeedleValue), {}, NEEDLE_TIP, Scale, 3, 6, {} \
  }

NeedleElement BrokenNeedle = NEEDLE_RECORD;
#if defined(REPEATED_NEEDLE)
#define NEEDLES_4 NEEDLE_RECORD, NEEDLE_RECORD, NEEDLE_RECORD, NEEDLE_RECORD
#define NEEDLES_16 NEEDLES_4, NEEDLES_4, NEEDLES_4, NEEDLES_4
NeedleElement Needles[kNeedles] = {NEEDLES_16, NEEDLES_16, NEEDLES_16};
#endif

ElementHeader* Root = &BrokenFace.header;

#if defined(BROKEN_UNENDED_MOUSE)
__attribute__((section(".mouse"))) MouseRect Mouse[] = {
#else
MouseRect Mouse[] = {
#endif
    {MOUSE_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
#if defined(BROKEN_FAR_BOX)
    // Each box is relative to its parent: together they lie beyond any 32-bit pixel number.
    {MOUSE_PARENT, {2000000000, 0, 16, 16}, -1, 0, 0, 0, nullptr, nullptr},
    {MOUSE_CHILD, {2000000000, 0, 16, 16}, 1, 0, 0x20000000, 0, reinterpret_cast<MouseFunction>(KnobClick), nullptr},
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
#else
    {MOUSE_CHILD, {0, 0, 16, 16}, 1, 0, 0x20000000, 0, reinterpret_cast<MouseFunction>(KnobClick), nullptr},
#endif
    {MOUSE_END_OF_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
#if !defined(BROKEN_UNENDED_MOUSE)
    {MOUSE_END_OF_LIST, {0, 0, 0, 0}, -1, 0, 0, 0, nullptr, nullptr},
#endif
};

void GAUGE_CALL Query(void) { QueryElements(*BrokenHeader.root_element); }
#if defined(BROKEN_REINSTALLS)
ResourceHandle Resources;
#endif
void GAUGE_CALL Install(ResourceHandle resources) {
#if defined(BROKEN_REINSTALLS)
  Resources = resources;
#endif
#if defined(REPEATED_NEEDLE)
  for (int i = 0; i < kNeedles; ++i) FaceChildren[i] = &Needles[i].header;
#endif
  InstallElements(Root, resources);
  InstallMouseRects(Mouse, &BrokenHeader, static_cast<char*>(BrokenFace.image) + 4);
  RegisterMouseRects(Mouse, &BrokenHeader);
#if defined(BROKEN_LOOKUP_SOMETIMES)
  InitializeVariable(&Extra);
#endif
}
void GAUGE_CALL Initialize(void) { InitializeElements(Root); }
void GAUGE_CALL Update(void) {
#if defined(BROKEN_STRAY_SERVICE)
  reinterpret_cast<ElementService>(ImportTable.services->other_30)(Root);
#endif
#if defined(BROKEN_LOOKUP_SOMETIMES)
  if (Clicked) LookupVariable(&Extra);
#endif
  UpdateElements(Root);
}
void GAUGE_CALL Generate(uint32_t value) { GenerateElements(Root, value); }
#if defined(BROKEN_MEMORY_FAULT) || defined(BROKEN_KILL_FAULT)
volatile uint32_t FaultAddress = 16;  // read at run time, so that the compiler keeps the store
#endif
void GAUGE_CALL Draw(void) {
#if defined(BROKEN_MEMORY_FAULT)
  *reinterpret_cast<volatile uint32_t*>(FaultAddress) = 1;
#endif
#if defined(BROKEN_REINSTALLS)
  InstallElements(Root, Resources);  // every picture made anew, the old ones freed
#endif
  DrawElements(Root);
}
void GAUGE_CALL Kill(void) {
#if defined(BROKEN_KILL_FAULT)
  *reinterpret_cast<volatile uint32_t*>(FaultAddress) = 1;
#endif
  UnregisterMouseRects(Mouse, &BrokenHeader);
  KillElements(Root);
}
void GAUGE_CALL ModuleStart(void) {}

#if defined(BROKEN_IMPORTS)
extern "C" __declspec(dllimport) uint32_t __stdcall GetTickCount(void);
void GAUGE_CALL ModuleStop(void) { GetTickCount(); }
#else
void GAUGE_CALL ModuleStop(void) {}
#endif

GaugeHeader BrokenHeader = {
#if defined(BROKEN_HEADER_VERSION)
    600,
#else
    HEADER_VERSION,
#endif
    "Broken Gauge",
    &Root,
    Query,
    Install,
    Initialize,
    Update,
    Generate,
    Draw,
    Kill,
    0,
    32,
    {},
};

struct Linkage Linkage = {MODULE_ID, ModuleStart, ModuleStop, {}, {&BrokenHeader, nullptr}};

extern "C" int32_t GAUGE_CALL LibraryMain(void*, uint32_t, void*) { return 1; }
