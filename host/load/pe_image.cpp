/*
 * Parses a PE32 i386 DLL from untrusted bytes into a PeImage laid out as it would be at its
 * preferred base. FromFile reads the whole file and passes the bytes to FromBytes, which runs a
 * PeParser that writes straight into the image's private fields. Parse runs in a fixed order. The
 * headers come first because they size the image buffer and record the data directories. Sections
 * are copied into that buffer next, and then relocations, exports, imports and resources are read
 * by RVA from the laid-out image rather than from the file. Every defect throws ModuleError
 * prefixed with the path, and Relocated later adds a base delta to each recorded relocation word.
 */
#include "host/load/pe_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "host/load/names.h"

namespace gaugehost {

// FileU16, FileU32, U16, U32 and Relocated copy raw bytes into native integers, which matches the
// file's little-endian fields only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "the image's fields are read in place");

namespace {

constexpr uint16_t kMachineI386 = 0x14c;
constexpr uint16_t kFileExecutableImage = 0x0002;
constexpr uint16_t kFileRelocsStripped = 0x0001;
constexpr uint16_t kFileDll = 0x2000;
constexpr uint16_t kMagicPe32 = 0x10b;
constexpr uint32_t kMaxSections = 96;  // the platform's own limit
// These bound the section alignment; the granularity must also divide both the preferred base and
// any load base passed to Relocated.
constexpr uint32_t kPageSize = 0x1000;
constexpr uint32_t kBaseGranularity = 0x10000;
// Caps on counts taken from the file, so a hostile count cannot force an unbounded loop or
// allocation.
constexpr uint32_t kMaxExports = 0x10000;
constexpr uint32_t kMaxImports = 1024;
constexpr uint32_t kMaxResourceEntries = 0x10000;
constexpr uint32_t kMaxRelocations = 1u << 20;
// The longest string String accepts, not counting its NUL terminator.
constexpr size_t kMaxNameLength = 512;

// Indices into the optional header's data directory array.
constexpr int kDirectoryExport = 0;
constexpr int kDirectoryImport = 1;
constexpr int kDirectoryResource = 2;
constexpr int kDirectoryBaseRelocation = 5;
constexpr uint32_t kDirectoryCount = 16;

// Names from the file go into messages: keep them printable and short.
std::string Printable(std::string_view text) {
  std::string out;
  // Keeps at most 64 characters and turns every byte outside 0x20..0x7e into '?', e.g. "a\tb"
  // becomes "a?b".
  for (char c : text.substr(0, 64)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (text.size() > 64) out += "...";
  return out;
}

// Clearing the lowest set bit leaves zero only for a power of two: 0x1000 & 0x0fff is 0, while
// 0x3000 & 0x2fff is 0x2000.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Rounds up to a multiple of alignment, e.g. 0x1234 with 0x1000 gives 0x2000; alignment must be
// nonzero.
uint64_t AlignUp(uint64_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

struct DataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
  // An RVA of 0 marks an absent directory whatever its size says.
  bool present() const { return rva != 0; }
};

}  // namespace

// Fills one PeImage through its private fields as a friend class; construct it and call Parse
// once, since the resource members keep state across the recursive resource walk.
class PeParser {
 public:
  PeParser(PeImage& out, std::span<const uint8_t> file) : out_(out), file_(file) {}

  // U16, U32, String and NeedImage read out_.image_, which ParseHeaders allocates and MapSections
  // fills, so every directory parse must come after both.
  void Parse() {
    ParseHeaders();
    MapSections();
    if (directories_[kDirectoryBaseRelocation].present()) ParseRelocations(directories_[kDirectoryBaseRelocation]);
    // Fails only when the stripped flag is set and no relocation was collected; an image without
    // the flag and without relocations is accepted and Relocated then only copies it.
    if (out_.relocations_.empty() && (file_characteristics_ & kFileRelocsStripped) != 0) {
      Fail("has its base relocations stripped, so it cannot be loaded at another base");
    }
    if (directories_[kDirectoryExport].present()) ParseExports(directories_[kDirectoryExport]);
    if (directories_[kDirectoryImport].present()) ParseImports(directories_[kDirectoryImport]);
    if (directories_[kDirectoryResource].present()) ParseResources(directories_[kDirectoryResource]);
  }

