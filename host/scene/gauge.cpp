#include "host/scene/gauge.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "frame/gauge_records.h"
#include "host/scene/needle.h"

namespace gaugehost {

namespace {
constexpr size_t kMaxElements = 64;  // a gauge has a handful; more means a broken tree

std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

const char* KindName(int32_t kind) {
  switch (kind) {
    case ELEMENT_STATIC_IMAGE: return "static image";
    case ELEMENT_NEEDLE: return "needle";
    case ELEMENT_SPRITE: return "sprite";
    default: return "element";
  }
}
}  // namespace

const char* FailureActionName(int32_t action) {
  switch (action) {
    case FAILURE_NONE: return "no effect";
    case FAILURE_FREEZE: return "keeps its last value";
    case FAILURE_READS_ZERO: return "its variables read 0";
    default: return "unknown action, no effect";
  }
}

const HostEvent* FindHostEvent(uint32_t event) {
  static const HostEvent kEvents[] = {
      {65884, 76, -0.01, "lowers the pressure setting (variable 76) by 0.01"},
      {65883, 76, +0.01, "raises the pressure setting (variable 76) by 0.01"},
  };
  for (const HostEvent& e : kEvents)
    if (e.event == event) return &e;
  return nullptr;
}

double Variables::Get(int32_t id) const {
  auto it = values_.find(id);
  return it == values_.end() ? 0.0 : it->second;
}

Gauge::Gauge(std::unique_ptr<LoadedModule> module, Variables* variables)
    : module_(std::move(module)), variables_(variables), reader_(*module_) {}

Gauge::~Gauge() { module_->SetServiceHandler(nullptr); }

int32_t Gauge::LibraryMain(uint32_t reason) {
  const uint64_t args[3] = {module_->ResourceHandle(), reason, 0};
  return static_cast<int32_t>(module_->CallInt(module_->EntryPoint(), args, "the library main routine"));
}

void Gauge::Load() {
  if (int32_t r = LibraryMain(1); r != 1)
    throw ModuleError(module_->path() + ": the library main routine refused to load (returned " + std::to_string(r) +
                      ")");
  linkage_ = reader_.Linkage(module_->ExportAddress("Linkage"));
  if (linkage_.gauges.empty()) throw ModuleError(module_->path() + ": Linkage lists no gauge");
  header_ = reader_.GaugeHeader(linkage_.gauges[0]);
  import_table_ = module_->ExportAddress("ImportTable");
  uint64_t table = module_->ServiceTable();
  module_->Write(reader_.ImportTableServices(import_table_), &table, static_cast<size_t>(module_->pointer_size()));
  module_->SetServiceHandler(this);
}

uint64_t Gauge::RootElement() const { return reader_.Pointer(header_.root_element); }

template <class... A>
void Gauge::CallFrame(uint64_t routine, const char* name, A... args) {
  if (!routine) throw ModuleError(module_->path() + ": the gauge has no " + name + " routine");
  const uint64_t list[] = {0, static_cast<uint64_t>(args)...};
  module_->CallInt(routine, std::span<const uint64_t>(list + 1, sizeof...(A)), name);
  // Value routines are module code: they run once the routine that asked for the update has returned.
  if (std::exchange(update_requested_, false)) UpdateElements();
  if (std::exchange(draw_requested_, false)) ++draws_;
}

void Gauge::Install() { CallFrame(header_.install, "Install", module_->ResourceHandle()); }
void Gauge::Query() { CallFrame(header_.query, "Query"); }
void Gauge::Initialize() { CallFrame(header_.initialize, "Initialize"); }
void Gauge::Update() { CallFrame(header_.update, "Update"); }
void Gauge::Generate(uint32_t value) { CallFrame(header_.generate, "Generate", value); }
void Gauge::Draw() { CallFrame(header_.draw, "Draw"); }
void Gauge::Kill() { CallFrame(header_.kill, "Kill"); }

void Gauge::Service(int slot, std::span<const uint64_t> args) {
  const ServiceSlot* s = FindServiceSlot(slot);
  calls_.push_back({s->name, std::vector<uint64_t>(args.begin(), args.end())});
  switch (slot) {
    case 25: InstallElements(args[0], args[1]); break;
    case 27: update_requested_ = true; break;
    case 29: draw_requested_ = true; break;
    case 31: installed_ = false; break;
    case 32: {
      int32_t size[2];
      module_->Read(args[2], size, sizeof size);
      face_size_ = {size[0], size[1]};
      mouse_list_ = args[0];
      mouse_rects_ = reader_.MouseRects(args[0]);
      PlaceMouseAreas();
      break;
    }
    case 33: mouse_registered_ = true; break;
    case 34: mouse_registered_ = false; break;
    case 38:
    case 40: WriteVariable(args[0], reader_.VariableId(args[0])); break;
    default: break;  // Query, Initialize and Generate ask nothing of this host
  }
}

IndexedBitmap Gauge::LoadBitmap(uint64_t resources, uint32_t id, const char* role) const {
  auto data = module_->Bitmap(resources, id);
  if (!data) throw ModuleError(module_->path() + ": " + role + " bitmap " + std::to_string(id) + " is missing");
  return ParseBitmap(*data, module_->path() + ": bitmap " + std::to_string(id));
}

void Gauge::AddElement(uint64_t address, int depth, std::vector<uint64_t>& path) {
  if (std::find(path.begin(), path.end(), address) != path.end())
    throw ModuleError(module_->path() + ": the element tree loops back to the element at " + Hex(address));
  if (elements_.size() == kMaxElements)
    throw ModuleError(module_->path() + ": the element tree has more than " + std::to_string(kMaxElements) +
                      " elements");
  ElementState e;
  e.record = reader_.Element(address);
  e.depth = depth;
  e.failures = reader_.Failures(e.record.failures_address);
  const ElementRecord& r = e.record;
  if (r.kind != ELEMENT_STATIC_IMAGE && r.kind != ELEMENT_NEEDLE && r.kind != ELEMENT_SPRITE)
    throw ModuleError(module_->path() + ": the element at " + Hex(address) + " has unknown kind " +
                      std::to_string(r.kind));
  size_t index = elements_.size();
  elements_.push_back(std::move(e));
  path.push_back(address);
  std::vector<uint64_t> children;
  if (r.next_elements) children = reader_.PointerList(r.next_elements, kMaxElements, "an element's next_elements list");
  for (uint64_t child : children) {
    elements_[index].children.push_back(elements_.size());
    AddElement(child, depth + 1, path);
  }
  path.pop_back();
}

void Gauge::InstallElements(uint64_t root, uint64_t resources) {
  elements_.clear();
  std::vector<uint64_t> path;
  AddElement(root, 0, path);
  for (ElementState& e : elements_) {
    const ElementRecord& r = e.record;
    e.bitmap = LoadBitmap(resources, r.resource_id, KindName(r.kind));
    e.picture = ToPicture(e.bitmap, r.image_flags & IMAGE_TRANSPARENCY);
    if (r.kind == ELEMENT_SPRITE) e.mask = LoadBitmap(resources, r.resource_id + 3, "sprite mask");
    if (r.kind == ELEMENT_NEEDLE) e.scale_angles = ScaleAngles(r.position, r.table);
    if (r.kind == ELEMENT_STATIC_IMAGE) {
      // The host's record of the loaded bitmap: its id, then the size that Install hands to the mouse services.
      const uint32_t image[4] = {r.resource_id, static_cast<uint32_t>(e.bitmap.width),
                                 static_cast<uint32_t>(e.bitmap.height), 0};
      uint64_t record = module_->Allocate(sizeof image);
      module_->Write(record, image, sizeof image);
      module_->Write(reader_.StaticImageWord(r.address), &record, static_cast<size_t>(module_->pointer_size()));
    }
  }
  installed_ = true;
}

void Gauge::PlaceMouseAreas() {
  // Boxes are relative to the enclosing parent; the outermost parent's (0,0,0,0) is the whole gauge.
  mouse_areas_.clear();
  std::vector<Box> parents;
  auto fail = [&](const std::string& why) { return ModuleError(module_->path() + ": the mouse list " + why); };
  for (const MouseRectRecord& m : mouse_rects_) {
    Box origin = parents.empty() ? Box{} : parents.back();
    // Placed in 64 bits: a box beyond the range of pixel numbers is the module's fault, never an overflow here.
    const int64_t x = int64_t{origin.x} + m.box.x, y = int64_t{origin.y} + m.box.y;
    const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(x) || !fits(y) || !fits(x + m.box.width) || !fits(y + m.box.height))
      throw fail("places a box beyond the range of pixel numbers");
    Box box{static_cast<int32_t>(x), static_cast<int32_t>(y), m.box.width, m.box.height};
    switch (m.kind) {
      case MOUSE_PARENT:
        if (parents.empty() && !m.box.x && !m.box.y && !m.box.width && !m.box.height)
          box = {0, 0, face_size_.x, face_size_.y};
        mouse_areas_.push_back({m, box, static_cast<int>(parents.size())});
        parents.push_back(box);
        break;
      case MOUSE_CHILD:
        if (parents.empty()) throw fail("has a child outside every parent");
        mouse_areas_.push_back({m, box, static_cast<int>(parents.size())});
        break;
      case MOUSE_END_OF_PARENT:
        if (parents.empty()) throw fail("ends a parent it never began");
        parents.pop_back();
        break;
      case MOUSE_END_OF_LIST:
        if (!parents.empty()) throw fail("ends before its parents do");
        return;
      default: throw fail("has a record of unknown kind " + std::to_string(m.kind));
    }
  }
}

