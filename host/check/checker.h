// The validator's parts, shared by the files that check one concern each: findings.cpp (collecting them),
// image.cpp (the file and its memory as loaded), records.cpp (Linkage, ImportTable, GaugeHeader, the element tree
// and failure lists), mouse_list.cpp, routines.cpp (every routine run as the simulator calls it) and
// value_sweep.cpp (the value routines over a sweep of inputs).
#ifndef HOST_CHECK_CHECKER_H
#define HOST_CHECK_CHECKER_H
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/check/check.h"
#include "host/load/bitmap.h"
#include "host/load/grammar.h"
#include "host/load/guest_records.h"
#include "host/load/input.h"
#include "host/load/module.h"
#include "host/load/pe_image.h"
#include "host/load/records.h"

namespace gaugehost::checking {

namespace g = guest32;

// A pointer in the 32-bit module.
constexpr uint32_t kGuestPointer = sizeof(uint32_t);

// The shortest text that reads back as the same double.
std::string PointText(int64_t x, int64_t y);
std::string BoxText(const Rect& box);  // "(x,y) w x h"

// Bytes of the record of an element of `kind`: its header alone for a kind the host does not know.
uint32_t RecordSize(int32_t kind);
const char* SlotName(int slot);

struct ServiceCall32 {
  int slot;
  std::vector<uint64_t> args;
};

// Plays the simulator's part while the checks run the module: records every service call, gives each static image
// its image record as InstallElements does, and answers InitializeVariable and LookupVariable with one value.
class CheckHost : public ServiceHandler {
 public:
  explicit CheckHost(LoadedModule& module) : module_(module) {}
  void Service(int slot, std::span<const uint64_t> args) override;

  std::vector<ServiceCall32> calls;
  double variable_value = 0;
  struct StaticImage {
    uint32_t address, resource_id;
    Point size;  // of its bitmap
  };
  std::vector<StaticImage> static_images;
  uint32_t root_image_record = 0;

 private:
  LoadedModule& module_;
};

struct Element {
  uint32_t address = 0;
  g::ElementHeader header{};
  g::NeedleElement needle{};
  g::SpriteElement sprite{};
  std::string name;
  const IndexedBitmap* bitmap = nullptr;  // the checker's one copy of it
};

struct Axis32 {
  const char* label;
  uint32_t source;  // address of the ModuleVariable
  const g::ModuleVariable* variable;
  uint32_t callback;
  double scale;
};
std::vector<Axis32> SpriteAxes(const Element& e);

class Checker {
 public:
  explicit Checker(std::string path) : path_(std::move(path)) {}
  std::vector<Finding> Run();
  const std::vector<RoutineCost>& costs() const { return costs_; }

 private:
  class TreeReader;

  // findings.cpp
  void Add(Finding::Severity severity, const std::string& subject, const std::string& text);
  void Error(const std::string& subject, const std::string& text) { Add(Finding::kError, subject, text); }
  void Warning(const std::string& subject, const std::string& text) { Add(Finding::kWarning, subject, text); }
  bool HasErrors() const;
  // A ModuleError's text without the file name, which every finding line begins with anyway.
  std::string Strip(const std::exception& e) const;

  // image.cpp: the file, then the module's memory as loaded, before any routine has run.
  bool CheckImage();
  void OpenModule();
  const PeSection* SectionOf(uint32_t address) const;
  // Empty when `size` bytes at `address` lie within one section of the image (a writable one if the host writes
  // there); otherwise why not, to follow the field's name in a finding.
  std::string WhyNotData(uint32_t address, uint32_t size, bool writable) const;
  std::string WhyNotRoutine(uint32_t address) const;
  template <class T>
  T Get(uint32_t address) const {
    T value;
    std::memcpy(&value, image_.data() + (address - base_), sizeof value);
    return value;
  }
  void CheckRoutineField(const std::string& subject, const std::string& field, uint32_t address);

