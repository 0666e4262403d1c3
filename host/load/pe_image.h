// A 32-bit Windows DLL (PE32, i386) read from bytes the host does not trust. Parsing checks every offset, size and
// count before use and turns each defect into a ModuleError naming the file; the result is the image as the
// platform's loader would lay it out, plus the directories the host needs.
#ifndef HOST_LOAD_PE_IMAGE_H
#define HOST_LOAD_PE_IMAGE_H
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/load/module.h"

namespace gaugehost {

constexpr uint32_t kResourceTypeBitmap = 2;
constexpr uint32_t kResourceTypeVersion = 16;
constexpr uint32_t kLanguageUsEnglish = 1033;

struct PeSection {
  std::string name;
  uint32_t rva = 0;
  uint32_t size = 0;  // bytes it occupies in the image: its virtual size, or its raw size when that is 0
  uint32_t characteristics = 0;

  bool executable() const { return (characteristics & 0x20000000u) != 0; }
  bool readable() const { return (characteristics & 0x40000000u) != 0; }
  bool writable() const { return (characteristics & 0x80000000u) != 0; }
};

struct PeExport {
  std::string name;
  uint32_t rva = 0;
};

// A resource with a numeric type and id (named ones are not indexed: the modules use numbers only).
struct PeResource {
  uint32_t type = 0;
  uint32_t id = 0;
  uint32_t language = 0;
  uint32_t rva = 0;
  uint32_t size = 0;
};

class PeImage {
 public:
  // Limits that keep a hostile file from making the host allocate or loop without bound.
  static constexpr uint32_t kMaxFileSize = 64u << 20;
  static constexpr uint32_t kMaxImageSize = 64u << 20;

  // `path` names the file in errors. Both throw ModuleError for anything malformed.
  static PeImage FromFile(const std::string& path);
  static PeImage FromBytes(const std::string& path, std::span<const uint8_t> bytes);

  const std::string& path() const { return path_; }
  uint32_t preferred_base() const { return preferred_base_; }
  uint32_t image_size() const { return static_cast<uint32_t>(image_.size()); }  // multiple of the alignment
  uint32_t section_alignment() const { return section_alignment_; }
  uint32_t header_size() const { return header_size_; }          // bytes of headers at RVA 0, read-only when loaded
  uint32_t entry_point_rva() const { return entry_point_rva_; }  // 0 when the DLL has no main routine
  const std::vector<PeSection>& sections() const { return sections_; }
  const PeSection* SectionAt(uint32_t rva) const;  // nullptr outside every section

  const std::string& export_dll_name() const { return export_dll_name_; }  // empty without an export directory
  const std::vector<PeExport>& exports() const { return exports_; }        // exports by name, in table order
  std::optional<uint32_t> FindExport(std::string_view name) const;

  const std::vector<std::string>& imported_dlls() const { return imported_dlls_; }

  const std::vector<PeResource>& resources() const { return resources_; }
  // Resource data of a type and id in language 1033, else in the first language listed. The bytes are exactly as
  // stored: a bitmap (type 2) is a DIB, its info header first, without the 14-byte file header of a .bmp file.
  std::optional<std::span<const uint8_t>> FindResource(uint32_t type, uint32_t id) const;

  size_t relocation_count() const { return relocations_.size(); }
  // The image as loaded at the preferred base: headers and sections at their RVAs, the rest zero.
  std::span<const uint8_t> image() const { return image_; }
  // The image as loaded at `load_base`, base relocations applied.
  std::vector<uint8_t> Relocated(uint32_t load_base) const;

 private:
  explicit PeImage(std::string path) : path_(std::move(path)) {}

  std::string path_;
  uint32_t preferred_base_ = 0;
  uint32_t section_alignment_ = 0;
  uint32_t header_size_ = 0;
  uint32_t entry_point_rva_ = 0;
  std::vector<uint8_t> image_;
  std::vector<PeSection> sections_;
  std::string export_dll_name_;
  std::vector<PeExport> exports_;
  std::vector<std::string> imported_dlls_;
  std::vector<PeResource> resources_;
  std::vector<uint32_t> relocations_;  // RVAs of 32-bit words to which the load offset is added

  friend class PeParser;
};

}  // namespace gaugehost

#endif
