// The file as an image: its headers, exports, imports, relocations and sections; then its memory as loaded.
#include <filesystem>

#include "host/check/checker.h"
#include "host/load/names.h"
#include "host/load/version_info.h"

namespace gaugehost::checking {

// Returns false only when there is no image to examine: a native module, or a file PeImage cannot
// parse. Every other problem becomes a finding, the later stages still run, and pe_ is set.
bool Checker::CheckImage() {
  try {
    if (IsSharedObjectStart(ModuleFileStart(path_))) {
      Error("", "is a native module: check examines the 32-bit .gau, the module the simulator loads");
      return false;
    }
    pe_.emplace(PeImage::FromFile(path_));
  } catch (const ModuleError& e) {
    Error("", Strip(e));
    return false;
  }
  const PeImage& pe = *pe_;
  for (const char* name : {"Linkage", "ImportTable"})
    if (!pe.FindExport(name)) Error("", std::string("exports no '") + name + "'");
  for (const PeExport& e : pe.exports())
    if (e.name != "Linkage" && e.name != "ImportTable")
      Warning("", "exports '" + e.name +
                      "', which the host does not use: a gauge module exports only Linkage and "
                      "ImportTable");
  const std::string file = std::filesystem::path(path_).filename().string();
  if (!pe.export_dll_name().empty() && pe.export_dll_name() != file)
    Warning("", "its export directory is named '" + pe.export_dll_name() + "', not after its file '" + file + "'");
  for (const std::string& dll : pe.imported_dlls())
    Warning("", "imports from " + dll + "; a gauge module imports nothing and calls only the panel services");
  if (pe.relocation_count() == 0)
    Error("", "has no base relocations: its pointers are wrong wherever it is loaded away from its preferred base");
  if (pe.entry_point_rva() == 0) Error("", "has no library main routine (entry point 0)");
  for (const PeSection& s : pe.sections())
    if (s.writable() && s.executable()) Error("", "section " + s.name + " is both writable and executable");
  // A version resource that exists but does not parse is only a warning, carrying the parser's own
  // message.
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
void Checker::OpenModule() {
  try {
    // A module that imports already has one warning per import from CheckImage, so failing to open
    // it is only a warning; any other failure is an error.
    module_ = OpenEmulatedModule(path_);
  } catch (const ModuleError& e) {
    if (!pe_->imported_dlls().empty())
      Warning("", "its routines were not run: gaugehost runs no module that imports");
    else
      Error("", "cannot be run: " + Strip(e));
  }
  // Addresses are judged against the base the emulated module was given, or the preferred base
  // when it did not open. image_ is the file relocated to that same base, so the pointers stored
  // in it agree with base_.
  base_ = module_ ? static_cast<uint32_t>(module_->ResourceHandle()) : pe_->preferred_base();
  image_ = pe_->Relocated(base_);
}

const PeSection* Checker::SectionOf(uint32_t address) const {
  // An address below the base yields no section instead of wrapping round to a huge relative
  // address.
  return address < base_ ? nullptr : pe_->SectionAt(address - base_);
}

// Empty when `size` bytes at `address` lie within one section of the image (a writable one if the host writes
// there); otherwise why not, to follow the field's name in a finding.
std::string Checker::WhyNotData(uint32_t address, uint32_t size, bool writable) const {
  if (address == 0) return "is null";
  const PeSection* s = SectionOf(address);
  if (s == nullptr) return "(" + Hex(address) + ") lies outside the image's sections";
  // Computed in 64 bits so a large size cannot wrap. Example: base 0x400000, a section at rva
  // 0x1000 of size 0x200, address 0x4011F0 and size 0x20 give 0x1F0 + 0x20 = 0x210, which is past
  // 0x200.
  if (uint64_t{address} - base_ - s->rva + size > s->size)
    return "(" + Hex(address) + ") runs past the end of section " + s->name;
  if (writable && !s->writable())
    return "(" + Hex(address) + ") lies in the read-only section " + s->name + ", where the host cannot write";
  return "";
}

std::string Checker::WhyNotRoutine(uint32_t address) const {
  if (address == 0) return "is null";
  const PeSection* s = SectionOf(address);
  // Only the start is checked: any address inside an executable section passes, whatever lies
  // there.
  if (s == nullptr || !s->executable()) return "(" + Hex(address) + ") does not point into an executable section";
  return "";
}

void Checker::CheckRoutineField(const std::string& subject, const std::string& field, uint32_t address) {
  if (std::string why = WhyNotRoutine(address); !why.empty()) Error(subject, field + " " + why);
}
}  // namespace gaugehost::checking