 private:
  // Every message starts with the path given to the PeImage before parsing began.
  [[noreturn]] void Fail(const std::string& what) const { throw ModuleError(out_.path_ + ": " + what); }

  // Reads from the file: every offset is checked against its length.
  void NeedFile(uint64_t offset, uint64_t size, const std::string& what) const {
    // Checking offset first and then comparing size with length minus offset never forms offset +
    // size, so a huge value cannot wrap past the check.
    if (offset > file_.size() || size > file_.size() - offset) {
      Fail("truncated: " + what + " at file offset " + Hex(offset) + " (" + std::to_string(size) +
           " bytes) ends beyond the end of the file (" + std::to_string(file_.size()) + " bytes)");
    }
  }
  // Unchecked: callers must first pass the range through NeedFile. memcpy reads the field without
  // any alignment requirement.
  uint16_t FileU16(uint64_t offset) const {
    uint16_t v;
    std::memcpy(&v, file_.data() + offset, 2);
    return v;
  }
  uint32_t FileU32(uint64_t offset) const {
    uint32_t v;
    std::memcpy(&v, file_.data() + offset, 4);
    return v;
  }

  // Reads from the laid-out image by RVA, checked against its size.
  void NeedImage(uint64_t rva, uint64_t size, const std::string& what) const {
    const uint64_t limit = out_.image_.size();
    // Same wrap-free form as NeedFile, measured against the laid-out image instead of the file.
    if (rva > limit || size > limit - rva) {
      Fail(what + " at RVA " + Hex(rva) + " (" + std::to_string(size) + " bytes) lies outside the image (" +
           Hex(limit) + " bytes)");
    }
  }
  uint16_t U16(uint64_t rva, const std::string& what) const {
    NeedImage(rva, 2, what);
    uint16_t v;
    std::memcpy(&v, out_.image_.data() + rva, 2);
    return v;
  }
  uint32_t U32(uint64_t rva, const std::string& what) const {
    NeedImage(rva, 4, what);
    uint32_t v;
    std::memcpy(&v, out_.image_.data() + rva, 4);
    return v;
  }
  // Returns the NUL-terminated text at rva. The search spans at most kMaxNameLength + 1 bytes, so
  // 512 characters plus the NUL fit while 513 fail, and any byte outside printable ASCII fails
  // too.
  std::string String(uint32_t rva, const std::string& what) const {
    NeedImage(rva, 1, what);
    const auto* begin = reinterpret_cast<const char*>(out_.image_.data()) + rva;
    const size_t room = std::min<size_t>(out_.image_.size() - rva, kMaxNameLength + 1);
    const void* nul = std::memchr(begin, 0, room);
    if (nul == nullptr) {
      Fail(what + " at RVA " + Hex(rva) + " is not terminated within " + std::to_string(kMaxNameLength) + " bytes");
    }
    std::string text(begin, static_cast<const char*>(nul));
    if (std::any_of(text.begin(), text.end(), [](char c) { return c < 0x20 || c > 0x7e; })) {
      Fail(what + " at RVA " + Hex(rva) + " is not printable ASCII");
    }
    return text;
  }

