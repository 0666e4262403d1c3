/*
 * Tests PeImage against a small fixture DLL: it reads the fixture's base, exports, sections,
 * relocations and resources, patches its import directory, and rejects damaged copies with a
 * ModuleError. Layout reads header and directory offsets from the undamaged bytes, so each damage
 * lambda can overwrite one PE field in a copy. Every ModuleError message must start with the file
 * name and ": ". RejectsDamagedImages checks one named phrase per case, while
 * SurvivesEveryTruncationAndRandomDamage cuts and randomly alters the file. The built fuel module
 * is read only when it exists.
 */
#include "host/load/pe_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/gau_fixture.h"

namespace gaugehost {
namespace {

using testing_fixture::FixturePath;
using testing_fixture::ReadFile;

// Name given to FromBytes; the error tests expect every ModuleError message to begin with
// "broken.gau: ".
constexpr char kName[] = "broken.gau";

// Copies four bytes in host byte order, which reads the PE's little-endian fields on a
// little-endian host; at + 4 must not pass b.size().
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

// Where the headers and directories of a good image sit in its file, for the tests to damage them.
struct Layout {
  // e_lfanew at 0x3c locates the PE signature. The 4-byte signature and 20-byte COFF header put
  // the optional header 24 bytes on. SizeOfOptionalHeader (pe + 20) gives where the section table
  // starts, and NumberOfSections is at pe + 6.
  explicit Layout(const std::vector<uint8_t>& b) : bytes(b) {
    pe = Get32(b, 0x3c);
    opt = pe + 24;
    sections = opt + (b[pe + 20] | b[pe + 21] << 8);
    section_count = b[pe + 6] | b[pe + 7] << 8;
  }
  // Section headers are 40 bytes each; +8 is VirtualSize, +12 VirtualAddress, +16 SizeOfRawData,
  // +20 PointerToRawData.
  size_t Section(int i) const { return sections + 40 * i; }
  // PE32 data directories start 96 bytes into the optional header, 8 bytes each (RVA, size): 0
  // export, 1 import, 2 resource, 5 base relocation.
  size_t Directory(int i) const { return opt + 96 + 8 * i; }
  uint32_t DirectoryRva(int i) const { return Get32(bytes, Directory(i)); }
  // Maps an RVA through the section whose raw data covers it, e.g. VirtualAddress 0x1000,
  // PointerToRawData 0x400 and RVA 0x1010 give 0x410. Only bytes stored in the file count, not
  // VirtualSize.
  size_t FileOffset(uint32_t rva) const {
    for (int i = 0; i < section_count; ++i) {
      const uint32_t va = Get32(bytes, Section(i) + 12), raw = Get32(bytes, Section(i) + 16);
      if (rva >= va && rva < va + raw) return Get32(bytes, Section(i) + 20) + (rva - va);
    }
    ADD_FAILURE() << "RVA " << rva << " has no file data";
    return 0;
  }
  // Takes an offset within the resource directory, as resource entries store them, to its file
  // position.
  size_t Resource(uint32_t offset) const { return FileOffset(DirectoryRva(2) + offset); }

  // A reference, so the vector must outlive the Layout; the damage test builds it from the good
  // copy, keeping offsets valid after a lambda has resized its own bytes.
  const std::vector<uint8_t>& bytes;
  size_t pe, opt, sections;
  int section_count;
};

TEST(PeImage, ReadsTheFixture) {
  const std::vector<uint8_t> bytes = ReadFile(FixturePath());
  const PeImage image = PeImage::FromBytes(kName, bytes);
  EXPECT_EQ(image.preferred_base(), 0x10000000u);
  EXPECT_EQ(image.export_dll_name(), "fixture.gau");
  EXPECT_TRUE(image.imported_dlls().empty());
  // Needed by Relocated below, which must rebase SelfPointer.
  EXPECT_GT(image.relocation_count(), 0u);

  const std::optional<uint32_t> add = image.FindExport("Add2");
  ASSERT_TRUE(add);
  ASSERT_NE(image.SectionAt(*add), nullptr);
  EXPECT_TRUE(image.SectionAt(*add)->executable());
  EXPECT_FALSE(image.SectionAt(*add)->writable());
  // Export lookup matches whole names: "Add" is not found although "Add2" is.
  EXPECT_FALSE(image.FindExport("Add"));
  const PeSection* entry = image.SectionAt(image.entry_point_rva());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name, ".text");

  // SelfPointer holds its own address: right for the preferred base as stored, right for any base once relocated.
  const uint32_t self = *image.FindExport("SelfPointer");
  EXPECT_TRUE(image.SectionAt(self)->writable());
  EXPECT_FALSE(image.SectionAt(self)->executable());
  uint32_t stored;
  std::memcpy(&stored, image.image().data() + self, 4);
  // As stored, the word equals the preferred base 0x10000000 plus its own RVA.
  EXPECT_EQ(stored, 0x10000000u + self);
  const std::vector<uint8_t> moved = image.Relocated(0x20000000);
  // Rebasing to 0x20000000 adds the delta 0x10000000 to each relocated word.
  EXPECT_EQ(Get32(moved, self), 0x20000000u + self);
  EXPECT_THROW(image.Relocated(0x20001000), ModuleError);

