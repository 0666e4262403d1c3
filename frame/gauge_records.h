// The records the host reads from every module: the module frame, the element records and the sprite element.
//
// Two views come from this one definition. Included plainly it declares the records as the modules initialise
// them, with real pointers. Included with GAUGE_RECORDS_GUEST32 defined (inside a namespace of the host's own)
// it declares the same records with every pointer as a 32-bit word: the layout of the real 32-bit modules.
#ifdef GAUGE_RECORDS_GUEST32
#ifndef GAUGE_RECORDS_GUEST32_H
#define GAUGE_RECORDS_GUEST32_H
#define GAUGE_RECORDS_BODY
#define GAUGE_PTR(T) uint32_t
#define GAUGE_FN(R, ARGS) uint32_t
#endif
#else
#ifndef GAUGE_RECORDS_H
#define GAUGE_RECORDS_H
#include <stdint.h>

#include "frame/gauge_call.h"
#define GAUGE_RECORDS_BODY
#define GAUGE_PTR(T) T*
#define GAUGE_FN(R, ARGS) R(GAUGE_CALL*) ARGS
#endif
#endif

#ifdef GAUGE_RECORDS_BODY
#undef GAUGE_RECORDS_BODY

#pragma pack(push, 4)

struct PanelServices;
struct GaugeHeader;
struct ElementHeader;
struct ModuleVariable;

// Sizes and offsets hold wherever pointers are 32 bits: in the deliverables and in the host's guest view.
#define GAUGE_ASSERT_32(cond) static_assert(sizeof(GAUGE_PTR(void)) != 4 || (cond), #cond)

enum GaugeConstants : uint32_t {
  MODULE_ID = 19,
  SERVICE_ID = 15,
  HEADER_VERSION = 610,
};

enum ElementKind : int32_t {
  ELEMENT_STATIC_IMAGE = 0,
  ELEMENT_NEEDLE = 1,
  ELEMENT_SPRITE = 6,
};

enum ImageFlags : uint32_t {
  IMAGE_TRANSPARENCY = 0x1,
  IMAGE_ERASE = 0x2,
  IMAGE_BRIGHT = 0x4,
  IMAGE_HIDDEN = 0x40000000,
};

enum MouseRectKind : int32_t {
  MOUSE_END_OF_LIST = 0,
  MOUSE_PARENT = 1,
  MOUSE_CHILD = 2,
  MOUSE_END_OF_PARENT = 3,
};

using ResourceHandle = GAUGE_PTR(void);
using GaugeRoutine = GAUGE_FN(void, (void));
using InstallRoutine = GAUGE_FN(void, (ResourceHandle));
using GenerateRoutine = GAUGE_FN(void, (uint32_t));
using ValueRoutine = GAUGE_FN(double, (ModuleVariable*));
using MouseFunction = GAUGE_FN(int32_t, (uint32_t, uint32_t));
// The module's entry point, which no record holds: the image's entry, LibraryMain in gauge_frame.h.
using LibraryMainRoutine = GAUGE_FN(int32_t, (GAUGE_PTR(void), uint32_t, GAUGE_PTR(void)));

struct PixelPoint {
  int32_t x, y;
};

struct PixelBox {
  int32_t x, y, width, height;
};

struct Linkage {
  uint32_t module_id;
  GaugeRoutine ModuleInit;
  GaugeRoutine ModuleDeinit;
  uint32_t reserved[3];
  GAUGE_PTR(GaugeHeader) gauges[2];  // one gauge, then null
};
GAUGE_ASSERT_32(sizeof(Linkage) == 32);
GAUGE_ASSERT_32(__builtin_offsetof(Linkage, gauges) == 24);

struct ImportTable {
  uint32_t service_id;
  GAUGE_PTR(PanelServices) services;  // written by the host before any gauge routine runs
  uint32_t end_id;
  GAUGE_PTR(void) end_pointer;
};
GAUGE_ASSERT_32(sizeof(ImportTable) == 16);
GAUGE_ASSERT_32(__builtin_offsetof(ImportTable, services) == 4);

struct GaugeHeader {
  uint32_t header_version;
  GAUGE_PTR(const char) name;
  GAUGE_PTR(GAUGE_PTR(ElementHeader)) root_element;  // the module's root pointer, not a list
  GaugeRoutine Query;
  InstallRoutine Install;
  GaugeRoutine Initialize;
  GaugeRoutine Update;
  GenerateRoutine Generate;
  GaugeRoutine Draw;
  GaugeRoutine Kill;
  uint32_t reserved;
  uint32_t default_size;
  uint32_t reserved_tail[10];
};
GAUGE_ASSERT_32(sizeof(GaugeHeader) == 88);
GAUGE_ASSERT_32(__builtin_offsetof(GaugeHeader, Query) == 12);
GAUGE_ASSERT_32(__builtin_offsetof(GaugeHeader, Kill) == 36);
GAUGE_ASSERT_32(__builtin_offsetof(GaugeHeader, default_size) == 44);

