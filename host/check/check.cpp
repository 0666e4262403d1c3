/*
 * Examines a 32-bit gauge module file and returns its errors and warnings, each distinct finding
 * once. Checker::Run goes in stages: first the PE image's exports, imports, relocations, sections
 * and version resource, then the records reached from the exported Linkage, read from a relocated
 * copy of the image. When the module runs on the emulated CPU, its routines are then called in the
 * simulator's order under CheckHost, which records every service call, and its mouse functions are
 * clicked on a second instance. Last, if nothing so far is an error, the host's own Gauge takes it
 * once through. Later stages read what earlier ones leave in Checker's fields: the element list,
 * the root, the GaugeHeader address and the face size.
 */
#include "host/check/check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "host/load/bitmap.h"
#include "host/load/guest_records.h"
#include "host/load/module.h"
#include "host/load/pe_image.h"
#include "host/load/version_info.h"
#include "host/scene/gauge.h"

namespace gaugehost {

namespace {

namespace g = guest32;

// Far beyond any gauge: a list that runs longer has lost its terminator.
constexpr uint32_t kMaxChildren = 64;
// Caps that catch a list or tree gone astray: reaching one is an error, and the walk over that
// list stops there.
constexpr size_t kMaxElements = 64;
constexpr uint32_t kMaxFailures = 64;
constexpr uint32_t kMaxMouseRects = 64;
constexpr uint32_t kMaxTablePoints = 64;
// The image_flags bits the checker knows; CheckElement warns of any other bit set in an element's
// flags.
constexpr uint32_t kKnownImageFlags = g::IMAGE_TRANSPARENCY | g::IMAGE_ERASE | g::IMAGE_BRIGHT | g::IMAGE_HIDDEN;
constexpr uint32_t kGenerateArgument = 0x5a5a0001;  // distinctive, so that a routine that changes it is seen
constexpr int kClicksPerFunction = 12;              // enough to drive a knob's setting against its limit

// Service-table slots, compared with ServiceCall32::slot to pick out the calls a routine made;
// SlotName turns any slot into its service's name.
constexpr int kSlotQueryElements = 24, kSlotInstallElements = 25, kSlotInitializeElements = 26,
              kSlotUpdateElements = 27, kSlotGenerateElements = 28, kSlotDrawElements = 29, kSlotKillElements = 31,
              kSlotInstallMouseRects = 32, kSlotRegisterMouseRects = 33, kSlotUnregisterMouseRects = 34,
              kSlotInitializeVariable = 38, kSlotLookupVariable = 40;

// Upper-case hexadecimal with a 0x prefix, the form of every address in a finding.
std::string Hex(uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
  return buffer;
}

// The shortest text that reads back as the same double.
std::string Num(double value) {
  // NaN and the infinities get fixed spellings; any other value goes through std::to_chars, whose
  // shortest form reads back exactly, with std::to_string only if the buffer is too small.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

std::string PointText(int32_t x, int32_t y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

// The element kind as a word for element names such as "needle 300"; an unknown kind is just
// "element".
const char* KindName(int32_t kind) {
  switch (kind) {
    case g::ELEMENT_STATIC_IMAGE: return "static image";
    case g::ELEMENT_NEEDLE: return "needle";
    case g::ELEMENT_SPRITE: return "sprite";
    default: return "element";
  }
}

// How many bytes of the guest record to read for a kind; an unknown kind gets only the common
// header.
uint32_t RecordSize(int32_t kind) {
  switch (kind) {
    case g::ELEMENT_STATIC_IMAGE: return sizeof(g::StaticImageElement);
    case g::ELEMENT_NEEDLE: return sizeof(g::NeedleElement);
    case g::ELEMENT_SPRITE: return sizeof(g::SpriteElement);
    default: return sizeof(g::ElementHeader);
  }
}

// Falls back to a phrase, so a finding can still name a call to a slot the service list lacks.
const char* SlotName(int slot) {
  const ServiceSlot* s = FindServiceSlot(slot);
  return s != nullptr ? s->name : "an unknown service";
}

// Inputs for the value routines: ordinary readings of every gauge's variables, the edges of their scales, and what
// a faulty simulator could hand over.
const double kSweep[] = {0.0,
                         -0.0,
                         0.5,
                         1.0,
                         -1.0,
                         2.0,
                         10.0,
                         -10.0,
                         29.92,
                         50.0,
                         89.0,
                         -89.0,
                         100.0,
                         -100.0,
                         360.0,
                         1000.0,
                         -1000.0,
                         4000.0,
                         16384.0,
                         30000.0,
                         -32768.0,
                         65535.0,
                         1e6,
                         -1e6,
                         1e9,
                         -1e9,
                         1e15,
                         1e300,
                         -1e300,
                         std::numeric_limits<double>::max(),
                         -std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::denorm_min(),
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()};

// One service call the module made: its slot and its arguments as the emulated CPU passed them.
struct ServiceCall32 {
  int slot;
  std::vector<uint64_t> args;
};

// Plays the simulator's part while the checks run the module: records every service call, gives each static image
// its image record as InstallElements does, and answers InitializeVariable and LookupVariable with one value.
class CheckHost : public ServiceHandler {
 public:
  // Holds the module by reference, to write image records and variable values into its memory.
  explicit CheckHost(LoadedModule& module) : module_(module) {}

  // Every call is appended to calls before it is answered, so callers slice out a routine's calls
  // by noting calls.size() beforehand. InstallElements, with the root in args[0], gets each known
  // static image an image record; a root not among them still gets one, sized 0 by 0, so the root
  // always has a record.
  void Service(int slot, std::span<const uint64_t> args) override {
    calls.push_back({slot, std::vector<uint64_t>(args.begin(), args.end())});
    if (slot == kSlotInstallElements) {
      bool root_known = false;
      for (const auto& [address, size] : static_images) {
        const uint32_t record = Give(address, size);
        if (address == args[0]) root_image_record = record, root_known = true;
      }
      if (!root_known) root_image_record = Give(static_cast<uint32_t>(args[0]), {0, 0});
    } else if (slot == kSlotInitializeVariable || slot == kSlotLookupVariable) {
      // Both services get variable_value written into the value field of the variable at args[0];
      // Sweep sets it to each input in turn.
      module_.Write(args[0] + offsetof(g::ModuleVariable, value), &variable_value, sizeof variable_value);
    }
  }

  // Every service call in order, never cleared; CallsSince slices it.
  std::vector<ServiceCall32> calls;
  double variable_value = 0;
  std::vector<std::pair<uint32_t, Point>> static_images;  // address and bitmap size of each static image
  // The record given to the root at the last InstallElements; CheckInstall expects
  // InstallMouseRects's face size pointer to be this plus 4.
  uint32_t root_image_record = 0;

 private:
  // The host's record of a loaded bitmap: its id, then its size, as the face size pointer expects.
  uint32_t Give(uint32_t element, Point size) {
    // Four 32-bit words: id, width, height and a last word; the id is left 0, and the record plus
    // 4 points at the size.
    const uint32_t image[4] = {0, static_cast<uint32_t>(size.x), static_cast<uint32_t>(size.y), 0};
    // The record lives in the module's own memory, where its code can read it, and its address
    // goes into the element's image field.
    const uint32_t record = static_cast<uint32_t>(module_.Allocate(sizeof image));
    module_.Write(record, image, sizeof image);
    module_.Write(element + offsetof(g::StaticImageElement, image), &record, sizeof record);
    return record;
  }

  LoadedModule& module_;
};

// The field of a needle or sprite record at byte `at`, for a finding about a write into it.
std::string FieldAt(int32_t kind, uint32_t at) {
  struct Field {
    uint32_t begin;
    const char* name;
  };
  // Byte offsets in the 32-bit guest layout, each list in rising order, which find relies on.
  static const Field kHeader[] = {
      {0, "kind"},      {4, "resource_id"},  {8, "position"},          {16, "previous_position"},
      {24, "offset"},   {32, "gauge"},       {36, "previous_element"}, {40, "next_elements"},
      {44, "failures"}, {48, "image_flags"}, {52, "special_flags"},    {56, "reserved"}};
  static const Field kVariable[] = {{0, "id"}, {4, "pointer"}, {8, "type"}, {12, "value"}, {20, "previous_value"}};
  static const Field kNeedle[] = {
      {60, "source"},        {88, "value_callback"},      {92, "reserved"},          {104, "tip"},
      {112, "nonlinearity"}, {116, "nonlinearity_count"}, {120, "max_step_degrees"}, {124, "the host's state"}};
  static const Field kSprite[] = {{60, "x_source"},       {88, "x_callback"},      {92, "x_scale"},
                                  {100, "y_source"},      {128, "y_callback"},     {132, "y_scale"},
                                  {140, "angle_source"},  {168, "angle_callback"}, {172, "angle_scale"},
                                  {180, "texture_scale"}, {188, "aux_point"},      {196, "the host's state"}};
  // Takes the last field whose start is at or below the offset, so a byte inside a field maps to
  // that field; an offset below every start falls back to the first.
  auto find = [](std::span<const Field> fields, uint32_t offset) {
    const Field* f = &fields[0];
    for (const Field& field : fields)
      if (field.begin <= offset) f = &field;
    return f;
  };
  // Offsets within the common header are named from kHeader; beyond it the kind chooses the needle
  // or the sprite table.
  if (at < sizeof(g::ElementHeader)) return find(kHeader, at)->name;
  const Field* f = kind == g::ELEMENT_NEEDLE ? find(kNeedle, at) : find(kSprite, at);
  const std::string name = f->name;
  // A variable field is named down to its own field: byte 72 of a needle lies 12 bytes into
  // source, which begins at 60, so it reads "source.value".
  if ((name.size() > 7 && name.compare(name.size() - 7, 7, "_source") == 0) || name == "source")
    return name + "." + find(kVariable, at - f->begin)->name;
  return name;
}

// One element as read from the image: the header always, needle or sprite filled only for that
// kind and the other left zero, and its bitmap when it loaded.
struct Element {
  uint32_t address = 0;
  g::ElementHeader header{};
  g::NeedleElement needle{};
  g::SpriteElement sprite{};
  std::string name;
  std::optional<IndexedBitmap> bitmap;
};

// One sprite axis: its label, the address of its variable in the module, the variable as read, and
// its routine and scale.
struct Axis32 {
  const char* label;
  uint32_t source;  // address of the ModuleVariable
  const g::ModuleVariable* variable;
  uint32_t callback;
  double scale;
};

// The three axes in the order x, y, angle, with source addresses worked out from the element's
// address so that Sweep can hand them to the routines.
std::vector<Axis32> SpriteAxes(const Element& e) {
  const g::SpriteElement& s = e.sprite;
  return {{"x", e.address + static_cast<uint32_t>(offsetof(g::SpriteElement, x_source)), &s.x_source, s.x_callback,
           s.x_scale},
          {"y", e.address + static_cast<uint32_t>(offsetof(g::SpriteElement, y_source)), &s.y_source, s.y_callback,
           s.y_scale},
          {"angle", e.address + static_cast<uint32_t>(offsetof(g::SpriteElement, angle_source)), &s.angle_source,
           s.angle_callback, s.angle_scale}};
}

// Keeps every stage's state, so one Checker checks one module once; stages read what earlier
// stages stored, such as base_, root_, header_, face_ and elements_.
class Checker {
 public:
  explicit Checker(std::string path) : path_(std::move(path)) {}

  // A failed image check ends the run, and the routine stages need module_, which is null when the
  // module could not be run. A ModuleError or other exception escaping any stage becomes one
  // error, and the findings so far are still returned.
  std::vector<Finding> Run() {
    try {
      if (!CheckImage()) return findings_;
      OpenModule();
      CheckRecords();
      if (module_) {
        CheckRoutines();
        CheckMouseFunctions();
        CheckWithEngine();
      }
    } catch (const ModuleError& e) {
      Error("", Strip(e));
    } catch (const std::exception& e) {
      Error("", std::string("the check could not go on: ") + e.what());
    }
    return findings_;
  }

 private:
  // --- findings ---

  void Add(Finding::Severity severity, const std::string& subject, const std::string& text) {
    // A subject leads the text, joined by a colon; a finding of the same severity and text as an
    // earlier one is dropped, keyed in seen_.
    Finding f{severity, subject.empty() ? text : subject + ": " + text};
    if (seen_.insert(std::to_string(severity) + f.text).second) findings_.push_back(std::move(f));
  }
  void Error(const std::string& subject, const std::string& text) { Add(Finding::kError, subject, text); }
  void Warning(const std::string& subject, const std::string& text) { Add(Finding::kWarning, subject, text); }
  // True once any error is filed; CheckWithEngine uses it to skip the host's own pass.
  bool HasErrors() const {
    return std::any_of(findings_.begin(), findings_.end(),
                       [](const Finding& f) { return f.severity == Finding::kError; });
  }
  // A ModuleError's text without the file name, which every finding line begins with anyway.
  std::string Strip(const std::exception& e) const {
    std::string text = e.what();
    // The prefix removed is the path followed by a colon and a space, and only at the very start.
    if (text.rfind(path_ + ": ", 0) == 0) text.erase(0, path_.size() + 2);
    return text;
  }

  // --- the image ---

  bool CheckImage() {
    // The first four bytes are read by hand, so an ELF file is refused before PeImage sees it; a
    // file that cannot be opened is left to PeImage to report.
    char magic[4] = {};
    if (FILE* f = std::fopen(path_.c_str(), "rb")) {
      const size_t n = std::fread(magic, 1, sizeof magic, f);
      std::fclose(f);
      static constexpr char kElf[4] = {0x7f, 'E', 'L', 'F'};
      if (n == 4 && std::memcmp(magic, kElf, 4) == 0) {
        Error("", "is a native module: check examines the 32-bit .gau, the module the simulator loads");
        return false;
      }
    }
    try {
      // A file that is not a valid PE image ends the check here.
      pe_.emplace(PeImage::FromFile(path_));
    } catch (const ModuleError& e) {
      Error("", Strip(e));
      return false;
    }
    const PeImage& pe = *pe_;
    // Both exports are required; any other export draws a warning.
    for (const char* name : {"Linkage", "ImportTable"})
      if (!pe.FindExport(name)) Error("", std::string("exports no '") + name + "'");
    for (const PeExport& e : pe.exports())
      if (e.name != "Linkage" && e.name != "ImportTable")
        Warning("", "exports '" + e.name +
                        "', which the host does not use: a gauge module exports only Linkage and "
                        "ImportTable");
    // The export directory's own name is compared with the file's name stripped of its directory.
    const std::string file = std::filesystem::path(path_).filename().string();
    if (!pe.export_dll_name().empty() && pe.export_dll_name() != file)
      Warning("", "its export directory is named '" + pe.export_dll_name() + "', not after its file '" + file + "'");
    for (const std::string& dll : pe.imported_dlls())
      Warning("", "imports from " + dll + "; a gauge module imports nothing and calls only the panel services");
    // Without relocations the image's pointers hold only at its preferred base.
    if (pe.relocation_count() == 0)
      Error("", "has no base relocations: its pointers are wrong wherever it is loaded away from its preferred base");
    if (pe.entry_point_rva() == 0) Error("", "has no library main routine (entry point 0)");
    // A section both writable and executable is an error.
    for (const PeSection& s : pe.sections())
      if (s.writable() && s.executable()) Error("", "section " + s.name + " is both writable and executable");
    // A missing version resource is only a warning, and so is one that ParseVersionInfo rejects.
    if (auto version = pe.FindResource(kResourceTypeVersion, 1); !version) {
      Warning("", "has no version resource (id 1)");
    } else {
      try {
        ParseVersionInfo(*version, "version resource");
      } catch (const ModuleError& e) {
        Warning("", e.what());
      }
    }
    return true;
  }

  // Runs the image on the emulated CPU. Without that only the records are examined, at the preferred base.
  void OpenModule() {
    // Failing here leaves module_ null: a module that imports gets a warning, since the host runs
    // none, and any other failure is an error. The records are still checked either way.
    try {
      module_ = OpenEmulatedModule(path_);
    } catch (const ModuleError& e) {
      if (!pe_->imported_dlls().empty())
        Warning("", "its routines were not run: gaugehost runs no module that imports");
      else
        Error("", "cannot be run: " + Strip(e));
    }
    // The records are read at the address the module was loaded to, taken from its resource
    // handle, or at the preferred base when it was not loaded; image_ is the image relocated
    // there, so its pointers compare with the addresses the routines pass.
    base_ = module_ ? static_cast<uint32_t>(module_->ResourceHandle()) : pe_->preferred_base();
    image_ = pe_->Relocated(base_);
  }

  // --- the module's memory, as loaded and before any routine has run ---

  const PeSection* SectionOf(uint32_t address) const {
    // Addresses below the base, null among them, fall in no section.
    return address < base_ ? nullptr : pe_->SectionAt(address - base_);
  }

  // Empty when `size` bytes at `address` lie within one section of the image (a writable one if the host writes
  // there); otherwise why not, to follow the field's name in a finding.
  std::string WhyNotData(uint32_t address, uint32_t size, bool writable) const {
    // The tests run in this order, so a null pointer reads "is null" rather than lying outside the
    // sections.
    if (address == 0) return "is null";
    const PeSection* s = SectionOf(address);
    if (s == nullptr) return "(" + Hex(address) + ") lies outside the image's sections";
    // Summed in 64 bits so a large size cannot wrap round and pass; 8 bytes starting 4 bytes
    // before a section's end fail.
    if (uint64_t{address} - base_ - s->rva + size > s->size)
      return "(" + Hex(address) + ") runs past the end of section " + s->name;
    if (writable && !s->writable())
      return "(" + Hex(address) + ") lies in the read-only section " + s->name + ", where the host cannot write";
    return "";
  }

  // Only the section is tested: a routine pointer anywhere in an executable section passes.
  std::string WhyNotRoutine(uint32_t address) const {
    if (address == 0) return "is null";
    const PeSection* s = SectionOf(address);
    if (s == nullptr || !s->executable()) return "(" + Hex(address) + ") does not point into an executable section";
    return "";
  }

  // Reads from the relocated copy of the image, not the running module's memory, and bounds
  // nothing: callers first pass the address through WhyNotData.
  template <class T>
  T Get(uint32_t address) const {
    T value;
    std::memcpy(&value, image_.data() + (address - base_), sizeof value);
    return value;
  }

  // Files an error naming the field when the routine pointer fails WhyNotRoutine.
  void CheckRoutineField(const std::string& subject, const std::string& field, uint32_t address) {
    if (std::string why = WhyNotRoutine(address); !why.empty()) Error(subject, field + " " + why);
  }

  // --- the records ---

  void CheckRecords() {
    // ImportTable is checked first, so Prepare knows where to put the service table even when
    // Linkage is missing.
    const std::optional<uint32_t> linkage_rva = pe_->FindExport("Linkage");
    const std::optional<uint32_t> import_rva = pe_->FindExport("ImportTable");
    if (import_rva) CheckImportTable(base_ + *import_rva);
    if (!linkage_rva) return;
    const uint32_t at = base_ + *linkage_rva;
    if (std::string why = WhyNotData(at, sizeof(g::Linkage), false); !why.empty()) {
      Error("Linkage", "the record " + why);
      return;
    }
    const auto l = Get<g::Linkage>(at);
    // A wrong module_id is an error, but the checks go on.
    if (l.module_id != g::MODULE_ID) Error("Linkage", "module_id is " + std::to_string(l.module_id) + ", not 19");
    // Kept for CheckRoutines, which calls each only when it points into code.
    module_init_ = l.ModuleInit;
    module_deinit_ = l.ModuleDeinit;
    CheckRoutineField("Linkage", "ModuleInit", l.ModuleInit);
    CheckRoutineField("Linkage", "ModuleDeinit", l.ModuleDeinit);
    if (l.reserved[0] || l.reserved[1] || l.reserved[2]) Warning("Linkage", "the reserved words are not zero");
    // The list holds exactly one gauge: its first entry must be non-null and the next the null
    // terminator.
    if (l.gauges[0] == 0) {
      Error("Linkage", "lists no gauge: its gauge list begins with null");
      return;
    }
    if (l.gauges[1] != 0)
      Error("Linkage",
            "the gauge list is not ended by a null pointer after its gauge (offset 28 holds " + Hex(l.gauges[1]) + ")");
    CheckGaugeHeader(l.gauges[0]);
  }

  void CheckImportTable(uint32_t at) {
    import_table_ = at;
    // Must be writable, since Prepare writes the service table's address into services.
    if (std::string why = WhyNotData(at, sizeof(g::ImportTable), true); !why.empty()) {
      Error("ImportTable", "the record " + why);
      import_table_ = 0;
      return;
    }
    const auto t = Get<g::ImportTable>(at);
    if (t.service_id != g::SERVICE_ID)
      Error("ImportTable", "service_id is " + std::to_string(t.service_id) + ", not 15");
    if (t.services != 0) Warning("ImportTable", "services is " + Hex(t.services) + ", not null: the host writes it");
    if (t.end_id != 0 || t.end_pointer != 0) Error("ImportTable", "is not ended by an all-zero entry");
  }

  void CheckGaugeHeader(uint32_t at) {
    if (std::string why = WhyNotData(at, sizeof(g::GaugeHeader), false); !why.empty()) {
      Error("GaugeHeader", "the record " + why);
      return;
    }
    // Set before the fields are checked, so CheckElement and CheckInstall can compare pointers
    // with it even when a later field is wrong.
    header_ = at;
    const auto h = Get<g::GaugeHeader>(at);
    if (h.header_version != g::HEADER_VERSION)
      Error("GaugeHeader", "header_version is " + std::to_string(h.header_version) + ", not 610");
    CheckName(h.name);
    // Only the routines that point into code enter routines_, and the routine stages call only
    // those.
    const std::pair<const char*, uint32_t> routines[] = {
        {"Query", h.Query},   {"Install", h.Install},   {"Initialize", h.Initialize},
        {"Update", h.Update}, {"Generate", h.Generate}, {"Draw", h.Draw},
        {"Kill", h.Kill}};
    for (const auto& [name, address] : routines) {
      CheckRoutineField("GaugeHeader", name, address);
      if (WhyNotRoutine(address).empty()) routines_[name] = address;
    }
    if (h.reserved != 0 ||
        std::any_of(std::begin(h.reserved_tail), std::end(h.reserved_tail), [](uint32_t w) { return w != 0; }))
      Warning("GaugeHeader", "the reserved words are not zero");
    if (h.default_size == 0) Warning("GaugeHeader", "default_size is 0");
    // root_element points at the word holding the root element's address, so that word is checked
    // and then read.
    if (std::string why = WhyNotData(h.root_element, 4, false); !why.empty()) {
      Error("GaugeHeader", "root_element " + why);
      return;
    }
    root_ = Get<uint32_t>(h.root_element);
    CheckTree();
  }

  void CheckName(uint32_t at) {
    if (std::string why = WhyNotData(at, 1, false); !why.empty()) {
      Error("GaugeHeader", "name " + why);
      return;
    }
    const PeSection* s = SectionOf(at);
    // The name may use the rest of its section; s is non-null here because WhyNotData passed.
    const uint32_t room = s->rva + s->size - (at - base_);
    const char* begin = reinterpret_cast<const char*>(image_.data()) + (at - base_);
    const void* nul = std::memchr(begin, 0, room);
    if (nul == nullptr) {
      Error("GaugeHeader", "name is not NUL-terminated within section " + s->name);
      return;
    }
    const std::string name(begin, static_cast<const char*>(nul));
    if (name.empty()) Warning("GaugeHeader", "name is empty");
    // Any byte outside space through tilde fails, whether char is signed or not.
    if (std::any_of(name.begin(), name.end(), [](char c) { return c < 0x20 || c > 0x7e; }))
      Error("GaugeHeader", "name is not printable ASCII");
  }

  // --- the element tree ---

  std::string NameAt(uint32_t address) const {
    // Names an element already read, or by its address one that is not.
    for (const Element& e : elements_)
      if (e.address == address) return e.name;
    return "the element at " + Hex(address);
  }

  // The order matters: elements are read and named before their bitmaps load, and face_ is set
  // from the root's bitmap before CheckElement, whose bounds checks need it.
  void CheckTree() {
    if (root_ == 0) {
      Error("GaugeHeader", "the root pointer is null: the gauge has no root element");
      return;
    }
    std::vector<uint32_t> path;
    Visit(root_, "the root pointer", path);
    if (elements_.empty()) return;
    NameElements();
    // The root's bitmap sets the face size, so any other kind there is an error.
    if (elements_[0].header.kind != g::ELEMENT_STATIC_IMAGE)
      Error(elements_[0].name, "is the root element, which must be the static image of the face");
    for (size_t i = 0; i < elements_.size(); ++i)
      elements_[i].bitmap = LoadBitmap(elements_[i].name, elements_[i].header.resource_id);
    if (elements_[0].header.kind == g::ELEMENT_STATIC_IMAGE && elements_[0].bitmap)
      face_ = Point{elements_[0].bitmap->width, elements_[0].bitmap->height};
    // Each element is checked, the root told apart by its index 0.
    for (size_t i = 0; i < elements_.size(); ++i) CheckElement(elements_[i], i == 0);
  }

  // A depth-first walk from the root: path holds the ancestors of the current address, and
  // visited_ every address read so far.
  void Visit(uint32_t address, const std::string& parent, std::vector<uint32_t>& path) {
    // The ancestor test comes first, so a loop back up the tree is reported as a cycle rather than
    // as a repeated element.
    if (std::find(path.begin(), path.end(), address) != path.end()) {
      Error(parent, "next_elements leads back to " + NameAt(address) + ", above it in the tree: the tree has a cycle");
      return;
    }
    if (visited_.count(address)) {
      Error(parent, "lists " + NameAt(address) + ", which already appears in the tree: each element is listed once");
      return;
    }
    // At the cap the element is skipped with an error, and its children go unread.
    if (elements_.size() == kMaxElements) {
      Error(parent, "the element tree has more than " + std::to_string(kMaxElements) + " elements");
      return;
    }
    // The header alone is checked first, so an unknown kind is read safely before the full record
    // size is known.
    if (std::string why = WhyNotData(address, sizeof(g::ElementHeader), true); !why.empty()) {
      Error(parent, "the element " + why);
      return;
    }
    visited_.insert(address);
    Element e;
    e.address = address;
    e.header = Get<g::ElementHeader>(address);
    // Named by kind and bitmap, as "needle 300"; NameElements adds to names that repeat.
    e.name = std::string(KindName(e.header.kind)) + " " + std::to_string(e.header.resource_id);
    const int32_t kind = e.header.kind;
    if (kind != g::ELEMENT_STATIC_IMAGE && kind != g::ELEMENT_NEEDLE && kind != g::ELEMENT_SPRITE) {
      Error(e.name + " at " + Hex(address),
            "has unknown kind " + std::to_string(kind) + " (0 static image, 1 needle, 6 sprite)");
      return;
    }
    if (std::string why = WhyNotData(address, RecordSize(kind), true); !why.empty()) {
      Error(e.name, "the record " + why);
      return;
    }
    if (kind == g::ELEMENT_NEEDLE) e.needle = Get<g::NeedleElement>(address);
    if (kind == g::ELEMENT_SPRITE) e.sprite = Get<g::SpriteElement>(address);
    const std::string name = e.name;
    const uint32_t children = e.header.next_elements;
    // Pushed before its children, so elements_ ends in tree order with the root first.
    elements_.push_back(std::move(e));
    if (children == 0) return;
    path.push_back(address);
    for (uint32_t child : ReadChildren(name, children)) Visit(child, name, path);
    path.pop_back();
  }

  // Reads a null-terminated list of element pointers, stopping with an error at the first entry
  // that cannot be read, points at no element, or lies past the cap.
  std::vector<uint32_t> ReadChildren(const std::string& subject, uint32_t list) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0;; ++i) {
      const uint32_t at = list + 4 * i;
      if (std::string why = WhyNotData(at, 4, false); !why.empty()) {
        Error(subject, i == 0 ? "next_elements " + why
                              : "next_elements runs out of its section after " + std::to_string(i) +
                                    " entries without a null terminator");
        return out;
      }
      const auto child = Get<uint32_t>(at);
      if (child == 0) break;
      // Tested after the terminator, so exactly 64 children and their null are accepted.
      if (i == kMaxChildren) {
        Error(subject, "next_elements has no null terminator within " + std::to_string(kMaxChildren) + " entries");
        return out;
      }
      // A word that points at no element is taken as a list whose null is missing.
      if (!WhyNotData(child, sizeof(g::ElementHeader), false).empty()) {
        Error(subject, "next_elements entry " + std::to_string(i) + " (" + Hex(child) +
                           ") is not an element of the image: the list is not ended by null");
        return out;
      }
      out.push_back(child);
    }
    if (out.empty()) Warning(subject, "next_elements is an empty list; an element without children has null there");
    return out;
  }

  // Elements are named as the host knows them: kind and bitmap, and the variable where that is not enough.
  void NameElements() {
    // Only repeated names change: the turn coordinator's two needles are both "needle 300" and
    // each gets its source's variable id, while repeated static images are numbered #1, #2 in tree
    // order.
    std::map<std::string, int> count;
    for (const Element& e : elements_) ++count[e.name];
    std::map<std::string, int> seen;
    for (Element& e : elements_) {
      if (count[e.name] < 2) continue;
      const std::string base = e.name;
      if (e.header.kind == g::ELEMENT_NEEDLE) e.name += " (variable " + std::to_string(e.needle.source.id) + ")";
      if (e.header.kind == g::ELEMENT_SPRITE) e.name += " (variable " + std::to_string(e.sprite.angle_source.id) + ")";
      if (e.header.kind == g::ELEMENT_STATIC_IMAGE) e.name += " #" + std::to_string(++seen[base]);
    }
  }

  std::optional<IndexedBitmap> LoadBitmap(const std::string& subject, uint32_t id, const char* role = "bitmap") {
    // Each id is looked up once: a failed load caches nullopt, so its error is not repeated for
    // other elements using that id.
    if (auto it = bitmaps_.find(id); it != bitmaps_.end()) return it->second;
    std::optional<IndexedBitmap>& out = bitmaps_[id];
    const auto data = pe_->FindResource(kResourceTypeBitmap, id);
    if (!data) {
      Error(subject, std::string(role) + " " + std::to_string(id) + " is missing from the module's resources");
      return out;
    }
    try {
      out = ParseBitmap(*data, "bitmap " + std::to_string(id));
    } catch (const ModuleError& e) {
      Error(subject, e.what());
      return out;
    }
    // Bytes 32 to 35 of the resource, read little-endian, are the colours-used count of the
    // bitmap's info header; 0 or 256 pass.
    const uint8_t* d = data->data();
    const uint32_t colours = d[32] | d[33] << 8 | d[34] << 16 | static_cast<uint32_t>(d[35]) << 24;
    if (colours != 0 && colours != 256)
      Warning(subject,
              "bitmap " + std::to_string(id) + " has a palette of " + std::to_string(colours) + " entries, not 256");
    // A bitmap present only in another language draws a warning.
    const bool english = std::any_of(pe_->resources().begin(), pe_->resources().end(), [&](const PeResource& r) {
      return r.type == kResourceTypeBitmap && r.id == id && r.language == kLanguageUsEnglish;
    });
    if (!english) Warning(subject, "bitmap " + std::to_string(id) + " is not in US English (language 1033)");
    return out;
  }

  void CheckElement(const Element& e, bool root) {
    const g::ElementHeader& h = e.header;
    // Each element must point back at the GaugeHeader found through Linkage.
    if (h.gauge != header_)
      Warning(e.name, "gauge is " + Hex(h.gauge) + ", not the module's GaugeHeader " + Hex(header_));
    if (h.image_flags & ~kKnownImageFlags)
      Warning(e.name, "image_flags " + Hex(h.image_flags) + " has bits the host does not know (" +
                          Hex(h.image_flags & ~kKnownImageFlags) + ")");
    if (h.special_flags != 0) Warning(e.name, "special_flags is " + Hex(h.special_flags) + ", not 0");
    if (h.reserved != 0) Warning(e.name, "the reserved word is not zero");
    // Fields the host fills must start at zero.
    if (h.previous_position.x || h.previous_position.y || h.previous_element)
      Warning(e.name, "the host-owned previous_position or previous_element is not zero");
    // Failure lists are checked once each, by address.
    CheckFailures(e.name, h.failures);
    if (h.kind == g::ELEMENT_STATIC_IMAGE) CheckStaticImage(e, root);
    if (h.kind == g::ELEMENT_NEEDLE) CheckNeedle(e);
    if (h.kind == g::ELEMENT_SPRITE) CheckSprite(e);
  }

  bool InsideFace(int64_t x, int64_t y, int64_t width, int64_t height) const {
    // False whenever the face size is unknown, so callers test face_ first.
    return face_ && x >= 0 && y >= 0 && x + width <= face_->x && y + height <= face_->y;
  }

  void CheckStaticImage(const Element& e, bool root) {
    const g::ElementHeader& h = e.header;
    if (h.offset.x || h.offset.y)
      Warning(e.name, "offset " + PointText(h.offset.x, h.offset.y) + " is not (0,0), which a static image has");
    // The root sets the face, so only other images must fit inside it: the turn coordinator's
    // overlay at (0,110), 302 by 88, ends at row 198 of a 302-row face and passes.
    if (!root && e.bitmap && face_ && !InsideFace(h.position.x, h.position.y, e.bitmap->width, e.bitmap->height))
      Warning(e.name, "at " + PointText(h.position.x, h.position.y) + " with its " + std::to_string(e.bitmap->width) +
                          " x " + std::to_string(e.bitmap->height) + " bitmap reaches beyond the face");
  }

  // Checks one ModuleVariable: its id names a host variable and must be positive, its type 0, and
  // its pointer, value and previous value, which the host owns, 0.
  void CheckVariable(const std::string& subject, const std::string& field, const g::ModuleVariable& v) {
    if (v.id <= 0) Warning(subject, field + " names host variable " + std::to_string(v.id));
    if (v.type != 0) Warning(subject, field + " has type " + std::to_string(v.type) + ", not 0");
    if (v.pointer != 0 || v.value != 0 || v.previous_value != 0)
      Warning(subject, field + "'s host-owned fields are not zero");
  }

  void CheckNeedle(const Element& e) {
    const g::NeedleElement& n = e.needle;
    const g::ElementHeader& h = e.header;
    if (n.value_callback == 0)
      Error(e.name, "value_callback is null: every needle has a value routine");
    else
      CheckRoutineField(e.name, "value_callback", n.value_callback);
    CheckVariable(e.name, "source", n.source);
    if (n.reserved[0] || n.reserved[1] || n.reserved[2]) Warning(e.name, "the reserved words are not zero");
    if (n.max_step_degrees < 0)
      Warning(e.name, "max_step_degrees is " + std::to_string(n.max_step_degrees) + ", below 0");
    if (e.bitmap) {
      const int w = e.bitmap->width, ht = e.bitmap->height;
      // The pivot must be a pixel of the bitmap: (9,9) in the turn coordinator's 111 by 19 needle
      // is.
      if (h.offset.x < 0 || h.offset.y < 0 || h.offset.x >= w || h.offset.y >= ht)
        Error(e.name, "pivot offset " + PointText(h.offset.x, h.offset.y) + " lies outside its " + std::to_string(w) +
                          " x " + std::to_string(ht) + " bitmap");
      // The tip must be the bitmap's width on the pivot's row, as NeedleBitmap::Tip gives: (111,9)
      // for that needle.
      if (n.tip.x != w || n.tip.y != h.offset.y)
        Error(e.name, "tip " + PointText(n.tip.x, n.tip.y) + " is not the bitmap's width and pivot row " +
                          PointText(w, h.offset.y));
    }
    // The pivot is tested as a one-pixel box within the face.
    if (face_ && !InsideFace(h.position.x, h.position.y, 1, 1))
      Warning(e.name, "pivot " + PointText(h.position.x, h.position.y) + " lies outside the face");
    // A table pointer and a count go together; one without the other is an error.
    if ((n.nonlinearity == 0) != (n.nonlinearity_count == 0)) {
      Error(e.name, n.nonlinearity == 0
                        ? "nonlinearity_count is " + std::to_string(n.nonlinearity_count) + " but its table is null"
                        : "has a table but nonlinearity_count 0");
      return;
    }
    if (n.nonlinearity_count == 0) return;
    if (n.nonlinearity_count > kMaxTablePoints) {
      Error(e.name, "nonlinearity_count " + std::to_string(n.nonlinearity_count) + " is more than a table holds (" +
                        std::to_string(kMaxTablePoints) + ")");
      return;
    }
    // Cannot overflow: the count is at most kMaxTablePoints here.
    const uint32_t bytes = n.nonlinearity_count * static_cast<uint32_t>(sizeof(g::NonlinearityPoint));
    if (std::string why = WhyNotData(n.nonlinearity, bytes, false); !why.empty()) {
      Error(e.name, "the table of " + std::to_string(n.nonlinearity_count) + " points " + why);
      return;
    }
    std::vector<g::NonlinearityPoint> table;
    for (uint32_t i = 0; i < n.nonlinearity_count; ++i)
      table.push_back(Get<g::NonlinearityPoint>(n.nonlinearity + i * sizeof(g::NonlinearityPoint)));
    CheckTable(e, table);
  }

  // Checks a needle's table as read from the image: finite values, two points at least, values
  // strictly monotonic either way, and no two neighbouring points opposite each other about the
  // pivot.
  void CheckTable(const Element& e, const std::vector<g::NonlinearityPoint>& table) {
    const g::PixelPoint pivot = e.header.position;
    // The host fills degrees, so the module ships them as zero.
    if (std::any_of(table.begin(), table.end(), [](const auto& p) { return p.degrees != 0 || p.reserved != 0; }))
      Warning(e.name, "a table point's host-owned degrees or reserved word is not zero");
    for (size_t i = 0; i < table.size(); ++i) {
      if (!std::isfinite(table[i].value)) {
        Error(e.name, "table point " + std::to_string(i) + " has value " + Num(table[i].value) + ", not a number");
        return;
      }
    }
    if (table.size() < 2) {
      Error(e.name, "the table has one point; it takes two at least to place a value");
      return;
    }
    // The first two points set the direction: the VSI's table, -4000 to 4000, must keep rising,
    // and the turn coordinator's turn table, 4 down to -4, must keep falling. Only the first break
    // is reported.
    const bool rising = table[1].value > table[0].value;
    for (size_t i = 1; i < table.size(); ++i) {
      const double before = table[i - 1].value, now = table[i].value;
      if (rising ? now > before : now < before) continue;
      Error(e.name, "table values are not strictly " + std::string(rising ? "increasing" : "decreasing") + ": point " +
                        std::to_string(i) + " (" + Num(now) + ") follows point " + std::to_string(i - 1) + " (" +
                        Num(before) + ")");
      break;
    }
    std::vector<double> angles;
    for (size_t i = 0; i < table.size(); ++i) {
      const g::PixelPoint p = table[i].point;
      // A point on the pivot has no angle, which would spoil the test below, so the check stops.
      if (p.x == pivot.x && p.y == pivot.y) {
        Error(e.name, "table point " + std::to_string(i) + " lies on the pivot, so it gives no direction");
        return;
      }
      angles.push_back(std::atan2(static_cast<double>(p.y) - pivot.y, static_cast<double>(p.x) - pivot.x) * 180.0 /
                       M_PI);
    }
    for (size_t i = 1; i < angles.size(); ++i) {
      // std::remainder folds each step into -180 to 180 degrees, and only a step of 180 either way
      // fails: 170 to -170 folds to 20 and passes, while 0 to 180 stays 180 and fails.
      if (std::fabs(std::remainder(angles[i] - angles[i - 1], 360.0)) < 180.0 - 1e-9) continue;
      Error(e.name, "table points " + std::to_string(i - 1) + " and " + std::to_string(i) +
                        " are 180 degrees apart about the pivot: the arc between them is ambiguous");
    }
  }

  void CheckSprite(const Element& e) {
    const g::SpriteElement& s = e.sprite;
    const g::ElementHeader& h = e.header;
    // The mask is bitmap resource_id + 3, summed in 64 bits so a huge resource_id cannot wrap, and
    // refused beyond 0xffff, the largest integer resource id.
    const uint64_t mask_id = uint64_t{h.resource_id} + 3;
    std::optional<IndexedBitmap> mask;
    if (mask_id > 0xffff)
      Error(e.name, "its mask bitmap " + std::to_string(mask_id) + " (resource_id + 3) cannot be a resource number");
    else
      mask = LoadBitmap(e.name, static_cast<uint32_t>(mask_id), "mask bitmap");
    if (mask) {
      if (face_ && !InsideFace(h.position.x, h.position.y, mask->width, mask->height))
        Error(e.name, "its window at " + PointText(h.position.x, h.position.y) + ", the size of mask " +
                          std::to_string(mask_id) + " (" + std::to_string(mask->width) + " x " +
                          std::to_string(mask->height) + "), reaches beyond the face (" + std::to_string(face_->x) +
                          " x " + std::to_string(face_->y) + ")");
      bool window = false;
      for (int y = 0; y < mask->height && !window; ++y)
        for (int x = 0; x < mask->width && !window; ++x) window = mask->At(x, y) == Rgb{1, 1, 1};
      if (!window)
        Warning(e.name, "mask " + std::to_string(mask_id) + " has no (1,1,1) pixel, so the texture never shows");
    }
    for (const Axis32& a : SpriteAxes(e)) {
      const std::string label = a.label;
      // An axis with variable id 0 is unused and should carry no routine or scale; a used axis has
      // its variable checked, and its routine when it has one.
      if (a.variable->id == 0) {
        if (a.callback != 0 || a.scale != 0)
          Warning(e.name, "the " + label + " axis has no variable but a routine or a scale");
      } else {
        CheckVariable(e.name, label + "_source", *a.variable);
        if (a.callback != 0) CheckRoutineField(e.name, label + "_callback", a.callback);
      }
      if (!std::isfinite(a.scale)) Error(e.name, label + "_scale is " + Num(a.scale) + ", not a number");
    }
    // Both texture scales must be finite and above zero; one error covers both.
    for (float scale : {s.texture_scale.x, s.texture_scale.y}) {
      if (std::isfinite(scale) && scale > 0) continue;
      Error(e.name, "texture_scale (" + Num(s.texture_scale.x) + "," + Num(s.texture_scale.y) +
                        ") is not two positive numbers");
      break;
    }
  }

  void CheckFailures(const std::string& subject, uint32_t list) {
    // Null means no failures; a list several elements share, as three of the turn coordinator's
    // do, is walked only the first time.
    if (list == 0 || !failure_lists_.insert(list).second) return;
    for (uint32_t i = 0;; ++i) {
      const uint32_t at = list + i * static_cast<uint32_t>(sizeof(g::FailureRecord));
      if (std::string why = WhyNotData(at, sizeof(g::FailureRecord), false); !why.empty()) {
        Error(subject, i == 0 ? "failures " + why
                              : "the failure list runs out of its section after " + std::to_string(i) +
                                    " records without a zero end record");
        return;
      }
      const auto f = Get<g::FailureRecord>(at);
      // Key 0 ends the list; its other fields should be zero as well.
      if (f.key == 0) {
        if (f.action != 0 || f.reserved != 0)
          Warning(subject, "the failure list's end record has key 0 but is not all zero");
        return;
      }
      // Tested after the end record, so 64 records and their end pass.
      if (i == kMaxFailures) {
        Error(subject, "the failure list has no zero end record within " + std::to_string(kMaxFailures) + " records");
        return;
      }
      if (f.action < 0 || f.action > 2)
        Warning(subject, "failure key " + std::to_string(f.key) + " has action " + std::to_string(f.action) +
                             ", which the host does not know (0, 1 or 2)");
      if (f.reserved != 0) Warning(subject, "failure key " + std::to_string(f.key) + " has a reserved word not 0");
    }
  }

  // --- the mouse list, found through Install's call of InstallMouseRects ---

  void CheckMouseList(uint32_t list) {
    // Walks the nested list: one outermost parent holding everything, parents and their ends
    // properly nested inside it, and the end-of-list record right after the outermost parent
    // closes.
    const std::string subject = "the mouse list";
    if (std::string why = WhyNotData(list, sizeof(g::MouseRect), false); !why.empty()) {
      Error(subject, "passed to InstallMouseRects " + why);
      return;
    }
    int depth = 0;
    // Boxes placed in gauge pixels, each relative to its parent; the outermost parent is the face.
    std::vector<std::array<int64_t, 4>> parents;
    // Turns a record's box into gauge pixels by offsetting it by its innermost open parent,
    // checking that it fits 32 bits and, when the face is known, lies within that parent. The
    // outermost parent's box is the whole face, whatever its record holds.
    auto place = [&](const std::string& record, const g::PixelBox& b, bool outermost) {
      if (outermost) return std::array<int64_t, 4>{0, 0, face_ ? face_->x : 0, face_ ? face_->y : 0};
      const std::array<int64_t, 4> p = parents.empty() ? std::array<int64_t, 4>{} : parents.back();
      const std::array<int64_t, 4> box{p[0] + b.x, p[1] + b.y, b.width, b.height};
      const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
      if (!fits(box[0]) || !fits(box[1]) || !fits(box[0] + box[2]) || !fits(box[1] + box[3]))
        Error(record, "box " + PointText(b.x, b.y) + " " + std::to_string(b.width) + " x " + std::to_string(b.height) +
                          " lies beyond the range of gauge pixels");
      else if (face_ &&
               (box[0] < p[0] || box[1] < p[1] || box[0] + box[2] > p[0] + p[2] || box[1] + box[3] > p[1] + p[3]))
        Warning(record, "box " + PointText(b.x, b.y) + " " + std::to_string(b.width) + " x " +
                            std::to_string(b.height) + " reaches outside its parent");
      return box;
    };
    for (uint32_t i = 0;; ++i) {
      const uint32_t at = list + i * static_cast<uint32_t>(sizeof(g::MouseRect));
      // Running out of section and reaching the cap both mean the end record is missing.
      if (i == kMaxMouseRects || !WhyNotData(at, sizeof(g::MouseRect), false).empty()) {
        Error(subject, "has no end-of-list record within " + std::to_string(i) + " records");
        return;
      }
      const auto m = Get<g::MouseRect>(at);
      const std::string record = "mouse record " + std::to_string(i);
      const bool empty_box = !m.box.x && !m.box.y && !m.box.width && !m.box.height;
      const bool bare = empty_box && m.cursor == -1 && !m.help_id && !m.mouse_flags && !m.event_id &&
                        !m.mouse_function && !m.user_data;
      // A wrong first kind ends the walk; a nonzero box on a parent is reported and the walk goes
      // on.
      if (i == 0 && (m.kind != g::MOUSE_PARENT || !empty_box)) {
        Error(subject, "does not begin with the outermost parent, box (0,0,0,0), that holds the others");
        if (m.kind != g::MOUSE_PARENT) return;
      }
      // Once depth is back to zero the outermost parent has closed, and only the end of list may
      // follow.
      if (i > 0 && depth == 0 && m.kind != g::MOUSE_END_OF_LIST) {
        Error(subject, record + " (kind " + std::to_string(m.kind) +
                           ") follows the end of the outermost parent, where the end-of-list record belongs");
        return;
      }
      if (m.user_data != 0) Warning(record, "user_data is not null");
      switch (m.kind) {
        case g::MOUSE_PARENT:
          parents.push_back(place(record, m.box, i == 0));
          ++depth;
          if (m.cursor != -1) Warning(record, "a parent has cursor " + std::to_string(m.cursor) + ", not -1");
          if (m.mouse_flags || m.event_id || m.mouse_function)
            Warning(record, "a parent has mouse flags, an event or a mouse function, which only children use");
          break;
        case g::MOUSE_CHILD:
          // A child is placed for its bounds checks but opens nothing.
          if (m.box.width <= 0 || m.box.height <= 0) Warning(record, "a child's box has no area");
          place(record, m.box, false);
          if (m.mouse_function != 0) {
            CheckRoutineField(record, "mouse_function", m.mouse_function);
            // Only functions that point into code are kept, for CheckMouseFunctions to click.
            if (WhyNotRoutine(m.mouse_function).empty()) mouse_functions_.push_back({i, m.mouse_function});
          }
          break;
        case g::MOUSE_END_OF_PARENT:
          if (depth == 0) {
            Error(subject, record + " ends a parent that was never begun");
            return;
          }
          --depth;
          parents.pop_back();
          if (!bare) Warning(record, "an end-of-parent record carries more than box (0,0,0,0) and cursor -1");
          break;
        case g::MOUSE_END_OF_LIST:
          if (depth != 0) {
            Error(subject, "ends at " + record + " while " + std::to_string(depth) + " parent(s) are still open");
            return;
          }
          if (!bare) Warning(record, "the end-of-list record carries more than box (0,0,0,0) and cursor -1");
          return;
        default:
          Error(subject, record + " has unknown kind " + std::to_string(m.kind) +
                             " (0 end of list, 1 parent, 2 child, 3 end of parent)");
          return;
      }
    }
  }

  // --- the routines, run on the emulated CPU ---

  // Calls a routine and reports its fault; the calls it made are those in host.calls from `first` on.
  std::optional<uint32_t> Invoke(LoadedModule& module, const std::string& what, uint32_t routine,
                                 std::vector<uint64_t> args) {
    // A fault becomes an error led by what, unless its message already starts with it, and nullopt
    // tells the caller to skip its further checks.
    try {
      return module.CallInt(routine, args, what);
    } catch (const ModuleError& e) {
      const std::string text = Strip(e);
      Error("", text.rfind(what, 0) == 0 ? text : what + ": " + text);
      return std::nullopt;
    }
  }

  // The calls from index first on, so a routine's own calls are those made after the caller noted
  // calls.size().
  std::vector<ServiceCall32> CallsSince(const CheckHost& host, size_t first) const {
    return std::vector<ServiceCall32>(host.calls.begin() + static_cast<std::ptrdiff_t>(first), host.calls.end());
  }

  // Loads a fresh instance as the simulator does, up to a finished Install; false if it cannot get that far.
  bool Prepare(LoadedModule& module, CheckHost& host, bool report) {
    // The handler and the static images go in before any code runs, since InstallElements needs
    // the images' sizes; an image whose bitmap failed takes the face size.
    module.SetServiceHandler(&host);
    for (const Element& e : elements_)
      if (e.header.kind == g::ELEMENT_STATIC_IMAGE)
        host.static_images.push_back(
            {e.address, e.bitmap ? Point{e.bitmap->width, e.bitmap->height} : face_.value_or(Point{})});
    // The arguments a Windows library's main routine receives: the module handle, the reason, here
    // 1 for process attach, and a reserved zero.
    const uint64_t reason_args[3] = {module.ResourceHandle(), 1, 0};
    std::optional<uint32_t> loaded;
    try {
      loaded = module.CallInt(module.EntryPoint(), reason_args, "the library main routine");
    } catch (const ModuleError& e) {
      if (report) Error("", Strip(e));
      return false;
    }
    // Any answer but 1 means the library refused to load.
    if (*loaded != 1) {
      if (report) Error("", "the library main routine returned " + std::to_string(*loaded) + " for reason 1, not 1");
      return false;
    }
    // Without an ImportTable there is nowhere to put the service table, so no routine could call a
    // service.
    if (import_table_ == 0) return false;
    // The service table goes into ImportTable.services, as the host does, before any routine needs
    // a service.
    const uint32_t table = static_cast<uint32_t>(module.ServiceTable());
    try {
      module.Write(import_table_ + offsetof(g::ImportTable, services), &table, sizeof table);
    } catch (const ModuleError& e) {
      if (report) Error("ImportTable", Strip(e));
      return false;
    }
    return true;
  }

  void CheckRoutines() {
    LoadedModule& module = *module_;
    CheckHost host(module);
    // Prepare reports its own failures; nothing else runs without it.
    if (!Prepare(module, host, true)) return;
    // Reasons 2 and 3, thread attach and detach, must also return 1.
    for (uint32_t reason : {2u, 3u}) CheckLibraryMain(module, reason);
    if (WhyNotRoutine(module_init_).empty()) Invoke(module, "ModuleInit", module_init_, {});

    // Then the rest in the simulator's order: Install, the forwarding routines, the value routines
    // only after Install returned, Kill, ModuleDeinit, and the library main routine with reason 0,
    // process detach.
    const bool installed = CheckInstall(module, host);
    for (const char* name : {"Initialize", "Query", "Update", "Generate", "Draw"}) CheckForwarding(module, host, name);
    if (installed) CheckValueRoutines(module, host);
    CheckKill(module, host);
    if (WhyNotRoutine(module_deinit_).empty()) Invoke(module, "ModuleDeinit", module_deinit_, {});
    CheckLibraryMain(module, 0);
    module.SetServiceHandler(nullptr);
  }

  void CheckLibraryMain(LoadedModule& module, uint32_t reason) {
    const uint64_t args[3] = {module.ResourceHandle(), reason, 0};
    const std::string what = "the library main routine";
    try {
      const uint32_t r = module.CallInt(module.EntryPoint(), args, what);
      if (r != 1)
        Error("", what + " returned " + std::to_string(r) + " for reason " + std::to_string(reason) + ", not 1");
    } catch (const ModuleError& e) {
      Error("", Strip(e));
    }
  }

  // Install hands over the elements, then the mouse list with the face size the host has just stored.
  bool CheckInstall(LoadedModule& module, CheckHost& host) {
    auto routine = routines_.find("Install");
    if (routine == routines_.end()) return false;
    const size_t first = host.calls.size();
    const bool ran = Invoke(module, "Install", routine->second, {module.ResourceHandle()}).has_value();
    const std::vector<ServiceCall32> calls = CallsSince(host, first);
    // Finds the first call to a slot; only that one's arguments are examined.
    auto find = [&](int slot) {
      return std::find_if(calls.begin(), calls.end(), [&](const ServiceCall32& c) { return c.slot == slot; });
    };
    const auto elements = find(kSlotInstallElements);
    const auto mouse = find(kSlotInstallMouseRects);
    const auto registered = find(kSlotRegisterMouseRects);
    // A missing call counts only when Install returned, since a fault is already an error of its
    // own.
    if (elements == calls.end()) {
      if (ran) Error("Install", "did not call InstallElements: the host has no elements to draw");
    } else {
      // InstallElements must get the root element and the module's resource handle.
      if (elements->args[0] != root_)
        Error("Install",
              "passed " + Hex(elements->args[0]) + " to InstallElements, not the root element " + Hex(root_));
      if (elements->args[1] != module.ResourceHandle())
        Error("Install", "passed " + Hex(elements->args[1]) + " to InstallElements, not its resource handle " +
                             Hex(module.ResourceHandle()));
    }
    if (mouse == calls.end()) {
      if (ran) Error("Install", "did not call InstallMouseRects");
    } else {
      // Iterator order is call order: before InstallElements gave the root its record, the face
      // size pointer would point at nothing.
      if (elements != calls.end() && mouse < elements)
        Error("Install", "called InstallMouseRects before InstallElements had stored the face's image record");
      // InstallMouseRects gets the list, the GaugeHeader and the face size pointer, which must be
      // the root's image record plus 4, where CheckHost::Give put the width and height.
      if (mouse->args[1] != header_)
        Error("Install",
              "passed " + Hex(mouse->args[1]) + " to InstallMouseRects, not the GaugeHeader " + Hex(header_));
      if (host.root_image_record != 0 && mouse->args[2] != host.root_image_record + 4u)
        Error("Install", "passed " + Hex(mouse->args[2]) +
                             " as the face size pointer, not the root's image record plus 4 (" +
                             Hex(host.root_image_record + 4u) + ")");
      // Kept so that Kill's UnregisterMouseRects can be compared with it.
      mouse_list_ = static_cast<uint32_t>(mouse->args[0]);
      CheckMouseList(mouse_list_);
    }
    if (registered == calls.end()) {
      if (ran) Error("Install", "did not call RegisterMouseRects");
    } else if (mouse != calls.end() && (registered->args[0] != mouse->args[0] || registered->args[1] != header_)) {
      Error("Install", "registered another mouse list or gauge than it installed");
    }
    // Each stand-alone variable may be initialised once; any service beyond the three expected
    // draws a warning.
    std::set<uint64_t> variables;
    for (const ServiceCall32& c : calls) {
      if (c.slot == kSlotInitializeVariable) {
        if (!variables.insert(c.args[0]).second)
          Error("Install", "initialised the variable at " + Hex(c.args[0]) + " twice");
        CheckStandAlone(static_cast<uint32_t>(c.args[0]));
      } else if (c.slot != kSlotInstallElements && c.slot != kSlotInstallMouseRects &&
                 c.slot != kSlotRegisterMouseRects) {
        Warning("Install", std::string("also called ") + SlotName(c.slot));
      }
    }
    // Later lookups of these addresses pass; lookups of any other draw a warning in CheckLookup.
    initialised_.insert(variables.begin(), variables.end());
    return ran;
  }

  void CheckStandAlone(uint32_t variable) {
    const std::string subject = "the stand-alone variable at " + Hex(variable);
    // Writable, since the host writes its value there.
    if (std::string why = WhyNotData(variable, sizeof(g::ModuleVariable), true); !why.empty()) {
      Error(subject, "the record " + why);
      return;
    }
    const auto v = Get<g::ModuleVariable>(variable);
    if (v.id <= 0) Warning(subject, "names host variable " + std::to_string(v.id));
    if (v.type != 0) Warning(subject, "has type " + std::to_string(v.type) + ", not 0");
  }

  // Query, Initialize, Update, Generate and Draw each hand the root element to their service.
  void CheckForwarding(LoadedModule& module, CheckHost& host, const std::string& name) {
    auto routine = routines_.find(name);
    if (routine == routines_.end()) return;
    struct Expect {
      const char* routine;
      int slot;
    };
    static constexpr Expect kExpect[] = {{"Query", kSlotQueryElements},
                                         {"Initialize", kSlotInitializeElements},
                                         {"Update", kSlotUpdateElements},
                                         {"Generate", kSlotGenerateElements},
                                         {"Draw", kSlotDrawElements}};
    // Always found: the caller passes only the five names kExpect lists.
    const int slot =
        std::find_if(std::begin(kExpect), std::end(kExpect), [&](const Expect& e) { return name == e.routine; })->slot;
    const bool generate = name == "Generate";
    const size_t first = host.calls.size();
    std::vector<uint64_t> args;
    // Generate alone takes an argument, a recognisable word it must pass on unchanged as
    // GenerateElements's second argument.
    if (generate) args.push_back(kGenerateArgument);
    if (!Invoke(module, name, routine->second, args)) return;
    const std::vector<ServiceCall32> calls = CallsSince(host, first);
    // The forwarding call must name the root; a call to the right service with another element
    // does not count.
    const auto forward = std::find_if(calls.begin(), calls.end(),
                                      [&](const ServiceCall32& c) { return c.slot == slot && c.args[0] == root_; });
    if (forward == calls.end()) {
      Error(name, std::string("did not call ") + SlotName(slot) + " with the root element");
      return;
    }
    if (generate && forward->args[1] != kGenerateArgument)
      Error(name, "passed " + Hex(forward->args[1]) + " to GenerateElements instead of its own argument " +
                      Hex(kGenerateArgument));
    // For Update, UpdateElements must be the very last call.
    if (name == "Update" && forward + 1 != calls.end())
      Error(name, "called " + std::string(SlotName((forward + 1)->slot)) + " after UpdateElements, which comes last");
    for (const ServiceCall32& c : calls) {
      if (c.slot == slot) continue;
      // Update may look up variables, as long as Install initialised them.
      if (name == "Update" && c.slot == kSlotLookupVariable) {
        CheckLookup(name, c.args[0]);
        continue;
      }
      Warning(name, std::string("also called ") + SlotName(c.slot));
    }
  }

  void CheckLookup(const std::string& who, uint64_t variable) {
    if (!initialised_.count(variable))
      Warning(who, "looked up the variable at " + Hex(variable) + ", which Install did not initialise");
  }

  void CheckKill(LoadedModule& module, CheckHost& host) {
    auto routine = routines_.find("Kill");
    if (routine == routines_.end()) return;
    const size_t first = host.calls.size();
    if (!Invoke(module, "Kill", routine->second, {})) return;
    const std::vector<ServiceCall32> calls = CallsSince(host, first);
    // Kill must unregister first, with the same list and gauge Install registered, and kill the
    // root's elements last.
    if (calls.empty() || calls.front().slot != kSlotUnregisterMouseRects)
      Error("Kill", "did not call UnregisterMouseRects first");
    else if (mouse_list_ != 0 && (calls.front().args[0] != mouse_list_ || calls.front().args[1] != header_))
      Error("Kill", "unregistered another mouse list or gauge than Install registered");
    if (calls.empty() || calls.back().slot != kSlotKillElements || calls.back().args[0] != root_)
      Error("Kill", "did not call KillElements with the root element last");
  }

  // Every value routine over a sweep of inputs: it must return, remove its argument, leave its record alone, call
  // nothing but LookupVariable, and give a finite result (within its table's range where it has a table).
  void CheckValueRoutines(LoadedModule& module, CheckHost& host) {
    // Only needles and sprite axes whose routine points into code are swept.
    for (const Element& e : elements_) {
      if (e.header.kind == g::ELEMENT_NEEDLE) {
        const g::NeedleElement& n = e.needle;
        if (!WhyNotRoutine(n.value_callback).empty()) continue;
        std::optional<std::pair<double, double>> range;
        std::vector<double> extra;
        // The same conditions CheckNeedle requires of a usable table; a table that fails them
        // leaves the routine swept with no range.
        if (n.nonlinearity != 0 && n.nonlinearity_count >= 2 && n.nonlinearity_count <= kMaxTablePoints &&
            WhyNotData(n.nonlinearity, n.nonlinearity_count * sizeof(g::NonlinearityPoint), false).empty()) {
          for (uint32_t i = 0; i < n.nonlinearity_count; ++i)
            extra.push_back(Get<g::NonlinearityPoint>(n.nonlinearity + i * sizeof(g::NonlinearityPoint)).value);
          const auto [lo, hi] = std::minmax_element(extra.begin(), extra.end());
          // The range is taken from the table's own values, before the averages below are added.
          range = {*lo, *hi};
          // The table's values, and averages of pairs of them, join the inputs, so values on the
          // marks and between them are tried.
          for (size_t i = 1; i < extra.size(); i += 2) extra.push_back((extra[i - 1] + extra[i]) / 2);
        }
        Sweep(module, host, e, "the value routine of " + e.name,
              e.address + static_cast<uint32_t>(offsetof(g::NeedleElement, source)), n.value_callback, range, extra);
      } else if (e.header.kind == g::ELEMENT_SPRITE) {
        // Sprite axes have no table, so only finiteness is held against them.
        for (const Axis32& a : SpriteAxes(e))
          if (a.variable->id != 0 && a.callback != 0 && WhyNotRoutine(a.callback).empty())
            Sweep(module, host, e, "the " + std::string(a.label) + " routine of " + e.name, a.source, a.callback,
                  std::nullopt, {});
      }
    }
  }

  void Sweep(LoadedModule& module, CheckHost& host, const Element& e, const std::string& what, uint32_t source,
             uint32_t routine, std::optional<std::pair<double, double>> range, std::vector<double> inputs) {
    // The fixed inputs come first, then the element's extras.
    inputs.insert(inputs.begin(), std::begin(kSweep), std::end(kSweep));
    const uint32_t size = RecordSize(e.header.kind);
    // value_at is the offset of source.value within the element's record; those 8 bytes are
    // written for each input and so left out of the comparison.
    const uint32_t value_at = source + static_cast<uint32_t>(offsetof(g::ModuleVariable, value)) - e.address;
    std::vector<uint8_t> before(size), after(size);
    bool wrote = false, called = false, out_of_range = false;
    for (double input : inputs) {
      // A LookupVariable during the call also answers with the input.
      host.variable_value = input;
      const size_t first = host.calls.size();
      double result;
      try {
        // The input goes in before the snapshot, so the comparison sees only what the routine
        // itself changes.
        module.Write(e.address + value_at, &input, sizeof input);
        module.Read(e.address, before.data(), size);
        const uint64_t args[1] = {source};
        result = module.CallDouble(routine, args, what);
        module.Read(e.address, after.data(), size);
      } catch (const ModuleError& ex) {
        // A fault ends this routine's sweep at the first input that causes it.
        const std::string text = Strip(ex);
        Error("", (text.rfind(what, 0) == 0 ? text : what + ": " + text) + " (input " + Num(input) + ")");
        return;
      }
      // Only the first changed byte is reported, and the record is put back so later inputs start
      // from the same state.
      for (uint32_t i = 0; i < size && !wrote; ++i) {
        if (before[i] == after[i] || (i >= value_at && i < value_at + 8)) continue;
        Error(what, "wrote into its record (" + FieldAt(e.header.kind, i) + " of " + e.name +
                        " changed); a value routine only reads it");
        wrote = true;
        module.Write(e.address, before.data(), size);
      }
      // Lookups are checked for every input; any other service is reported once for the whole
      // sweep.
      for (const ServiceCall32& c : CallsSince(host, first)) {
        if (c.slot == kSlotLookupVariable) {
          CheckLookup(what, c.args[0]);
        } else if (!called) {
          Error(what, std::string("called ") + SlotName(c.slot) + "; a value routine only looks up variables");
          called = true;
        }
      }
      // After the first bad result, results are no longer checked, but writes and calls still are.
      if (out_of_range) continue;
      // A negated range test, so a NaN result fails as well, its comparisons all being false:
      // against the VSI's table, a result outside -4000 to 4000, or NaN, is an error.
      if (range && !(result >= range->first && result <= range->second)) {
        Error(what, "returned " + Num(result) + " for the input " + Num(input) + ", outside its table's range [" +
                        Num(range->first) + ", " + Num(range->second) + "]");
        out_of_range = true;
      } else if (!range && std::isfinite(input) && !std::isfinite(result)) {
        Error(what, "returned " + Num(result) + " for the input " + Num(input) +
                        "; a finite input must give a finite result");
        out_of_range = true;
      }
    }
  }

  // The mouse functions change the module's state, so they run on an instance of their own; the value routines
  // are swept again afterwards, on the state the clicks left.
  void CheckMouseFunctions() {
    // Nothing to click without mouse functions, and no mouse list without Install.
    if (mouse_functions_.empty() || routines_.find("Install") == routines_.end()) return;
    std::unique_ptr<LoadedModule> module;
    try {
      module = OpenEmulatedModule(path_);
    } catch (const ModuleError& e) {
      Error("", Strip(e));
      return;
    }
    CheckHost host(*module);
    // Prepare's failures were already reported by CheckRoutines, so here they stay quiet.
    if (!Prepare(*module, host, false)) return;
    if (!Invoke(*module, "Install", routines_["Install"], {module->ResourceHandle()})) return;
    for (const auto& [index, function] : mouse_functions_) {
      const std::string what = "the mouse function of mouse record " + std::to_string(index);
      // Each function is clicked up to kClicksPerFunction times; a fault or a nonzero return stops
      // that function.
      for (int click = 0; click < kClicksPerFunction; ++click) {
        const std::optional<uint32_t> r = Invoke(*module, what, function, {kMouseLeftSingle, 0});
        if (!r) break;
        if (*r != 0) {
          Warning(what, "returned " + std::to_string(*r) + "; a mouse function returns 0");
          break;
        }
      }
    }
    // The value routines run again on the state the clicks left.
    CheckValueRoutines(*module, host);
    module->SetServiceHandler(nullptr);
  }

  // The host itself, once over: anything it refuses that the checks above did not name.
  void CheckWithEngine() {
    // Skipped once anything is an error, so a host failure adds a finding only for what the checks
    // above missed.
    if (HasErrors()) return;
    try {
      Variables variables;
      // A fresh instance through the host's own Gauge, in order: load, install, initialise,
      // update, draw and kill.
      Gauge gauge(OpenEmulatedModule(path_), &variables);
      gauge.Load();
      gauge.Install();
      gauge.Initialize();
      gauge.Update();
      gauge.Draw();
      gauge.Kill();
    } catch (const ModuleError& e) {
      Error("", "the host cannot draw it: " + Strip(e));
    }
  }

  std::string path_;
  std::vector<Finding> findings_;
  // Severity and text of every finding filed, for Add's duplicate test.
  std::set<std::string> seen_;

  std::optional<PeImage> pe_;
  // Null when the module could not run; the routine stages then do not run.
  std::unique_ptr<LoadedModule> module_;
  // The load address, or the preferred base when the module did not run.
  uint32_t base_ = 0;
  // The image relocated to base_, which Get reads.
  std::vector<uint8_t> image_;

  uint32_t import_table_ = 0;
  uint32_t header_ = 0;
  uint32_t root_ = 0;
  uint32_t module_init_ = 0, module_deinit_ = 0;
  std::map<std::string, uint32_t> routines_;  // the gauge routines that point into code
  std::vector<Element> elements_;             // in tree order, the root first
  // Every element address read, to find elements listed twice.
  std::set<uint32_t> visited_;
  // Failure lists already walked.
  std::set<uint32_t> failure_lists_;
  // Bitmap loads by id, failures cached as nullopt.
  std::map<uint32_t, std::optional<IndexedBitmap>> bitmaps_;
  // The root bitmap's width and height; unset when the root is not a static image or its bitmap
  // failed.
  std::optional<Point> face_;
  // The list Install passed to InstallMouseRects, or 0 when it passed none.
  uint32_t mouse_list_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> mouse_functions_;  // record index, routine
  std::set<uint64_t> initialised_;                              // stand-alone variables Install initialised
};

}  // namespace

// Each call builds a new Checker, so no state carries over from one module to the next.
std::vector<Finding> CheckModule(const std::string& path) { return Checker(path).Run(); }

// One line per finding: the path, then error or warning, then the text, whose subject Add has
// already joined in.
std::string FormatFinding(const std::string& path, const Finding& finding) {
  return path + (finding.severity == Finding::kError ? ": error: " : ": warning: ") + finding.text;
}

}  // namespace gaugehost