  void ParseHeaders() {
    NeedFile(0, 64, "the DOS header");
    // Indexing is in range because NeedFile just confirmed 64 bytes.
    if (file_[0] != 'M' || file_[1] != 'Z') Fail("not a PE image: no MZ signature");
    // Offset 0x3c holds e_lfanew, the file offset of the PE signature; it must be at least 4 and a
    // multiple of 4.
    const uint32_t pe = FileU32(0x3c);
    if (pe < 4 || (pe & 3) != 0) Fail("the PE header offset (e_lfanew) " + Hex(pe) + " is not valid");
    // 24 bytes cover the 4-byte signature and the 20-byte file header, whose fields are read below
    // at pe+4 through pe+22.
    NeedFile(pe, 24, "the PE header (e_lfanew " + Hex(pe) + ")");
    if (std::memcmp(file_.data() + pe, "PE\0\0", 4) != 0) Fail("no PE signature at e_lfanew " + Hex(pe));

    const uint16_t machine = FileU16(pe + 4);
    const uint32_t section_count = FileU16(pe + 6);
    const uint32_t optional_size = FileU16(pe + 20);
    file_characteristics_ = FileU16(pe + 22);
    if (machine != kMachineI386) Fail("machine " + Hex(machine) + " is not i386 (0x14C)");
    if ((file_characteristics_ & kFileExecutableImage) == 0) Fail("is not marked as an executable image");
    if ((file_characteristics_ & kFileDll) == 0)
      Fail("is not a DLL (characteristics " + Hex(file_characteristics_) + ")");
    if (section_count == 0 || section_count > kMaxSections) {
      Fail("has " + std::to_string(section_count) + " sections (1 to 96 allowed)");
    }

    // The optional header follows the signature and file header, and its size, taken from the file
    // header, also places the section table right after it.
    const uint64_t opt = pe + 24;
    NeedFile(opt, optional_size, "the optional header");
    // 96 bytes reach through the directory count at opt+92, so every fixed field read below lies
    // inside the checked range.
    if (optional_size < 96) Fail("the optional header is " + std::to_string(optional_size) + " bytes, too short");
    const uint16_t magic = FileU16(opt);
    if (magic != kMagicPe32) Fail("optional header magic " + Hex(magic) + " is not PE32 (0x10B)");
    out_.entry_point_rva_ = FileU32(opt + 16);
    out_.preferred_base_ = FileU32(opt + 28);
    out_.section_alignment_ = FileU32(opt + 32);
    const uint32_t file_alignment = FileU32(opt + 36);
    const uint32_t declared_image_size = FileU32(opt + 56);
    out_.header_size_ = FileU32(opt + 60);
    const uint32_t directory_count = FileU32(opt + 92);
    if (directory_count > kDirectoryCount) {
      Fail("declares " + std::to_string(directory_count) + " data directories (at most 16)");
    }
    // Each directory is 8 bytes (RVA, size) starting at opt+96, so 16 of them need 224 bytes.
    // Entries past directory_count stay zero and therefore count as absent.
    if (96 + 8 * directory_count > optional_size) Fail("the data directories overrun the optional header");
    for (uint32_t i = 0; i < directory_count; ++i) {
      directories_[i] = {FileU32(opt + 96 + 8 * i), FileU32(opt + 100 + 8 * i)};
    }

    const uint32_t alignment = out_.section_alignment_;
    // AlignUp and MapSections depend on this alignment being a nonzero power of two.
    if (!IsPowerOfTwo(alignment) || alignment < kPageSize || alignment > kBaseGranularity) {
      Fail("section alignment " + Hex(alignment) + " is not a power of two from 0x1000 to 0x10000");
    }
    if (!IsPowerOfTwo(file_alignment) || file_alignment > alignment) {
      Fail("file alignment " + Hex(file_alignment) + " is not a power of two up to the section alignment");
    }
    if (out_.preferred_base_ % kBaseGranularity != 0) {
      Fail("image base " + Hex(out_.preferred_base_) + " is not a multiple of 0x10000");
    }
    // The declared size is rounded up to the section alignment, e.g. 0x12345 with 0x1000 gives
    // 0x13000, and that rounded value becomes the image buffer's length.
    const uint64_t image_size = AlignUp(declared_image_size, alignment);
    if (declared_image_size == 0 || image_size > PeImage::kMaxImageSize) {
      Fail("image size " + Hex(declared_image_size) + " is not between 1 byte and 64 MiB");
    }
    // Base plus size must stay within 4 GiB, e.g. base 0xFFFF0000 allows at most 0x10000 bytes.
    if (out_.preferred_base_ + image_size > (uint64_t{1} << 32)) Fail("image ends beyond the 32-bit address space");

    section_table_ = opt + optional_size;
    section_count_ = section_count;
    NeedFile(section_table_, 40ull * section_count, "the section table");
    const uint64_t headers_end = section_table_ + 40ull * section_count;
    // The headers copied to RVA 0 must include the whole section table, exist in the file and fit
    // in the image; the memcpy at the end relies on the last two.
    if (out_.header_size_ < headers_end || out_.header_size_ > file_.size() || out_.header_size_ > image_size) {
      Fail("header size " + Hex(out_.header_size_) + " does not cover the headers (" + Hex(headers_end) +
           " bytes) within the file and the image");
    }
    // Directories need only lie inside the image here; each parser still bounds its own reads.
    for (uint32_t i = 0; i < kDirectoryCount; ++i) {
      const DataDirectory& d = directories_[i];
      if (d.present() && uint64_t{d.rva} + d.size > image_size) {
        Fail("data directory " + std::to_string(i) + " (RVA " + Hex(d.rva) + ", " + std::to_string(d.size) +
             " bytes) lies outside the image");
      }
    }
    // Zero-filled, so bytes covered by neither the headers nor section data read as 0.
    out_.image_.assign(image_size, 0);
    std::memcpy(out_.image_.data(), file_.data(), out_.header_size_);
  }