std::string Gauge::Click(int x, int y) {
  for (const MouseArea& a : mouse_areas_) {
    const MouseRectRecord& m = a.record;
    if (m.kind != MOUSE_CHILD || !(m.mouse_flags & kMouseLeftSingle)) continue;
    if (x < a.box.x || y < a.box.y || x >= a.box.x + a.box.width || y >= a.box.y + a.box.height) continue;
    std::string what;
    if (m.mouse_function) {
      const uint64_t args[2] = {kMouseLeftSingle, 0};
      module_->CallInt(m.mouse_function, args,
                       "the mouse function at (" + std::to_string(x) + "," + std::to_string(y) + ")");
      what = "called the mouse function";
    }
    if (m.event_id) {
      const HostEvent* e = FindHostEvent(m.event_id);
      if (e) {
        double v = std::round((variables_->Get(e->variable) + e->step) * 100) / 100;
        variables_->Set(e->variable, v);
      }
      what += (what.empty() ? "" : ", ") + std::string("raised event ") + std::to_string(m.event_id) +
              (e ? std::string(": ") + e->meaning : std::string(", which this host ignores"));
    }
    return what.empty() ? "the area does nothing" : what;
  }
  return "no clickable area there";
}

int32_t Gauge::FailureActionOf(const ElementState& e) const {
  int32_t action = FAILURE_NONE;
  for (const Failure& f : e.failures)
    if (std::find(failures_.begin(), failures_.end(), f.key) != failures_.end()) action = std::max(action, f.action);
  return action;
}