  // records.cpp
  void CheckRecords();
  void CheckImportTable(uint32_t at);
  void CheckGaugeHeader(uint32_t at);
  void CheckDefaultSize(uint32_t default_size);
  void CheckName(uint32_t at);
  std::string NameAt(uint32_t address) const;
  void CheckTree();
  std::vector<uint64_t> ReadChildren(const std::string& subject, uint32_t list);
  void NameElements();
  // Decoded once per resource; null when missing or malformed (reported the first time).
  const IndexedBitmap* LoadBitmap(const std::string& subject, uint32_t id, const char* role = "bitmap");
  void CheckElement(const Element& e, bool root);
  bool InsideFace(int64_t x, int64_t y, int64_t width, int64_t height) const;
  void CheckStaticImage(const Element& e, bool root);
  void CheckVariable(const std::string& subject, const std::string& field, const g::ModuleVariable& v);
  void CheckNeedle(const Element& e);
  void CheckTable(const Element& e, const std::vector<g::NonlinearityPoint>& table);
  void CheckSprite(const Element& e);
  void CheckFailures(const std::string& subject, uint32_t list);

  // mouse_list.cpp: the mouse list, found through Install's call of InstallMouseRects.
  void CheckMouseList(uint32_t list);
  void MouseListProblem(const GrammarProblem& problem);

  // routines.cpp: the routines, run on the emulated CPU.
  // Calls a routine and reports its fault; the calls it made are those in host.calls from `first` on.
  std::optional<uint32_t> Invoke(LoadedModule& module, const std::string& what, uint32_t routine,
                                 std::vector<uint64_t> args);
  // Counts the call of `what` just made, if it returned; `input` says what it was given, for a report.
  void Measure(const LoadedModule& module, const std::string& what, const std::string& input = "");
  void CheckCosts();
  std::vector<ServiceCall32> CallsSince(const CheckHost& host, size_t first) const;
  bool Prepare(LoadedModule& module, CheckHost& host, bool report);
  void CheckRoutines();
  void CheckLibraryMain(LoadedModule& module, uint32_t reason);
  bool CheckInstall(LoadedModule& module, CheckHost& host);
  void CheckStandAlone(uint32_t variable);
  void CheckForwarding(LoadedModule& module, CheckHost& host, const std::string& name);
  // The variables one call of `who` looked up, each checked against Install's and kept to compare the calls.
  void NoteLookups(const std::string& who, const std::vector<ServiceCall32>& calls, const std::string& input);
  // A variable some calls of a routine look up and others do not: the host learns what a gauge reads from its
  // first update, so such a variable stays unknown until the call that looks it up.
  void CheckLookupsOnEveryCall();
  std::string VariableText(uint64_t address) const;  // "variable 501 (the ModuleVariable at 0x...)"
  void RunUpdates(LoadedModule& module, CheckHost& host, const std::string& after);
  void CheckKill(LoadedModule& module, CheckHost& host);
  void CheckMouseFunctions();
  void CheckWithEngine();

  // value_sweep.cpp
  void CheckValueRoutines(LoadedModule& module, CheckHost& host);
  void Sweep(LoadedModule& module, CheckHost& host, const Element& e, const std::string& what, uint32_t source,
             uint32_t routine, std::optional<std::pair<double, double>> range, std::vector<double> inputs);

  std::string path_;
  std::vector<Finding> findings_;
  std::set<std::string> seen_;
  std::vector<RoutineCost> costs_;
  std::map<std::string, std::string> slowest_input_;  // by routine: the input of its longest call, where it has one

  std::optional<PeImage> pe_;
  std::unique_ptr<LoadedModule> module_;
  uint32_t base_ = 0;
  std::vector<uint8_t> image_;

  uint32_t import_table_ = 0;
  uint32_t header_ = 0;
  uint32_t root_ = 0;
  uint32_t module_init_ = 0, module_deinit_ = 0;
  std::map<std::string, uint32_t> routines_;  // the gauge routines that point into code
  std::vector<Element> elements_;             // in tree order, the root first
  std::set<uint32_t> failure_lists_;
  std::map<uint32_t, std::optional<IndexedBitmap>> bitmaps_;
  std::optional<Point> face_;
  uint32_t mouse_list_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> mouse_functions_;  // record index, routine
  std::set<uint64_t> initialised_;                              // stand-alone variables Install initialised
  struct LookupCall {
    std::string input;  // what the call was given, for a finding
    std::set<uint64_t> variables;
  };
  std::map<std::string, std::vector<LookupCall>> lookups_;  // by routine, in call order
};

}  // namespace gaugehost::checking

#endif
