/*
 * Decodes gauge records from a loaded module's memory into host-side records, choosing a struct
 * layout by the module's pointer size: 4 selects the guest32 definitions, any other size the
 * native ones. Each RecordReader method instantiates a template or generic lambda on the chosen
 * layout. It reads the struct through Read along with a lambda that describes the record for
 * errors, then widens every pointer field to a uint64_t address with A. Lists are walked to a
 * terminator under an entry cap. The offset helpers return the address of a single field, which
 * GiveImageRecord uses to write one.
 */
#include "host/load/records.h"

#include <cstddef>
#include <cstring>

#include "frame/gauge_records.h"
#include "host/load/grammar.h"
#include "host/load/guest_records.h"
#include "host/load/names.h"

namespace gaugehost {

namespace {

// The two layouts of the same records: the native module's and the 32-bit module's.
struct NativeLayout {
  using Linkage = ::Linkage;
  using ImportTable = ::ImportTable;
  using GaugeHeader = ::GaugeHeader;
  using ElementHeader = ::ElementHeader;
  using StaticImageElement = ::StaticImageElement;
  using NeedleElement = ::NeedleElement;
  using SpriteElement = ::SpriteElement;
  using ModuleVariable = ::ModuleVariable;
  using NonlinearityPoint = ::NonlinearityPoint;
  using FailureRecord = ::FailureRecord;
  using MouseRect = ::MouseRect;
};

// Uses the same member names as NativeLayout, so decode code written against L compiles for either
// layout, while offsets and sizes differ with pointer width.
struct Guest32Layout {
  using Linkage = guest32::Linkage;
  using ImportTable = guest32::ImportTable;
  using GaugeHeader = guest32::GaugeHeader;
  using ElementHeader = guest32::ElementHeader;
  using StaticImageElement = guest32::StaticImageElement;
  using NeedleElement = guest32::NeedleElement;
  using SpriteElement = guest32::SpriteElement;
  using ModuleVariable = guest32::ModuleVariable;
  using NonlinearityPoint = guest32::NonlinearityPoint;
  using FailureRecord = guest32::FailureRecord;
  using MouseRect = guest32::MouseRect;
};

// A widens an address-holding field to uint64_t, whether it is a 32-bit word, an object pointer or
// a routine pointer.
uint64_t A(uint32_t word) { return word; }
template <class T>
uint64_t A(T* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}
template <class R, class... Args>
uint64_t A(R (*routine)(Args...)) {
  return reinterpret_cast<uintptr_t>(routine);
}

// Copies x and y from any struct that has both fields.
Point P(const auto& p) { return {p.x, p.y}; }

}  // namespace

uint64_t RecordReader::Pointer(uint64_t address, const std::string& what) const {
  return PointerAt(address, [&] { return what; });
}

// Reads pointer-sized words until a null one, which ends the list and is not included. With limit
// 16, a 17th non-null entry throws before it is added.
std::vector<uint64_t> RecordReader::PointerList(uint64_t address, size_t limit, const std::string& what) const {
  std::vector<uint64_t> list;
  for (;; address += module_.pointer_size()) {
    uint64_t p = PointerAt(address, [&] { return what + ", entry " + std::to_string(list.size()); });
    if (!p) return list;
    if (list.size() == limit)
      throw ModuleError(module_.path() + ": " + what + " has no null terminator within " + std::to_string(limit) +
                        " entries");
    list.push_back(p);
  }
}

// Reads bytes up to a NUL: limit characters are accepted, and one more throws.
std::string RecordReader::String(uint64_t address, size_t limit, const std::string& what) const {
  std::string s;
  for (;; ++address) {
    char c = Read<char>(address, [&] { return what; });
    if (!c) return s;
    if (s.size() == limit) throw ModuleError(module_.path() + ": " + what + " is not NUL-terminated");
    s.push_back(c);
  }
}

LinkageRecord RecordReader::Linkage(uint64_t address) const {
  // The pointer size picks one instantiation at run time. The gauge list is read in place,
  // starting at the gauges field's own address, with at most 16 entries.
  auto decode = [&]<class L>() {
    auto l = Read<typename L::Linkage>(address, [] { return "Linkage"; });
    LinkageRecord r{l.module_id, A(l.ModuleInit), A(l.ModuleDeinit), {}};
    r.gauges = PointerList(address + offsetof(typename L::Linkage, gauges), 16, "Linkage's gauge list");
    return r;
  };
  return module_.pointer_size() == 4 ? decode.template operator()<Guest32Layout>()
                                     : decode.template operator()<NativeLayout>();
}

GaugeHeaderRecord RecordReader::GaugeHeader(uint64_t address) const {
  auto decode = [&]<class L>() {
    auto h = Read<typename L::GaugeHeader>(address, [] { return "the GaugeHeader that Linkage lists"; });
    GaugeHeaderRecord r;
    r.address = address;
    r.header_version = h.header_version;
    // The name may have at most 255 characters before its NUL.
    r.name = String(A(h.name), 255, "the GaugeHeader's name");
    r.root_element = A(h.root_element);
    r.query = A(h.Query);
    r.install = A(h.Install);
    r.initialize = A(h.Initialize);
    r.update = A(h.Update);
    r.generate = A(h.Generate);
    r.draw = A(h.Draw);
    r.kill = A(h.Kill);
    r.default_size = h.default_size;
    return r;
  };
  return module_.pointer_size() == 4 ? decode.template operator()<Guest32Layout>()
                                     : decode.template operator()<NativeLayout>();
}

template <class L>
ElementRecord RecordReader::DecodeElement(uint64_t address, const std::string& what) const {
  auto h = Read<typename L::ElementHeader>(address, [&] { return what; });
  // From here on the element says what it is.
  const auto named = [&](const char* part) {
    return [&h, part] { return std::string(part) + ElementName(h.kind, h.resource_id); };
  };
  ElementRecord e;
  e.address = address;
  e.kind = h.kind;
  e.resource_id = h.resource_id;
  e.position = P(h.position);
  e.offset = P(h.offset);
  e.gauge = A(h.gauge);
  e.next_elements = A(h.next_elements);
  e.failures_address = A(h.failures);
  e.image_flags = h.image_flags;
  e.special_flags = h.special_flags;
  // Each Axis keeps the address of its source field, the source id, the callback address and a
  // scale; needles always use a scale of 1.0.
  auto axis = [&](const auto& source, auto callback, double scale, uint64_t at) {
    return Axis{at, source.id, A(callback), scale};
  };
  if (h.kind == ELEMENT_NEEDLE) {
    using N = typename L::NeedleElement;
    auto n = Read<N>(address, named("the record of "));
    e.source = axis(n.source, n.value_callback, 1.0, address + offsetof(N, source));
    e.tip = P(n.tip);
    e.nonlinearity = A(n.nonlinearity);
    e.nonlinearity_count = n.nonlinearity_count;
    e.max_step_degrees = n.max_step_degrees;
    // The count is checked only when a table pointer is set; a null table leaves table empty
    // whatever the count says.
    if (e.nonlinearity && e.nonlinearity_count > kMaxListLength)
      throw ModuleError(module_.path() + ": the table of " + ElementName(h.kind, h.resource_id) + " claims " +
                        std::to_string(e.nonlinearity_count) + " points");
    for (uint32_t i = 0; e.nonlinearity && i < e.nonlinearity_count; ++i) {
      // Points are contiguous, each at nonlinearity plus i times the layout's point size.
      auto p = Read<typename L::NonlinearityPoint>(e.nonlinearity + i * sizeof(typename L::NonlinearityPoint), [&] {
        return "point " + std::to_string(i) + " of the table of " + ElementName(h.kind, h.resource_id);
      });
      e.table.push_back({P(p.point), p.value});
    }
  } else if (h.kind == ELEMENT_SPRITE) {
    using S = typename L::SpriteElement;
    auto s = Read<S>(address, named("the record of "));
    e.x = axis(s.x_source, s.x_callback, s.x_scale, address + offsetof(S, x_source));
    e.y = axis(s.y_source, s.y_callback, s.y_scale, address + offsetof(S, y_source));
    e.angle = axis(s.angle_source, s.angle_callback, s.angle_scale, address + offsetof(S, angle_source));
    e.texture_scale[0] = s.texture_scale.x;
    e.texture_scale[1] = s.texture_scale.y;
    e.aux_point = P(s.aux_point);
  }
  return e;
}

ElementRecord RecordReader::Element(uint64_t address, const std::string& what) const {
  return module_.pointer_size() == 4 ? DecodeElement<Guest32Layout>(address, what)
                                     : DecodeElement<NativeLayout>(address, what);
}

// Reads only the image_flags word, at the offset that field has in the module's layout.
uint32_t RecordReader::ImageFlags(uint64_t element) const {
  return Read<uint32_t>(element + (module_.pointer_size() == 4 ? offsetof(Guest32Layout::ElementHeader, image_flags)
                                                               : offsetof(NativeLayout::ElementHeader, image_flags)),
                        [&] { return "the image_flags of the element at " + Hex(element); });
}

// A null address gives an empty list. Records are offered to the grammar one by one, and the walk
// stops at the first key it does not report as kFailure, leaving that record out.
std::vector<Failure> RecordReader::Failures(uint64_t address, const std::string& owner) const {
  std::vector<Failure> list;
  FailureListGrammar grammar(StopAtFirstProblem(module_.path()));
  for (; address; address += sizeof(::FailureRecord)) {
    auto f = Read<::FailureRecord>(
        address, [&] { return "record " + std::to_string(list.size()) + " of the failure list of " + owner; });
    if (grammar.Take(f.key) != FailureListGrammar::kFailure) break;
    list.push_back({f.key, f.action});
  }
  return list;
}

namespace {
// Shared by both layouts and by ToRecord; the box is given as an origin and a size.
MouseRectRecord MouseRectOf(const auto& m, uint64_t address) {
  return {address,
          m.kind,
          Rect::FromSize(m.box.x, m.box.y, m.box.width, m.box.height),
          m.cursor,
          m.help_id,
          m.mouse_flags,
          m.event_id,
          A(m.mouse_function),
          A(m.user_data)};
}
}  // namespace

MouseRectRecord ToRecord(const guest32::MouseRect& m, uint64_t address) { return MouseRectOf(m, address); }

template <class L>
MouseRectRecord RecordReader::DecodeMouseRect(uint64_t address, size_t index) const {
  return MouseRectOf(Read<typename L::MouseRect>(address, [index] { return "mouse record " + std::to_string(index); }),
                     address);
}

// The end record is kept as the last element. Once kMaxListLength records have been read without
// one, the next step throws.
std::vector<MouseRectRecord> RecordReader::MouseRects(uint64_t address) const {
  size_t size = module_.pointer_size() == 4 ? sizeof(Guest32Layout::MouseRect) : sizeof(NativeLayout::MouseRect);
  std::vector<MouseRectRecord> list;
  for (;; address += size) {
    if (list.size() == kMaxListLength) throw ModuleError(module_.path() + ": the mouse list has no end record");
    list.push_back(module_.pointer_size() == 4 ? DecodeMouseRect<Guest32Layout>(address, list.size())
                                               : DecodeMouseRect<NativeLayout>(address, list.size()));
    if (list.back().kind == MOUSE_END_OF_LIST) return list;
  }
}

// Returns the address of the services field inside an ImportTable for the module's layout.
uint64_t RecordReader::ImportTableServices(uint64_t import_table) const {
  return import_table + (module_.pointer_size() == 4 ? offsetof(Guest32Layout::ImportTable, services)
                                                     : offsetof(NativeLayout::ImportTable, services));
}

uint64_t RecordReader::StaticImageWord(uint64_t element) const {
  return element + (module_.pointer_size() == 4 ? offsetof(Guest32Layout::StaticImageElement, image)
                                                : offsetof(NativeLayout::StaticImageElement, image));
}

uint64_t RecordReader::VariableValue(uint64_t variable) const {
  return variable + (module_.pointer_size() == 4 ? offsetof(Guest32Layout::ModuleVariable, value)
                                                 : offsetof(NativeLayout::ModuleVariable, value));
}

// The id is the 32-bit word at the ModuleVariable's own address.
int32_t RecordReader::VariableId(uint64_t variable) const {
  return Read<int32_t>(variable, [&] { return "the ModuleVariable at " + Hex(variable); });
}

// Allocates a 16-byte record in module memory holding the resource id, width, height and a zero
// word. It then writes the record's address, pointer_size bytes long, into the element's image
// field and returns that address.
uint64_t GiveImageRecord(LoadedModule& module, uint64_t element, uint32_t resource_id, Point size) {
  const uint32_t image[4] = {resource_id, static_cast<uint32_t>(size.x), static_cast<uint32_t>(size.y), 0};
  const uint64_t record = module.Allocate(sizeof image);
  module.Write(record, image, sizeof image);
  try {
    // An error from this write is rethrown with the element's address added as context.
    module.Write(RecordReader(module).StaticImageWord(element), &record, static_cast<size_t>(module.pointer_size()));
  } catch (const ModuleError& e) {
    throw InContext(e, module.path(), "the image word of the static image at " + Hex(element));
  }
  return record;
}

}  // namespace gaugehost