  void MapSections() {
    const uint32_t alignment = out_.section_alignment_;
    // next_free enforces increasing, non-overlapping sections: it starts after the aligned headers
    // and moves past each section's aligned extent.
    uint64_t next_free = AlignUp(out_.header_size_, alignment);
    for (uint32_t i = 0; i < section_count_; ++i) {
      const uint64_t at = section_table_ + 40ull * i;
      PeSection s;
      const auto* raw_name = reinterpret_cast<const char*>(file_.data() + at);
      // The 8-byte name field need not be NUL-terminated, so strnlen stops at 8.
      s.name = Printable(std::string(raw_name, strnlen(raw_name, 8)));
      const uint32_t virtual_size = FileU32(at + 8);
      s.rva = FileU32(at + 12);
      const uint32_t raw_size = FileU32(at + 16);
      const uint32_t raw_offset = FileU32(at + 20);
      s.characteristics = FileU32(at + 36);
      s.size = virtual_size != 0 ? virtual_size : raw_size;
      const std::string what = "section " + std::to_string(i) + " '" + s.name + "'";
      if (s.rva % alignment != 0) Fail(what + " at RVA " + Hex(s.rva) + " is not aligned to " + Hex(alignment));
      if (s.rva < next_free) Fail(what + " at RVA " + Hex(s.rva) + " overlaps the headers or the section before");
      const uint64_t extent = AlignUp(s.size, alignment);
      if (s.rva + extent > out_.image_.size()) {
        Fail(what + " (RVA " + Hex(s.rva) + ", " + Hex(s.size) + " bytes) ends beyond the image size " +
             Hex(out_.image_.size()));
      }
      next_free = s.rva + extent;
      // Copies min(raw, virtual) bytes: raw data past the virtual size is dropped, and virtual
      // space past the raw data stays zero.
      const uint32_t copy = std::min(raw_size, s.size);
      if (copy > 0) {
        // The whole raw range must lie in the file, including the part past the copied bytes.
        if (uint64_t{raw_offset} + raw_size > file_.size()) {
          Fail(what + ": its data (file offset " + Hex(raw_offset) + ", " + Hex(raw_size) +
               " bytes) lies beyond the end of the file (" + std::to_string(file_.size()) + " bytes)");
        }
        std::memcpy(out_.image_.data() + s.rva, file_.data() + raw_offset, copy);
      }
      out_.sections_.push_back(std::move(s));
    }
    // A nonzero entry point must fall in a section whose executable bit is set; the lookup runs
    // only after every section has been pushed.
    if (out_.entry_point_rva_ != 0) {
      const PeSection* s = out_.SectionAt(out_.entry_point_rva_);
      if (s == nullptr || !s->executable()) {
        Fail("entry point RVA " + Hex(out_.entry_point_rva_) + " is not in an executable section");
      }
    }
  }