void Gauge::WriteVariable(uint64_t variable, int32_t id) {
  variables_read_.insert(id);
  double value = variables_read_zero_ ? 0.0 : variables_->Get(id);
  module_->Write(reader_.VariableValue(variable), &value, sizeof value);
}

std::string Gauge::RoutineName(const ElementState& e, const char* role) const {
  return std::string(role) + " of " + KindName(e.record.kind) + " " + std::to_string(e.record.resource_id);
}

double Gauge::AxisValue(const Axis& axis, const char* what) {
  if (axis.id == 0) return 0;  // an axis no variable drives
  WriteVariable(axis.source, axis.id);
  const uint64_t args[1] = {axis.source};
  double raw = axis.callback          ? module_->CallDouble(axis.callback, args, what)
               : variables_read_zero_ ? 0.0
                                      : variables_->Get(axis.id);
  return axis.scale * raw;
}

void Gauge::UpdateElements() {
  variables_read_zero_ = false;
  for (ElementState& e : elements_) {
    const ElementRecord& r = e.record;
    int32_t failure = FailureActionOf(e);
    if (failure == FAILURE_FREEZE && e.placed) continue;
    variables_read_zero_ = failure == FAILURE_READS_ZERO;
    if (r.kind == ELEMENT_NEEDLE) {
      WriteVariable(r.source.source, r.source.id);
      const uint64_t args[1] = {r.source.source};
      e.value = r.source.callback ? module_->CallDouble(r.source.callback, args, RoutineName(e, "the value routine"))
                : variables_read_zero_ ? 0.0
                                       : variables_->Get(r.source.id);
      double target = r.table.empty() ? e.value : AngleForValue(r.table, e.scale_angles, e.value);
      // The first update places the needle; later ones turn it at most max_step_degrees.
      e.angle = e.placed ? StepTowards(e.angle, target, r.max_step_degrees) : target;
      e.placed = true;
    } else if (r.kind == ELEMENT_SPRITE) {
      e.dx = AxisValue(r.x, RoutineName(e, "the x routine").c_str());
      e.dy = AxisValue(r.y, RoutineName(e, "the y routine").c_str());
      e.turn = AxisValue(r.angle, RoutineName(e, "the angle routine").c_str());
      e.placed = true;
    }
    variables_read_zero_ = false;
  }
}

bool Gauge::Hidden(const ElementState& e) const { return reader_.ImageFlags(e.record.address) & IMAGE_HIDDEN; }

}  // namespace gaugehost
