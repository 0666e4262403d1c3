// The module's records decoded into the host's own model, whatever the module's pointer width.
#ifndef HOST_LOAD_RECORDS_H
#define HOST_LOAD_RECORDS_H
#include <cstdint>
#include <string>
#include <vector>

#include "host/load/module.h"
#include "host/load/rect.h"

namespace guest32 {
struct MouseRect;
}

namespace gaugehost {

struct Point {
  int32_t x = 0, y = 0;
};

struct Failure {
  int32_t key = 0, action = 0;
};

// A ModuleVariable embedded in an element, with the routine and factor that convert it.
struct Axis {
  uint64_t source = 0;  // address of the ModuleVariable
  int32_t id = 0;
  uint64_t callback = 0;
  double scale = 0;
};

struct TablePoint {
  Point point;
  double value = 0;
};

struct ElementRecord {
  uint64_t address = 0;
  int32_t kind = 0;
  uint32_t resource_id = 0;
  Point position, offset;
  uint64_t gauge = 0;
  uint64_t next_elements = 0;
  uint64_t failures_address = 0;
  uint32_t image_flags = 0;
  uint32_t special_flags = 0;
  // Needle: source and value_callback in `source`.
  Axis source;
  Point tip;
  uint64_t nonlinearity = 0;
  uint32_t nonlinearity_count = 0;
  int32_t max_step_degrees = 0;
  std::vector<TablePoint> table;
  // Sprite.
  Axis x, y, angle;
  float texture_scale[2] = {0, 0};
  Point aux_point;
};

struct MouseRectRecord {
  uint64_t address = 0;
  int32_t kind = 0;
  Rect box;  // x0, y0 and the size as the module holds them, edges in 64 bits
  int32_t cursor = 0;
  uint32_t help_id = 0, mouse_flags = 0, event_id = 0;
  uint64_t mouse_function = 0, user_data = 0;
};

// The record in the 32-bit module's layout, read from its image as loaded (the validator's view).
MouseRectRecord ToRecord(const guest32::MouseRect& m, uint64_t address);

struct GaugeHeaderRecord {
  uint64_t address = 0;
  uint32_t header_version = 0;
  std::string name;
  uint64_t root_element = 0;  // address of the root pointer
  uint64_t query = 0, install = 0, initialize = 0, update = 0, generate = 0, draw = 0, kill = 0;
  uint32_t default_size = 0;
};

struct LinkageRecord {
  uint32_t module_id = 0;
  uint64_t module_init = 0, module_deinit = 0;
  std::vector<uint64_t> gauges;  // up to the null terminator
};

// Reads the module's records through its memory, checking every address it follows. A record that cannot be read
// is a ModuleError naming it: "PATH: RECORD: read of ...". `what` names the record as its reader knows it.
class RecordReader {
 public:
  explicit RecordReader(const LoadedModule& module) : module_(module) {}

  LinkageRecord Linkage(uint64_t address) const;
  GaugeHeaderRecord GaugeHeader(uint64_t address) const;
  // `what` names the element by where it was found, until its own record says what it is.
  ElementRecord Element(uint64_t address, const std::string& what = "an element") const;
  uint32_t ImageFlags(uint64_t element) const;
  std::vector<uint64_t> PointerList(uint64_t address, size_t limit, const std::string& what) const;
  // `owner` names the element whose list it is.
  std::vector<Failure> Failures(uint64_t address, const std::string& owner = "an element") const;
  std::vector<MouseRectRecord> MouseRects(uint64_t address) const;
  uint64_t Pointer(uint64_t address, const std::string& what = "a pointer") const;
  std::string String(uint64_t address, size_t limit, const std::string& what = "a name") const;

  // Where the host writes into records.
  uint64_t ImportTableServices(uint64_t import_table) const;
  uint64_t StaticImageWord(uint64_t element) const;
  uint64_t VariableValue(uint64_t variable) const;
  int32_t VariableId(uint64_t variable) const;

 private:
  // `what` is called only when the read fails, to name the record in the error.
  template <class T, class Name>
  T Read(uint64_t address, const Name& what) const {
    T value;
    try {
      module_.Read(address, &value, sizeof value);
    } catch (const ModuleError& e) {
      throw InContext(e, module_.path(), what());
    }
    return value;
  }
  template <class Name>
  uint64_t PointerAt(uint64_t address, const Name& what) const {
    return module_.pointer_size() == 4 ? Read<uint32_t>(address, what) : Read<uint64_t>(address, what);
  }
  template <class L>
  ElementRecord DecodeElement(uint64_t address, const std::string& what) const;
  template <class L>
  MouseRectRecord DecodeMouseRect(uint64_t address, size_t index) const;

  const LoadedModule& module_;
};

// The host's record of a static image's loaded bitmap, whose address it stores in the element's `image` word: the
// bitmap's resource id, then its size (the face size that Install hands to the mouse services is the record plus
// 4), then a zero word. The engine and the validator both give it here, so that a module sees the same record.
uint64_t GiveImageRecord(LoadedModule& module, uint64_t element, uint32_t resource_id, Point size);

}  // namespace gaugehost

#endif