  // Walks blocks made of a page RVA, a block size and 16-bit entries, where each entry's top 4
  // bits give the type and its low 12 bits the offset within the page.
  void ParseRelocations(const DataDirectory& d) {
    uint64_t at = d.rva;
    const uint64_t end = uint64_t{d.rva} + d.size;
    while (at < end) {
      if (end - at < 8) Fail("relocation block at RVA " + Hex(at) + " is cut off by the end of its directory");
      const uint32_t page = U32(at, "relocation block");
      const uint32_t block_size = U32(at + 4, "relocation block");
      // The block size counts its own 8-byte header, must be even so entries are whole and must
      // not pass the directory end, so the walk either ends exactly at end or fails.
      if (block_size < 8 || block_size > end - at || (block_size & 1) != 0) {
        Fail("relocation block at RVA " + Hex(at) + " has size " + std::to_string(block_size) +
             " (at least 8, even, within the directory's " + std::to_string(end - at) + " remaining bytes)");
      }
      for (uint64_t e = at + 8; e < at + block_size; e += 2) {
        const uint16_t entry = U16(e, "relocation entry");
        const int type = entry >> 12;
        // E.g. page 0x2000 with entry 0x3123 gives type 3 and target 0x2123.
        const uint64_t target = uint64_t{page} + (entry & 0xfff);
        if (type == 0) continue;  // padding to a 4-byte boundary
        if (type != 3) {
          Fail("relocation type " + std::to_string(type) + " for RVA " + Hex(target) +
               " is not supported (only 3, HIGHLOW, and 0, padding)");
        }
        // The 4-byte word must lie inside the image, because Relocated patches it without further
        // checks.
        if (target + 4 > out_.image_.size()) Fail("relocation for RVA " + Hex(target) + " lies outside the image");
        if (out_.relocations_.size() >= kMaxRelocations) Fail("has more than 1048576 base relocations");
        out_.relocations_.push_back(static_cast<uint32_t>(target));
      }
      at += block_size;
    }
  }

  // Reads the 40-byte export directory: the DLL name at +12, the counts at +20 and +24, and the
  // address, name and ordinal table RVAs at +28, +32 and +36.
  void ParseExports(const DataDirectory& d) {
    if (d.size < 40) Fail("export directory is " + std::to_string(d.size) + " bytes, shorter than 40");
    const uint32_t dir = d.rva;
    out_.export_dll_name_ = String(U32(dir + 12, "export directory"), "export directory's DLL name");
    const uint32_t function_count = U32(dir + 20, "export directory");
    const uint32_t name_count = U32(dir + 24, "export directory");
    const uint32_t functions = U32(dir + 28, "export directory");
    const uint32_t names = U32(dir + 32, "export directory");
    const uint32_t ordinals = U32(dir + 36, "export directory");
    // With at most 65536 routines the table sizes below cannot overflow, and names cannot
    // outnumber routines.
    if (function_count > kMaxExports || name_count > function_count) {
      Fail("export directory lists " + std::to_string(function_count) + " routines and " + std::to_string(name_count) +
           " names (at most 65536, and no more names than routines)");
    }
    NeedImage(functions, 4ull * function_count, "export address table");
    NeedImage(names, 4ull * name_count, "export name table");
    NeedImage(ordinals, 2ull * name_count, "export ordinal table");
    // Checks every address-table entry, even those no name reaches. An RVA inside the export
    // directory's own range marks a forwarder, which is rejected.
    for (uint32_t i = 0; i < function_count; ++i) {
      const uint32_t rva = U32(functions + 4ull * i, "export address table");
      if (rva >= d.rva && rva < uint64_t{d.rva} + d.size) {
        Fail("export ordinal " + std::to_string(i) + " is forwarded to another DLL, which the host does not do");
      }
      if (rva >= out_.image_.size()) Fail("export ordinal " + std::to_string(i) + " points outside the image");
    }
    // Each name maps through the ordinal table to a zero-based index into the address table, e.g.
    // ordinal 2 reads functions + 8; no ordinal base is applied.
    for (uint32_t i = 0; i < name_count; ++i) {
      PeExport e;
      e.name = String(U32(names + 4ull * i, "export name table"), "export name");
      const uint16_t ordinal = U16(ordinals + 2ull * i, "export ordinal table");
      if (ordinal >= function_count) {
        Fail("export '" + Printable(e.name) + "' has ordinal index " + std::to_string(ordinal) + " beyond " +
             std::to_string(function_count) + " routines");
      }
      e.rva = U32(functions + 4ull * ordinal, "export address table");
      if (e.rva == 0) Fail("export '" + Printable(e.name) + "' has no address");
      out_.exports_.push_back(std::move(e));
    }
    // Views point into exports_, which is no longer resized here. A duplicate name fails the whole
    // image, so FindExport's first match is the only one.
    std::set<std::string_view> seen;
    for (const PeExport& e : out_.exports_) {
      if (!seen.insert(e.name).second) Fail("exports '" + Printable(e.name) + "' twice");
    }
  }