  // Bitmaps come back as stored: the DIB, without a file header; language 1033 first, else the first listed.
  const auto english = image.FindResource(kResourceTypeBitmap, 7);
  const auto german_only = image.FindResource(kResourceTypeBitmap, 8);
  ASSERT_TRUE(english && german_only);
  EXPECT_EQ(std::vector<uint8_t>(english->begin(), english->end()), testing_fixture::EnglishDib());
  EXPECT_EQ(std::vector<uint8_t>(german_only->begin(), german_only->end()), testing_fixture::GermanDib());
  // An absent ID gives an empty result rather than an error.
  EXPECT_FALSE(image.FindResource(kResourceTypeBitmap, 99));
  EXPECT_TRUE(image.FindResource(kResourceTypeVersion, 1));
}

TEST(PeImage, ReadsTheFuelModule) {
  const std::string path = std::string(GAUGE_WIN32_MODULE_DIR) + "/Halvirk_Fuel.gau";
  // The module comes from another build; without it the test is skipped, not failed.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not built";
  const PeImage image = PeImage::FromFile(path);
  EXPECT_EQ(image.export_dll_name(), "Halvirk_Fuel.gau");
  // Exports come back in the order these checks expect: "ImportTable" first, then "Linkage".
  ASSERT_EQ(image.exports().size(), 2u);
  EXPECT_EQ(image.exports()[0].name, "ImportTable");
  EXPECT_EQ(image.exports()[1].name, "Linkage");
  EXPECT_TRUE(image.imported_dlls().empty());
  EXPECT_NE(image.entry_point_rva(), 0u);
}

TEST(PeImage, ReadsTheImportedDllNames) {
  std::vector<uint8_t> bytes = ReadFile(FixturePath());
  const Layout l(bytes);
  // Turn the empty import directory's end entry into a descriptor naming the DLL's own name string.
  const size_t descriptor = l.FileOffset(l.DirectoryRva(1));
  const size_t exports = l.FileOffset(l.DirectoryRva(0));
  // Import descriptor +12 is the DLL name RVA; it takes the export directory's Name field (+12),
  // the string "fixture.gau".
  Put32(bytes, descriptor + 12, Get32(bytes, exports + 12));
  // Descriptor +16 gets the export directory's AddressOfFunctions RVA (+28).
  Put32(bytes, descriptor + 16, Get32(bytes, exports + 28));
  // Size 40 covers two 20-byte descriptors: the patched one and the end entry after it.
  Put32(bytes, l.Directory(1) + 4, 40);
  // Written out because this test goes through FromFile rather than FromBytes.
  const std::string copy = ::testing::TempDir() + "imports.gau";
  testing_fixture::WriteFile(copy, bytes);
  // The end entry that now follows is zero: the image is zero past the section's data.
  const PeImage image = PeImage::FromFile(copy);
  EXPECT_EQ(image.imported_dlls(), std::vector<std::string>{"fixture.gau"});
}

// One way to break the good image, with the phrase its ModuleError message must contain.
struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>&, const Layout&)> apply;
  const char* message;  // part of the error expected
};

