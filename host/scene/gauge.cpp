/*
 * Runs a loaded module's gauge routines and answers the service calls it makes back, keeping the
 * gauge's element states, mouse areas and the variables it has read. Load must come first: it runs
 * the library main routine, reads Linkage and the first gauge's header, and writes the host's
 * service table into the module's import table so that service calls reach Service. Every gauge
 * routine then goes through CallFrame, which acts on the update and draw requests Service recorded
 * while the routine ran, then rereads the hidden bits. Install fills the elements through
 * InstallElements, and UpdateElements turns variables or value routines into needle angles and
 * sprite offsets. Click finds the first clickable area, runs its mouse function and applies a host
 * event's step to the shared Variables.
 */
#include "host/scene/gauge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "frame/gauge_records.h"
#include "frame/host_numbers.h"
#include "frame/panel_services.h"
#include "host/load/grammar.h"
#include "host/load/input.h"
#include "host/load/names.h"
#include "host/scene/needle.h"

namespace gaugehost {

namespace {

// Reads the element tree through the running module into the gauge's elements, with their failure lists.
class TreeLoader : public ElementTreeReader {
 public:
  // Holds references only: the elements are the gauge's vector, filled in place.
  TreeLoader(const RecordReader& reader, std::vector<ElementState>& elements) : reader_(reader), elements_(elements) {}

  // Read and Take are paired. Read fills read_ with the record and its failure list, naming it by
  // its parent for errors, and Take moves it into the vector, so a Take must follow each Read.
  std::optional<int32_t> Read(uint64_t address, std::optional<size_t> parent) override {
    read_ = ElementState{};
    read_.record = reader_.Element(
        address, parent ? "the element at " + Hex(address) + " that " + Name(elements_[*parent]) + " lists"
                        : "the root element at " + Hex(address));
    read_.failures = reader_.Failures(read_.record.failures_address, Name(read_));
    return read_.record.kind;
  }

  // Appends the element read last at its depth, links it to its parent's children, and returns its
  // child pointers, at most kMaxElements of them.
  std::optional<std::vector<uint64_t>> Take(size_t index, std::optional<size_t> parent, int depth) override {
    read_.depth = depth;
    if (parent) elements_[*parent].children.push_back(index);
    elements_.push_back(std::move(read_));
    const uint64_t children = elements_.back().record.next_elements;
    // A null next_elements is a leaf: an empty list, not nullopt.
    if (!children) return std::vector<uint64_t>{};
    return reader_.PointerList(children, kMaxElements, "the next_elements list of " + Name(elements_.back()));
  }

 private:
  static std::string Name(const ElementState& e) { return ElementName(e.record.kind, e.record.resource_id); }

