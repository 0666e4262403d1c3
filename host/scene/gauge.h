// One gauge of a loaded module, driven the way the simulator drives it: the library main routine, the
// service table in ImportTable, then Install, the per-frame routines and Kill. The twelve panel services are
// implemented here; what needs the module's own code (value routines) runs once the calling routine returns.
#ifndef HOST_SCENE_GAUGE_H
#define HOST_SCENE_GAUGE_H
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frame/host_numbers.h"
#include "host/load/bitmap.h"
#include "host/load/module.h"
#include "host/load/records.h"

namespace gaugehost {

// The panel's lights: by day, or at night with the panel lit (the drawing stage makes the night pictures).
enum class Lighting { kDay, kNight };

// The simulator's variables by number; a variable never set reads 0.
class Variables {
 public:
  double Get(int32_t id) const;
  void Set(int32_t id, double value) { values_[id] = value; }
  const std::map<int32_t, double>& all() const { return values_; }

 private:
  std::map<int32_t, double> values_;
};

struct ServiceCall {
  std::string name;
  std::vector<uint64_t> args;
};

// A mouse rectangle placed on the gauge: its box in gauge pixels, with what a click on it does.
struct MouseArea {
  MouseRectRecord record;
  Rect box;
  int depth = 0;
};

// How the host reacts to a failure listed for an element. The values are the modules' `action` numbers.
enum FailureAction : int32_t {
  FAILURE_NONE = FAILURE_ACTION_NONE,              // listed, with no effect on drawing
  FAILURE_FREEZE = FAILURE_ACTION_FREEZE,          // the element keeps the value it had
  FAILURE_READS_ZERO = FAILURE_ACTION_READS_ZERO,  // every variable the element reads reads 0
};
const char* FailureActionName(int32_t action);

// What the host makes of the event numbers a mouse area raises, with the variable each changes.
struct HostEvent {
  uint32_t event;
  int32_t variable;
  double step;
  const char* what;  // what the step changes: "the pressure setting"
};
const HostEvent* FindHostEvent(uint32_t event);
// What the event does, in the words every command uses: "raises the pressure setting by 0.01 inHg".
std::string EventWords(const HostEvent& e);

// What a left click on a mouse area does, in the words every command uses: "calls the module's mouse function",
// "raises the pressure setting by 0.01 inHg (event 65883)", "does nothing", "takes no left click".
std::string AreaDoes(const MouseRectRecord& area);

// The simulator's left-button click, as the mouse areas' flags name it.
constexpr uint32_t kMouseLeftSingle = MOUSE_LEFT_SINGLE;

inline const IndexedBitmap kNoBitmap;

// What one element shows now, as far as an update can change it.
struct ElementReading {
  bool placed = false;
  // Needles: the last value routine result, as it returned it, and the drawn angle.
  double value = 0;
  double angle = 0;
  // Sprites: the three axis values.
  double dx = 0, dy = 0, turn = 0;
  bool hidden = false;  // the record's hidden bit, as the module left it after its last routine
};
// Equal bit for bit, NaN equal to NaN: a routine that gives NaN gives the same picture each time.
bool SameReadings(const std::vector<ElementReading>& a, const std::vector<ElementReading>& b);

struct ElementState : ElementReading {
  ElementRecord record;
  std::vector<size_t> children;  // indices into Gauge::elements()
  int depth = 0;
  std::vector<Failure> failures;
  // The element's bitmaps, empty until it is installed. Each is read once per resource and shared by every
  // element that shows it: a module may list one large bitmap many times.
  const IndexedBitmap& bitmap() const { return shared_bitmap ? *shared_bitmap : kNoBitmap; }
  const IndexedBitmap& mask() const { return shared_mask ? *shared_mask : kNoBitmap; }  // sprites only
  std::shared_ptr<const IndexedBitmap> shared_bitmap, shared_mask;
  // Needles: the table's angles along the scale.
  std::vector<double> scale_angles;
  // How errors name its value routines (a needle's, or a sprite's x, y and angle ones), made once it is installed
  // rather than on every call.
  std::array<std::string, 3> routine_names;
};

class Gauge : public ServiceHandler {
 public:
  Gauge(std::unique_ptr<LoadedModule> module, Variables* variables);
  ~Gauge() override;
  Gauge(const Gauge&) = delete;
  Gauge& operator=(const Gauge&) = delete;