TEST(PeImage, RejectsDamagedImages) {
  const std::vector<uint8_t> good = ReadFile(FixturePath());
  const Damage cases[] = {
      {"empty", [](auto& b, auto&) { b.clear(); }, "truncated"},
      {"cut in the headers", [](auto& b, auto&) { b.resize(0x100); }, "truncated"},
      {"cut in the sections", [](auto& b, auto&) { b.resize(b.size() / 2); }, "beyond the end of the file"},
      {"no MZ", [](auto& b, auto&) { b[0] = 'X'; }, "no MZ"},
      {"e_lfanew beyond the file", [](auto& b, auto&) { Put32(b, 0x3c, 0x7ffffff0); }, "e_lfanew"},
      {"e_lfanew misaligned", [](auto& b, auto&) { Put32(b, 0x3c, 0x81); }, "e_lfanew"},
      {"no PE signature", [](auto& b, auto& l) { b[l.pe] = 'X'; }, "no PE signature"},
      {"x86-64", [](auto& b, auto& l) { Put16(b, l.pe + 4, 0x8664); }, "not i386"},
      {"not a DLL", [](auto& b, auto& l) { b[l.pe + 23] &= ~0x20; }, "not a DLL"},
      {"PE32+", [](auto& b, auto& l) { Put16(b, l.opt, 0x20b); }, "not PE32"},
      {"no sections", [](auto& b, auto& l) { Put16(b, l.pe + 6, 0); }, "sections"},
      {"65535 sections", [](auto& b, auto& l) { Put16(b, l.pe + 6, 0xffff); }, "sections"},
      {"optional header too long", [](auto& b, auto& l) { Put16(b, l.pe + 20, 0xffff); }, "optional header"},
      {"too many directories", [](auto& b, auto& l) { Put32(b, l.opt + 92, 0x7fffffff); }, "data directories"},
      {"odd section alignment", [](auto& b, auto& l) { Put32(b, l.opt + 32, 0x1001); }, "section alignment"},
      {"huge image", [](auto& b, auto& l) { Put32(b, l.opt + 56, 0xffffffff); }, "image size"},
      {"huge headers", [](auto& b, auto& l) { Put32(b, l.opt + 60, 0x7fffffff); }, "header size"},
      {"section data beyond the file", [](auto& b, auto& l) { Put32(b, l.Section(0) + 20, 0xffffff00); },
       "beyond the end of the file"},
      {"section data size huge", [](auto& b, auto& l) { Put32(b, l.Section(0) + 16, 0x7fffffff); },
       "beyond the end of the file"},
      {"section misaligned", [](auto& b, auto& l) { Put32(b, l.Section(1) + 12, Get32(b, l.Section(1) + 12) + 4); },
       "not aligned"},
      {"sections overlap", [](auto& b, auto& l) { Put32(b, l.Section(1) + 12, Get32(b, l.Section(0) + 12)); },
       "overlaps"},
      {"section beyond the image", [](auto& b, auto& l) { Put32(b, l.Section(l.section_count - 1) + 8, 1u << 28); },
       "beyond the image size"},
      {"entry point in data", [](auto& b, auto& l) { Put32(b, l.opt + 16, Get32(b, l.Section(1) + 12)); },
       "entry point"},
      {"directory beyond the image", [](auto& b, auto& l) { Put32(b, l.Directory(1), 0xffffff00); },
       "data directory 1"},
      {"relocations stripped",
       [](auto& b, auto& l) {
         // Sets bit 0 of the COFF Characteristics, relocations stripped, on a DLL that the parser
         // must rebase.
         b[l.pe + 22] |= 1;
         // Also empties the base relocation directory, so only the stripped flag and the missing
         // table remain to report.
         Put32(b, l.Directory(5), 0);
       },
       "stripped"},
      {"relocation block of size 0", [](auto& b, auto& l) { Put32(b, l.FileOffset(l.DirectoryRva(5)) + 4, 0); },
       "relocation block"},
      {"relocation block beyond its directory",
       [](auto& b, auto& l) { Put32(b, l.FileOffset(l.DirectoryRva(5)) + 4, 0x7ffffff0); }, "relocation block"},
      {"relocation type 10", [](auto& b, auto& l) { Put16(b, l.FileOffset(l.DirectoryRva(5)) + 8, 0xa010); },
       "relocation type 10"},
      {"relocated word outside the image",
       [](auto& b, auto& l) { Put32(b, l.FileOffset(l.DirectoryRva(5)), 0x7ffff000); }, "outside the image"},
      {"export count huge", [](auto& b, auto& l) { Put32(b, l.FileOffset(l.DirectoryRva(0)) + 20, 0xffffffff); },
       "export directory lists"},
      {"export names outside the image",
       [](auto& b, auto& l) { Put32(b, l.FileOffset(l.DirectoryRva(0)) + 32, 0xfffffff0); }, "outside the image"},
      {"export ordinal out of range",
       [](auto& b, auto& l) {
         // AddressOfNameOrdinals is at export directory +36; its first ordinal becomes 0xffff,
         // past the function table.
         const size_t ordinals = l.FileOffset(Get32(b, l.FileOffset(l.DirectoryRva(0)) + 36));
         Put16(b, ordinals, 0xffff);
       },
       "ordinal index"},
      {"forwarded export",
       [](auto& b, auto& l) {
         const size_t functions = l.FileOffset(Get32(b, l.FileOffset(l.DirectoryRva(0)) + 28));
         // A function RVA inside the export directory's own range marks a forwarder in PE, which
         // the parser refuses.
         Put32(b, functions, l.DirectoryRva(0) + 4);
       },
       "forwarded"},
      {"import name outside the image",
       [](auto& b, auto& l) {
         // The name RVA moves near the top of the 32-bit range, outside the image.
         Put32(b, l.FileOffset(l.DirectoryRva(1)) + 12, 0xfffff000);
         Put32(b, l.FileOffset(l.DirectoryRva(1)) + 16, 0x1000);
       },
       "imported DLL name"},
      {"resource directory loops", [](auto& b, auto& l) { Put32(b, l.Resource(20), 0x80000000); }, "reached twice"},
      {"resource directory too deep",
       [](auto& b, auto& l) {
         // The root directory has a 16-byte header, so its first 8-byte entry's offset field is at
         // +20; the high bit flags a subdirectory and the mask leaves its offset.
         const uint32_t type_dir = Get32(b, l.Resource(20)) & 0x7fffffff;
         const uint32_t language_dir = Get32(b, l.Resource(type_dir + 20)) & 0x7fffffff;
         // The first entry of the third level points back to a directory, giving a fourth level
         // where data entries belong.
         Put32(b, l.Resource(language_dir + 20), 0x80000000 | type_dir);
       },
       "deeper"},
      {"resource data outside the image",
       [](auto& b, auto& l) {
         const uint32_t type_dir = Get32(b, l.Resource(20)) & 0x7fffffff;
         const uint32_t language_dir = Get32(b, l.Resource(type_dir + 20)) & 0x7fffffff;
         // The third level's entry offset leads to a data entry whose first field is the data RVA,
         // pushed outside the image.
         Put32(b, l.Resource(Get32(b, l.Resource(language_dir + 20))), 0xffffff00);
       },
       "resource data"},
      {"resource entries beyond their directory", [](auto& b, auto& l) { Put16(b, l.Resource(14), 0x1000); },
       "outside the resource directory"},
      {"resource entry count huge",
       [](auto& b, auto& l) {
         // Named (+12) and ID (+14) counts of 0xffff each total 131070 entries, over the 65536
         // allowed.
         Put16(b, l.Resource(12), 0xffff);
         Put16(b, l.Resource(14), 0xffff);
       },
       "more than 65536 entries"},
  };
  // Each case damages a fresh copy, so cases never combine.
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    c.apply(bytes, Layout(good));
    try {
      PeImage::FromBytes(kName, bytes);
      ADD_FAILURE() << "accepted";
    } catch (const ModuleError& e) {
      const std::string message = e.what();
      // rfind with position 0 only matches at the start, making this a prefix test.
      EXPECT_EQ(message.rfind(std::string(kName) + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
}

// Whatever the damage, the parser answers with a ModuleError or an image, and never reads outside its input
// (the sanitizer build checks that).
TEST(PeImage, SurvivesEveryTruncationAndRandomDamage) {
  const std::vector<uint8_t> good = ReadFile(FixturePath());
  // Every cut before the end of the last section's data loses part of the image; the symbols after it do not.
  const Layout layout(good);
  size_t data_end = 0;
  for (int i = 0; i < layout.section_count; ++i) {
    // The end of the furthest section data, PointerToRawData + SizeOfRawData, over all sections.
    data_end = std::max<size_t>(data_end, Get32(good, layout.Section(i) + 20) + Get32(good, layout.Section(i) + 16));
  }
  ASSERT_LE(data_end, good.size());
  // Every prefix from 0 bytes up to data_end must throw, not just a few cut points.
  for (size_t size = 0; size < data_end; ++size) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_THROW(PeImage::FromBytes(kName, bytes), ModuleError) << size << " bytes";
  }
  // A fixed seed keeps the 4000 rounds the same on every run, so a failure can be reproduced.
  uint64_t random = 0x9e3779b97f4a7c15u;
  // A 64-bit linear congruential step; shifting by 33 keeps the high 31 bits, whose period is
  // longer than the low bits'.
  auto next = [&random] { return (random = random * 6364136223846793005u + 1442695040888963407u) >> 33; };
  int parsed = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> bytes = good;
    // Mostly the headers and directories, where a byte changes the most.
    const size_t span = round % 2 == 0 ? 0x400 : bytes.size();
    // Changes 1 to 4 bytes per round; a byte may be written twice or to its old value.
    for (uint64_t n = 1 + next() % 4; n > 0; --n) bytes[next() % span] = static_cast<uint8_t>(next());
    try {
      const PeImage image = PeImage::FromBytes(kName, bytes);
      // Accepted images are also relocated and searched for a bitmap, so damage that parsing lets
      // through still exercises those paths.
      image.Relocated(0x20000000);
      image.FindResource(kResourceTypeBitmap, 7);
      ++parsed;
    } catch (const ModuleError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(std::string(kName) + ": ", 0), 0u) << e.what();
    }
  }
  EXPECT_GT(parsed, 0);  // some damage falls where nothing is checked
}

TEST(PeImage, NamesTheFileWhenItCannotBeRead) {
  const std::string missing = ::testing::TempDir() + "no_such_module.gau";
  // TempDir names a directory, which exists but cannot be read as a module file.
  for (const std::string& path : {missing, ::testing::TempDir()}) {
    try {
      PeImage::FromFile(path);
      ADD_FAILURE() << path;
    } catch (const ModuleError& e) {
      // Errors from reading a file name the path given, not a fixed name.
      EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace gaugehost