  const RecordReader& reader_;
  std::vector<ElementState>& elements_;
  ElementState read_;
};

}  // namespace

// Any action code other than the three listed reads as having no effect.
const char* FailureActionName(int32_t action) {
  switch (action) {
    case FAILURE_NONE: return "listed, with no effect";
    case FAILURE_FREEZE: return "frozen at the last value";
    case FAILURE_READS_ZERO: return "every variable read as 0";
    default: return "an unknown action, no effect";
  }
}

// Only the two pressure setting events are known; a linear search gives nullptr for every other
// event.
const HostEvent* FindHostEvent(uint32_t event) {
  static const HostEvent kEvents[] = {
      {EVENT_PRESSURE_SETTING_DOWN, VAR_PRESSURE_SETTING, -kPressureSettingEventStep, "the pressure setting"},
      {EVENT_PRESSURE_SETTING_UP, VAR_PRESSURE_SETTING, +kPressureSettingEventStep, "the pressure setting"},
  };
  for (const HostEvent& e : kEvents)
    if (e.event == event) return &e;
  return nullptr;
}

// The sign of the step picks the verb and its absolute value the amount: a step of -0.5 gives
// "lowers the pressure setting by" 0.5, followed by the variable's short unit when it has one.
std::string EventWords(const HostEvent& e) {
  const VariableWords* v = FindVariableWords(e.variable);
  return std::string(e.step > 0 ? "raises " : "lowers ") + e.what + " by " + FormatNumber(std::fabs(e.step)) +
         (v && *v->short_unit ? std::string(" ") + v->short_unit : "");
}

// A variable never set reads as 0.
double Variables::Get(int32_t id) const {
  auto it = values_.find(id);
  return it == values_.end() ? 0.0 : it->second;
}

Gauge::Gauge(std::unique_ptr<LoadedModule> module, Variables* variables)
    : module_(std::move(module)), variables_(variables), reader_(*module_) {}

// Clears the handler so the module's service calls no longer reach a destroyed gauge.
Gauge::~Gauge() { module_->SetServiceHandler(nullptr); }

// Arguments are the resource handle, the reason and 0; the result is cut to 32 bits.
int32_t Gauge::LibraryMain(uint32_t reason) {
  const uint64_t args[3] = {module_->ResourceHandle(), reason, 0};
  return static_cast<int32_t>(
      module_->Call(RoutineType::kLibraryMain, module_->EntryPoint(), args, "the library main routine"));
}

// Reason 1 is the load; any result other than 1 is a refusal.
void Gauge::Load() {
  if (int32_t r = LibraryMain(1); r != 1)
    throw ModuleError(module_->path() + ": the library main routine refused to load (returned " + std::to_string(r) +
                      ")");
  linkage_ = reader_.Linkage(module_->ExportAddress("Linkage"));
  if (linkage_.gauges.empty()) throw ModuleError(module_->path() + ": Linkage lists no gauge");
  // Only the first gauge that Linkage lists is used.
  header_ = reader_.GaugeHeader(linkage_.gauges[0]);
  import_table_ = module_->ExportAddress("ImportTable");
  uint64_t table = module_->ServiceTable();
  // The host's service table goes into the import table's service slot, written at the module's
  // pointer width, before the handler is set.
  module_->Write(reader_.ImportTableServices(import_table_), &table, static_cast<size_t>(module_->pointer_size()));
  module_->SetServiceHandler(this);
}

uint64_t Gauge::RootElement() const { return reader_.Pointer(header_.root_element, "the GaugeHeader's root pointer"); }

template <class... A>
void Gauge::CallFrame(RoutineType type, uint64_t routine, const char* name, A... args) {
  if (!routine) throw ModuleError(module_->path() + ": the gauge has no " + name + " routine");
  const uint64_t list[] = {0, static_cast<uint64_t>(args)...};
  module_->Call(type, routine, std::span<const uint64_t>(list + 1, sizeof...(A)), name);
  // Value routines are module code: they run once the routine that asked for the update has returned.
  if (std::exchange(update_requested_, false)) UpdateElements();
  // A draw request is only counted; nothing is drawn here.
  if (std::exchange(draw_requested_, false)) ++draws_;
  ReadHiddenBits();
}

// Each element's hidden flag comes from the IMAGE_HIDDEN bit of its image flags in module memory.
void Gauge::ReadHiddenBits() {
  // Only module code changes the bits: read once a routine returns, not each time a frame is compared.
  for (ElementState& e : elements_) e.hidden = reader_.ImageFlags(e.record.address) & IMAGE_HIDDEN;
}

// Install is expected to call InstallElements through Service, which fills elements_.
void Gauge::Install() {
  CallFrame(RoutineType::kInstall, header_.install, "Install", module_->ResourceHandle());
  // Everything after draws the elements: a gauge without them is the module's fault, said here.
  if (elements_.empty())
    throw ModuleError(module_->path() + ": Install installed no elements (it must call InstallElements with the " +
                      "gauge's element tree)");
}
void Gauge::Query() { CallFrame(RoutineType::kGaugeRoutine, header_.query, "Query"); }
void Gauge::Initialize() { CallFrame(RoutineType::kGaugeRoutine, header_.initialize, "Initialize"); }
void Gauge::Update() { CallFrame(RoutineType::kGaugeRoutine, header_.update, "Update"); }
void Gauge::Generate(uint32_t value) { CallFrame(RoutineType::kGenerate, header_.generate, "Generate", value); }
void Gauge::Draw() { CallFrame(RoutineType::kGaugeRoutine, header_.draw, "Draw"); }
void Gauge::Kill() { CallFrame(RoutineType::kGaugeRoutine, header_.kill, "Kill"); }

void Gauge::Service(int slot, std::span<const uint64_t> args) {
  const ServiceSlot* s = FindServiceSlot(slot);
  // When recording, every service call is kept with its name and arguments, whatever the slot.
  if (recording_calls_) calls_.push_back({s->name, std::vector<uint64_t>(args.begin(), args.end())});
  switch (slot) {
    case SLOT_INSTALL_ELEMENTS: InstallElements(args[0], args[1]); break;
    case SLOT_UPDATE_ELEMENTS: update_requested_ = true; break;
    case SLOT_DRAW_ELEMENTS: draw_requested_ = true; break;
    case SLOT_KILL_ELEMENTS: installed_ = false; break;
    // Needs args[0] as the rectangle list and args[2] pointing to two 32-bit integers, the face
    // size; the size is read first because PlaceMouseAreas measures against it.
    case SLOT_INSTALL_MOUSE_RECTS: {
      int32_t size[2];
      try {
        module_->Read(args[2], size, sizeof size);
      } catch (const ModuleError& e) {
        throw InContext(e, module_->path(), "the face size it passed");
      }
      face_size_ = {size[0], size[1]};
      mouse_list_ = args[0];
      mouse_rects_ = reader_.MouseRects(args[0]);
      PlaceMouseAreas();
      break;
    }
    case SLOT_REGISTER_MOUSE_RECTS: mouse_registered_ = true; break;
    case SLOT_UNREGISTER_MOUSE_RECTS: mouse_registered_ = false; break;
    case SLOT_INITIALIZE_VARIABLE:
    // Both slots write the variable's current value into the module's variable record.
    case SLOT_LOOKUP_VARIABLE: WriteVariable(args[0], reader_.VariableId(args[0])); break;
    default: break;  // Query, Initialize and Generate ask nothing of this host
  }
}

// A missing resource throws, naming its role and number.
std::shared_ptr<const IndexedBitmap> Gauge::LoadBitmap(uint64_t resources, uint32_t id, const char* role) const {
  std::shared_ptr<const IndexedBitmap> bitmap = module_->ParsedBitmap(resources, id);
  if (!bitmap) throw ModuleError(module_->path() + ": " + role + " bitmap " + std::to_string(id) + " is missing");
  return bitmap;
}

void Gauge::InstallElements(uint64_t root, uint64_t resources) {
  static std::atomic<uint64_t> installs{0};
  // A process-wide atomic counter gives every install, of any gauge, its own serial.
  serial_ = ++installs;
  elements_.clear();
  installed_ = false;
  try {
    TreeLoader loader(reader_, elements_);
    // The tree walk stops at the first problem it finds.
    WalkElementTree(root, loader, StopAtFirstProblem(module_->path()));
    // Each resource read once: the elements showing the same bitmap share it (and the gauges sharing the image).
    std::map<uint32_t, std::shared_ptr<const IndexedBitmap>> bitmaps;
    // bitmaps[id] creates an empty pointer on the first lookup, which is filled once, so each
    // resource id is parsed once per install.
    auto bitmap = [&](uint32_t id, const char* role) {
      std::shared_ptr<const IndexedBitmap>& b = bitmaps[id];
      if (!b) b = LoadBitmap(resources, id, role);
      return b;
    };
    for (ElementState& e : elements_) {
      const ElementRecord& r = e.record;
      e.shared_bitmap = bitmap(r.resource_id, KindName(r.kind));
      if (r.kind == ELEMENT_SPRITE) {
        // A sprite's mask is the resource three past its bitmap: bitmap 300 takes mask 303.
        e.shared_mask = bitmap(r.resource_id + 3, "sprite mask");
        // Indexes 0, 1 and 2 are the x, y and angle routines, as UpdateElements uses them.
        e.routine_names = {RoutineName(e, "the x routine"), RoutineName(e, "the y routine"),
                           RoutineName(e, "the angle routine")};
      }
      if (r.kind == ELEMENT_NEEDLE) {
        e.scale_angles = ScaleAngles(r.position, r.table);
        e.routine_names[0] = RoutineName(e, "the value routine");
      }
      if (r.kind == ELEMENT_STATIC_IMAGE) {
        // A static image's record is handed its bitmap's width and height.
        GiveImageRecord(*module_, r.address, r.resource_id, {e.bitmap().width, e.bitmap().height});
      }
    }
  } catch (...) {
    // No half-installed gauge: the elements are all there with their bitmaps, or none is.
    elements_.clear();
    throw;
  }
  // Set only once every element has its bitmaps.
  installed_ = true;
}

// Rectangles are taken in order; those the grammar gives a box become areas with its depth, and
// the first end or broken record drops every rectangle after it.
void Gauge::PlaceMouseAreas() {
  mouse_areas_.clear();
  MouseListGrammar grammar(face_size_, StopAtFirstProblem(module_->path()));
  for (size_t i = 0; i < mouse_rects_.size(); ++i) {
    const MouseListGrammar::Step step = grammar.Take(i, mouse_rects_[i]);
    if (step.box) mouse_areas_.push_back({mouse_rects_[i], *step.box, static_cast<int>(step.depth)});
    if (step.ended || step.broken) return;
  }
}

// A child area with a mouse function and unknown event 7 reads "calls the module's mouse function
// and raises event 7, which this host ignores"; one with neither "does nothing".
std::string AreaDoes(const MouseRectRecord& m) {
  if (m.kind != MOUSE_CHILD || !(m.mouse_flags & kMouseLeftSingle)) return "takes no left click";
  std::string does = m.mouse_function ? "calls the module's mouse function" : "";
  if (m.event_id) {
    const HostEvent* e = FindHostEvent(m.event_id);
    does += (does.empty() ? "" : " and ") +
            (e ? EventWords(*e) + " (event " + std::to_string(m.event_id) + ")"
               : "raises event " + std::to_string(m.event_id) + ", which this host ignores");
  }
  return does.empty() ? "does nothing" : does;
}

// Where clickable areas overlap, the first in list order wins; -1 when none contains the point.
int Gauge::AreaAt(int x, int y) const {
  for (size_t k = 0; k < mouse_areas_.size(); ++k) {
    const MouseArea& a = mouse_areas_[k];
    if (a.record.kind == MOUSE_CHILD && (a.record.mouse_flags & kMouseLeftSingle) && a.box.Contains(x, y))
      return static_cast<int>(k);
  }
  return -1;
}

std::string Gauge::Click(int x, int y) {
  if (const int k = AreaAt(x, y); k >= 0) {
    const MouseRectRecord& m = mouse_areas_[k].record;
    if (m.mouse_function) {
      const uint64_t args[2] = {kMouseLeftSingle, 0};
      module_->Call(RoutineType::kMouseFunction, m.mouse_function, args,
                    "the mouse function at (" + std::to_string(x) + "," + std::to_string(y) + ")");
      // The mouse function is module code and may change the hidden bits.
      ReadHiddenBits();
    }
    if (const HostEvent* e = m.event_id ? FindHostEvent(m.event_id) : nullptr) {
      // The new value is rounded to hundredths, so 29.92 plus a step of 0.01 is stored as 29.93,
      // without the floating sum's tail.
      double v = std::round((variables_->Get(e->variable) + e->step) * 100) / 100;
      variables_->Set(e->variable, v);
    }
    // The area's words are returned whether or not its routine or event did anything.
    return AreaDoes(m);
  }
  return "no clickable area there";
}

// Takes the largest action code among the element's failures that are in force in failures_;
// FAILURE_NONE when none is.
int32_t Gauge::FailureActionOf(const ElementState& e) const {
  int32_t action = FAILURE_NONE;
  for (const Failure& f : e.failures)
    if (std::find(failures_.begin(), failures_.end(), f.key) != failures_.end()) action = std::max(action, f.action);
  return action;
}

// Every variable the module asks for is recorded as read, and under a reads-zero failure it is
// given 0 instead of its value.
void Gauge::WriteVariable(uint64_t variable, int32_t id) {
  variables_read_.insert(id);
  double value = variables_read_zero_ ? 0.0 : variables_->Get(id);
  module_->Write(reader_.VariableValue(variable), &value, sizeof value);
}

std::string Gauge::RoutineName(const ElementState& e, const char* role) const {
  return std::string(role) + " of " + ElementName(e.record.kind, e.record.resource_id);
}

double Gauge::AxisValue(const Axis& axis, const std::string& what) {
  // Id 0 marks an axis no variable drives: it stays at 0 and no routine runs.
  if (axis.id == 0) return 0;  // an axis no variable drives
  WriteVariable(axis.source, axis.id);
  const uint64_t args[1] = {axis.source};
  // The axis's routine, when it has one, gives the raw value; else the variable does. The scale
  // applies to either.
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
    // A frozen element keeps its readings only once it has been placed, so a freeze in force from
    // the start still lets the first update place it.
    if (failure == FAILURE_FREEZE && e.placed) continue;
    // The reads-zero flag covers only this element's variables and routine calls and is cleared
    // after it.
    variables_read_zero_ = failure == FAILURE_READS_ZERO;
    if (r.kind == ELEMENT_NEEDLE) {
      WriteVariable(r.source.source, r.source.id);
      const uint64_t args[1] = {r.source.source};
      e.value = r.source.callback      ? module_->CallDouble(r.source.callback, args, e.routine_names[0])
                : variables_read_zero_ ? 0.0
                                       : variables_->Get(r.source.id);
      // A needle without a table takes its value as its angle.
      double target = r.table.empty() ? e.value : AngleForValue(r.table, e.scale_angles, e.value);
      // The first update places the needle; later ones turn it at most max_step_degrees.
      e.angle = e.placed ? StepTowards(e.angle, target, r.max_step_degrees) : target;
      e.placed = true;
    } else if (r.kind == ELEMENT_SPRITE) {
      e.dx = AxisValue(r.x, e.routine_names[0]);
      e.dy = AxisValue(r.y, e.routine_names[1]);
      e.turn = AxisValue(r.angle, e.routine_names[2]);
      e.placed = true;
    }
    variables_read_zero_ = false;
  }
}

// Values are compared bit for bit, so a NaN matches an identical NaN while 0.0 and -0.0 differ.
bool SameReadings(const std::vector<ElementReading>& a, const std::vector<ElementReading>& b) {
  if (a.size() != b.size()) return false;
  auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].placed != b[i].placed || a[i].hidden != b[i].hidden || !same(a[i].value, b[i].value) ||
        !same(a[i].angle, b[i].angle) || !same(a[i].dx, b[i].dx) || !same(a[i].dy, b[i].dy) ||
        !same(a[i].turn, b[i].turn))
      return false;
  return true;
}

// One reading per element, in the gauge's order.
std::vector<ElementReading> ReadElements(const Gauge& gauge) {
  std::vector<ElementReading> readings;
  readings.reserve(gauge.elements().size());
  for (const ElementState& e : gauge.elements()) readings.push_back(e);
  return readings;
}

}  // namespace gaugehost