  // Loads the module as the simulator does: main routine (reason 1), Linkage, gauge header, ImportTable.
  void Load();
  int32_t LibraryMain(uint32_t reason);
  void Install();
  void Query();
  void Initialize();
  void Update();
  void Generate(uint32_t value);
  void Draw();
  void Kill();

  LoadedModule& module() { return *module_; }
  const LinkageRecord& linkage() const { return linkage_; }
  const GaugeHeaderRecord& header() const { return header_; }
  uint64_t RootElement() const;  // the root pointer's current value
  const std::vector<ElementState>& elements() const { return elements_; }
  const std::vector<MouseRectRecord>& mouse_rects() const { return mouse_rects_; }
  bool mouse_registered() const { return mouse_registered_; }
  Point face_size() const { return face_size_; }
  // The service calls the module has made while recording was on (off by default: the log grows with every
  // call, which only a test asks to see).
  void RecordCalls(bool on) { recording_calls_ = on; }
  const std::vector<ServiceCall>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

  const std::vector<MouseArea>& mouse_areas() const { return mouse_areas_; }
  // A left click at gauge pixel (x, y): calls the mouse function or raises the event of the child area there.
  // Returns what the area does (AreaDoes), or that there is none.
  std::string Click(int x, int y);
  // The index in mouse_areas() of the child area a left click at (x, y) reaches, or -1.
  int AreaAt(int x, int y) const;

  // Host failures now in force; elements listing them react by their action.
  void SetFailures(std::vector<int32_t> keys) { failures_ = std::move(keys); }

  // Every variable the gauge has read so far: its elements' own and those its routines looked up.
  const std::set<int32_t>& variables_read() const { return variables_read_; }
  // How many times the module has asked for its elements to be drawn (DrawElements).
  uint64_t draws() const { return draws_; }
  // Changes whenever the elements are installed afresh (their bitmaps are then new), unique in the process.
  uint64_t serial() const { return serial_; }

 private:
  void Service(int slot, std::span<const uint64_t> args) override;
  void InstallElements(uint64_t root, uint64_t resources);
  std::shared_ptr<const IndexedBitmap> LoadBitmap(uint64_t resources, uint32_t id, const char* role) const;
  void WriteVariable(uint64_t variable, int32_t id);
  void PlaceMouseAreas();
  int32_t FailureActionOf(const ElementState& e) const;
  void UpdateElements();
  double AxisValue(const Axis& axis, const std::string& what);
  std::string RoutineName(const ElementState& e, const char* role) const;
  template <class... A>
  void CallFrame(RoutineType type, uint64_t routine, const char* name, A... args);
  void ReadHiddenBits();

  std::unique_ptr<LoadedModule> module_;
  Variables* variables_;
  RecordReader reader_;
  LinkageRecord linkage_;
  GaugeHeaderRecord header_;
  uint64_t import_table_ = 0;
  std::vector<ElementState> elements_;
  std::vector<MouseRectRecord> mouse_rects_;
  std::vector<MouseArea> mouse_areas_;
  std::vector<int32_t> failures_;
  std::set<int32_t> variables_read_;
  bool variables_read_zero_ = false;
  uint64_t mouse_list_ = 0;
  bool mouse_registered_ = false;
  Point face_size_;
  bool recording_calls_ = false;
  std::vector<ServiceCall> calls_;
  bool update_requested_ = false;
  bool draw_requested_ = false;
  bool installed_ = false;
  uint64_t draws_ = 0;
  uint64_t serial_ = 0;
};

// What each element shows now.
std::vector<ElementReading> ReadElements(const Gauge& gauge);

}  // namespace gaugehost

#endif