  // Reads 20-byte import descriptors up to one made entirely of zero bytes, keeping only the DLL
  // name at +12 of each.
  void ParseImports(const DataDirectory& d) {
    for (uint32_t i = 0;; ++i) {
      // Checked before reading, so 1024 descriptors with no all-zero one fail.
      if (i == kMaxImports) Fail("import directory has no end within 1024 entries");
      const uint64_t at = uint64_t{d.rva} + 20ull * i;
      NeedImage(at, 20, "import descriptor " + std::to_string(i));
      const uint8_t* p = out_.image_.data() + at;
      if (std::all_of(p, p + 20, [](uint8_t b) { return b == 0; })) break;
      const uint32_t name = U32(at + 12, "import descriptor");
      if (name == 0) Fail("import descriptor " + std::to_string(i) + " names no DLL");
      out_.imported_dlls_.push_back(String(name, "imported DLL name"));
    }
  }

  // Three levels, type, id and language, with data entries at the last: a fixed depth, each directory read once.
  void ParseResources(const DataDirectory& d) {
    // Resource offsets are relative to the directory's RVA and bounded by its size through
    // NeedResource.
    resource_root_ = d.rva;
    resource_size_ = d.size;
    // Starts at level 0 with neither type nor id chosen yet.
    ResourceDirectory(0, 0, {});
  }

  // path holds the ids chosen at levels 0 and 1 (type, then id); nullopt marks a named entry.
  void ResourceDirectory(uint32_t offset, int level, std::array<std::optional<uint32_t>, 2> path) {
    // Any offset visited before fails, so a cyclic or shared directory cannot make the recursion
    // unbounded.
    if (!resource_directories_seen_.insert(offset).second) {
      Fail("resource directory at offset " + Hex(offset) + " is reached twice (the directory loops)");
    }
    NeedResource(offset, 16, "resource directory");
    const uint64_t at = uint64_t{resource_root_} + offset;
    // Named plus numbered entry counts, summed over every directory into resource_entries_, which
    // caps the total work across the tree at 65536 entries.
    const uint32_t count = uint32_t{U16(at + 12, "resource directory")} + U16(at + 14, "resource directory");
    resource_entries_ += count;
    if (resource_entries_ > kMaxResourceEntries) Fail("resource directory has more than 65536 entries");
    NeedResource(uint64_t{offset} + 16, 8ull * count, "resource directory entries");
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t entry = at + 16 + 8ull * i;
      const uint32_t name = U32(entry, "resource entry");
      const uint32_t target = U32(entry + 4, "resource entry");
      // The target's high bit marks a subdirectory; the remaining bits are an offset from the
      // resource root.
      const bool subdirectory = (target & 0x80000000u) != 0;
      const uint32_t target_offset = target & 0x7fffffffu;
      // A name with its high bit set gets no id; otherwise its low 16 bits are the id.
      const std::optional<uint32_t> id =
          (name & 0x80000000u) != 0 ? std::nullopt : std::optional<uint32_t>(name & 0xffff);
      // Levels 0 and 1 must hold only subdirectories and level 2 only data entries, so the depth
      // is exactly three.
      if (level < 2) {
        if (!subdirectory)
          Fail("resource entry at offset " + Hex(entry - resource_root_) + " is data, not a directory");
        auto next = path;
        next[level] = id;
        ResourceDirectory(target_offset, level + 1, next);
        continue;
      }
      if (subdirectory) Fail("resource directory nests deeper than type, id and language");
      // A data entry holds the data RVA at +0 and its size at +4. That RVA is relative to the
      // image, not to the resource root, hence the NeedImage check.
      NeedResource(target_offset, 16, "resource data entry");
      const uint32_t data_rva = U32(uint64_t{resource_root_} + target_offset, "resource data entry");
      const uint32_t data_size = U32(uint64_t{resource_root_} + target_offset + 4, "resource data entry");
      NeedImage(data_rva, data_size, "resource data");
      // Entries with a named type, id or language are validated but not recorded.
      if (path[0] && path[1] && id) out_.resources_.push_back({*path[0], *path[1], *id, data_rva, data_size});
    }
  }

  void NeedResource(uint64_t offset, uint64_t size, const std::string& what) const {
    if (offset > resource_size_ || size > resource_size_ - offset) {
      Fail(what + " at offset " + Hex(offset) + " lies outside the resource directory (" +
           std::to_string(resource_size_) + " bytes)");
    }
  }