struct MouseRect {
  int32_t kind;
  PixelBox box;  // relative to the enclosing parent; all zero on the outermost parent means the whole gauge
  int32_t cursor;
  uint32_t help_id;
  uint32_t mouse_flags;
  uint32_t event_id;
  MouseFunction mouse_function;
  GAUGE_PTR(void) user_data;
};
GAUGE_ASSERT_32(sizeof(MouseRect) == 44);
GAUGE_ASSERT_32(__builtin_offsetof(MouseRect, cursor) == 20);
GAUGE_ASSERT_32(__builtin_offsetof(MouseRect, mouse_function) == 36);

struct ModuleVariable {
  int32_t id;  // host variable number
  GAUGE_PTR(void) pointer;
  int32_t type;
  double value;  // written by the host before each value routine call and on lookup
  double previous_value;
};
GAUGE_ASSERT_32(sizeof(ModuleVariable) == 28);
GAUGE_ASSERT_32(__builtin_offsetof(ModuleVariable, value) == 12);

struct NonlinearityPoint {
  PixelPoint point;  // on the dial, on the scale mark of value
  double value;
  int32_t degrees;
  uint32_t reserved;
};
GAUGE_ASSERT_32(sizeof(NonlinearityPoint) == 24);

struct FailureRecord {
  int32_t key;  // host failure number; 0 ends the list
  int32_t action;
  int32_t reserved;
};
GAUGE_ASSERT_32(sizeof(FailureRecord) == 12);

struct ElementHeader {
  int32_t kind;
  uint32_t resource_id;
  PixelPoint position;
  PixelPoint previous_position;
  PixelPoint offset;
  GAUGE_PTR(GaugeHeader) gauge;
  GAUGE_PTR(ElementHeader) previous_element;
  GAUGE_PTR(GAUGE_PTR(ElementHeader)) next_elements;  // children ended by null, or null for none
  GAUGE_PTR(FailureRecord) failures;
  uint32_t image_flags;
  uint32_t special_flags;
  uint32_t reserved;
};
GAUGE_ASSERT_32(sizeof(ElementHeader) == 60);
GAUGE_ASSERT_32(__builtin_offsetof(ElementHeader, gauge) == 32);
GAUGE_ASSERT_32(__builtin_offsetof(ElementHeader, next_elements) == 40);
GAUGE_ASSERT_32(__builtin_offsetof(ElementHeader, image_flags) == 48);

struct StaticImageElement {
  ElementHeader header;
  GAUGE_PTR(void) image;  // the host's record of the loaded bitmap; its second word begins (width, height)
  uint32_t host[4];
};
GAUGE_ASSERT_32(sizeof(StaticImageElement) == 80);
GAUGE_ASSERT_32(__builtin_offsetof(StaticImageElement, image) == 60);

struct NeedleElement {
  ElementHeader header;
  ModuleVariable source;
  ValueRoutine value_callback;
  uint32_t reserved[3];
  PixelPoint tip;  // the bitmap's width and the pivot row
  GAUGE_PTR(NonlinearityPoint) nonlinearity;
  uint32_t nonlinearity_count;
  int32_t max_step_degrees;  // 0: no limit
  uint32_t host[25];
};
GAUGE_ASSERT_32(sizeof(NeedleElement) == 224);
GAUGE_ASSERT_32(__builtin_offsetof(NeedleElement, source) == 60);
GAUGE_ASSERT_32(__builtin_offsetof(NeedleElement, value_callback) == 88);
GAUGE_ASSERT_32(__builtin_offsetof(NeedleElement, tip) == 104);
GAUGE_ASSERT_32(__builtin_offsetof(NeedleElement, nonlinearity) == 112);
GAUGE_ASSERT_32(__builtin_offsetof(NeedleElement, max_step_degrees) == 120);

struct TextureScale {
  float x, y;  // texture pixels per gauge pixel
};

struct SpriteElement {
  ElementHeader header;  // offset: the rotation centre in the face's own coordinates
  ModuleVariable x_source;
  ValueRoutine x_callback;
  double x_scale;
  ModuleVariable y_source;
  ValueRoutine y_callback;
  double y_scale;
  ModuleVariable angle_source;
  ValueRoutine angle_callback;
  double angle_scale;
  TextureScale texture_scale;
  PixelPoint aux_point;
  uint32_t host[31];
};
GAUGE_ASSERT_32(sizeof(SpriteElement) == 320);
GAUGE_ASSERT_32(__builtin_offsetof(SpriteElement, x_scale) == 92);
GAUGE_ASSERT_32(__builtin_offsetof(SpriteElement, y_source) == 100);
GAUGE_ASSERT_32(__builtin_offsetof(SpriteElement, y_scale) == 132);
GAUGE_ASSERT_32(__builtin_offsetof(SpriteElement, angle_source) == 140);
GAUGE_ASSERT_32(__builtin_offsetof(SpriteElement, angle_scale) == 172);
GAUGE_ASSERT_32(__builtin_offsetof(SpriteElement, texture_scale) == 180);
GAUGE_ASSERT_32(__builtin_offsetof(SpriteElement, aux_point) == 188);

#pragma pack(pop)

#undef GAUGE_ASSERT_32
#undef GAUGE_PTR
#undef GAUGE_FN
#endif
