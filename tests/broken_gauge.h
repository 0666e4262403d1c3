// The small gauge of tests/data/broken, built with the mingw-w64 i686 toolchain with one BROKEN_* macro breaking
// one thing (or none): for the validator's tests, and as a module that faults, or a rebuild that mends it.
#ifndef TESTS_BROKEN_GAUGE_H
#define TESTS_BROKEN_GAUGE_H
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/gau_fixture.h"

namespace gaugehost::testing_fixture {

inline constexpr char kRelocations[] = "-Wl,--enable-reloc-section";

// A .bmp file, `bits` per pixel, every pixel palette entry 1 (white) or white in 24 bits.
inline std::vector<uint8_t> Bmp(int width, int height, int bits) {
  const int colours = bits == 8 ? 256 : 0;
  const int stride = (width * bits / 8 + 3) & ~3;
  const uint32_t offset = 14 + 40 + 4 * colours, size = offset + stride * height;
  std::vector<uint8_t> out;
  auto put = [&out](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  out = {'B', 'M'};
  put(size, 4), put(0, 4), put(offset, 4);
  put(40, 4), put(width, 4), put(height, 4), put(1, 2), put(bits, 2), put(0, 4), put(stride * height, 4);
  put(0, 4), put(0, 4), put(colours, 4), put(0, 4);
  for (int i = 0; i < colours; ++i) put(i == 0 ? 0 : i == 1 ? 0xffffff : 0x808080, 4);
  for (int row = 0; row < height; ++row)
    for (int i = 0; i < stride; ++i) out.push_back(bits == 8 ? (i < width ? 1 : 0) : 0xff);
  return out;
}

// The fixture gauge built with `defines` (each -DBROKEN_...) and `link` flags, its relocations removed afterwards
// if `strip_relocations` (the linker always writes them for a DLL); cached under the test temporary
// directory by a hash of everything that goes into it, built privately and renamed so that parallel tests agree.
inline std::string BrokenGauge(const std::string& defines, const std::string& link = kRelocations,
                               bool strip_relocations = false) {
  static std::map<std::string, std::string> built;
  const std::string key_args = defines + "|" + link + (strip_relocations ? "|stripped" : "");
  if (auto it = built.find(key_args); it != built.end()) return it->second;
  const std::string data = std::string(GAUGE_TEST_DATA_DIR) + "/broken";
  const std::string root = std::string(GAUGE_TEST_DATA_DIR) + "/../..";
  std::string key = key_args + "v1";
  for (const std::string& file : {data + "/broken_gauge.cpp", data + "/broken_gauge.rc",
                                  root + "/frame/gauge_records.h", root + "/frame/panel_services.h"}) {
    const std::vector<uint8_t> bytes = ReadFile(file);
    key.append(bytes.begin(), bytes.end());
  }
  const std::string dir = ::testing::TempDir() + "broken_gauge_" + std::to_string(std::hash<std::string>{}(key));
  const std::string gau = dir + "/Broken.gau";
  if (!std::filesystem::exists(gau)) {
    const std::string work = dir + "/build." + std::to_string(::getpid());
    std::filesystem::create_directories(work);
    WriteFile(work + "/face.bmp", Bmp(32, 32, 8));
    WriteFile(work + "/face24.bmp", Bmp(32, 32, 24));
    WriteFile(work + "/needle.bmp", Bmp(12, 5, 8));
    const std::string def = "LIBRARY \"Broken.gau\"\nEXPORTS\n  Linkage DATA\n  ImportTable DATA\n";
    WriteFile(work + "/broken.def", std::vector<uint8_t>(def.begin(), def.end()));
    Run("i686-w64-mingw32-windres " + defines + " -I " + work + " " + data + "/broken_gauge.rc -O coff -o " + work +
        "/r.o");
    Run("i686-w64-mingw32-g++ -std=c++20 -O2 -Wall -Wextra -Werror -ffreestanding -fno-exceptions -fno-rtti "
        "-fno-asynchronous-unwind-tables -fno-threadsafe-statics -I " +
        root + " " + defines + " -c " + data + "/broken_gauge.cpp -o " + work + "/c.o");
    Run("i686-w64-mingw32-g++ -shared -nostdlib -nostartfiles -Wl,--entry,_LibraryMain@12 -Wl,--no-insert-timestamp "
        "-Wl,--disable-auto-import -Wl,--image-base,0x10000000 -o " +
        work + "/Broken.gau " + work + "/c.o " + work + "/r.o " + work + "/broken.def " + link + " -lgcc");
    if (strip_relocations) {
      Run("i686-w64-mingw32-objcopy -R .reloc " + work + "/Broken.gau " + work + "/stripped.gau");
      std::filesystem::rename(work + "/stripped.gau", work + "/Broken.gau");
    }
    std::filesystem::rename(work + "/Broken.gau", gau);
    std::filesystem::remove_all(work);
  }
  return built[key_args] = gau;
}

}  // namespace gaugehost::testing_fixture

#endif