  PeImage& out_;
  std::span<const uint8_t> file_;
  uint16_t file_characteristics_ = 0;
  uint64_t section_table_ = 0;
  uint32_t section_count_ = 0;
  std::array<DataDirectory, kDirectoryCount> directories_{};
  uint32_t resource_root_ = 0;
  uint32_t resource_size_ = 0;
  uint64_t resource_entries_ = 0;
  std::set<uint32_t> resource_directories_seen_;
};

// Rejects inputs over 64 MiB before parsing; Parse fills image in place, and it is returned only
// if nothing threw.
PeImage PeImage::FromBytes(const std::string& path, std::span<const uint8_t> bytes) {
  PeImage image(path);
  if (bytes.size() > kMaxFileSize) throw ModuleError(path + ": the file is larger than 64 MiB");
  PeParser(image, bytes).Parse();
  return image;
}

PeImage PeImage::FromFile(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ModuleError(path + ": cannot open: " + std::strerror(errno));
  std::vector<uint8_t> bytes;
  std::string error;
  struct stat st {};
  // Failures are stored in error and thrown only after close, so each of these paths closes the
  // descriptor. Non-regular files are refused, and the size is capped before anything is
  // allocated.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "is not a regular file";
  } else if (st.st_size > static_cast<off_t>(kMaxFileSize)) {
    error = "the file is larger than 64 MiB";
  } else {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // read may return fewer bytes than requested, so this loops until the size fstat reported is
    // filled. EINTR retries, while a 0 before the end means the file got shorter.
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? std::string("cannot read: ") + std::strerror(errno) : "the file shrank while being read";
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  if (!error.empty()) throw ModuleError(path + ": " + error);
  return FromBytes(path, bytes);
}

// Uses the subtraction form so s.rva + s.size is never computed. MapSections keeps sections from
// overlapping, so at most one can match.
const PeSection* PeImage::SectionAt(uint32_t rva) const {
  for (const PeSection& s : sections_) {
    if (rva >= s.rva && rva - s.rva < s.size) return &s;
  }
  return nullptr;
}

// Exact, case-sensitive comparison over exports in table order.
std::optional<uint32_t> PeImage::FindExport(std::string_view name) const {
  for (const PeExport& e : exports_) {
    if (e.name == name) return e.rva;
  }
  return std::nullopt;
}

// The first match in language 1033 wins, otherwise the first match in resource order; e.g.
// languages 1031 then 1033 pick 1033, and 1031 then 1036 pick 1031.
std::optional<std::span<const uint8_t>> PeImage::FindResource(uint32_t type, uint32_t id) const {
  const PeResource* found = nullptr;
  for (const PeResource& r : resources_) {
    if (r.type != type || r.id != id) continue;
    if (found == nullptr || (r.language == kLanguageUsEnglish && found->language != kLanguageUsEnglish)) found = &r;
  }
  if (found == nullptr) return std::nullopt;
  // ParseResources checked rva and size against the image, which keeps this subspan in range.
  return std::span<const uint8_t>(image_).subspan(found->rva, found->size);
}

std::vector<uint8_t> PeImage::Relocated(uint32_t load_base) const {
  // The load base must meet the preferred base's rules: a multiple of 0x10000, with the image
  // ending within 4 GiB.
  if (load_base % kBaseGranularity != 0 || uint64_t{load_base} + image_.size() > (uint64_t{1} << 32)) {
    throw ModuleError(path_ + ": cannot be loaded at " + Hex(load_base));
  }
  std::vector<uint8_t> out = image_;
  // Unsigned wraparound lets the delta move either way: preferred 0x10000000 and load 0x00400000
  // give 0xF0400000, and 0x10001000 plus that, mod 2^32, is 0x00401000.
  const uint32_t delta = load_base - preferred_base_;
  // ParseRelocations ensured all 4 bytes of each word lie in the image, so these copies stay in
  // bounds.
  for (uint32_t rva : relocations_) {
    uint32_t word;
    std::memcpy(&word, out.data() + rva, 4);
    word += delta;
    std::memcpy(out.data() + rva, &word, 4);
  }
  return out;
}

}  // namespace gaugehost
