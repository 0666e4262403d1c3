// Builds the test DLL of tests/data (emulated_fixture.c and .rc) with the mingw-w64 i686 toolchain. The result is
// kept under the test temporary directory, named by a hash of its sources, so that the test processes of one run
// build it once; a process builds into a private name and renames, so parallel processes do not collide.
#ifndef TESTS_GAU_FIXTURE_H
#define TESTS_GAU_FIXTURE_H
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace gaugehost::testing_fixture {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A 2 x 2 8-bit DIB with a two-colour palette, as a bitmap resource stores it (no file header); `fill` is the
// palette index of every pixel, so that the two languages' bitmaps differ.
inline std::vector<uint8_t> FixtureDib(uint8_t fill) {
  std::vector<uint8_t> dib;
  auto put = [&dib](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) dib.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  // BITMAPINFOHEADER: size, width, height, planes, bits, compression, image size, resolution x/y, colours used
  // and important.
  const std::pair<uint32_t, int> header[] = {{40, 4}, {2, 4}, {2, 4}, {1, 2}, {8, 2}, {0, 4},
                                             {8, 4},  {0, 4}, {0, 4}, {2, 4}, {0, 4}};
  for (auto [value, bytes] : header) put(value, bytes);
  put(0x00000000, 4);                                          // palette: black,
  put(0x00ffffff, 4);                                          // white
  for (int row = 0; row < 2; ++row) put(fill | fill << 8, 4);  // rows padded to 4 bytes
  return dib;
}
inline std::vector<uint8_t> EnglishDib() { return FixtureDib(1); }
inline std::vector<uint8_t> GermanDib() { return FixtureDib(0); }

inline std::vector<uint8_t> BmpFile(const std::vector<uint8_t>& dib) {
  std::vector<uint8_t> file = {'B', 'M'};
  const uint32_t size = static_cast<uint32_t>(14 + dib.size()), bits = 14 + 40 + 8;
  for (uint32_t v : {size, 0u, bits}) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

inline void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture build failed: " + command);
}

// Path of the built fixture .gau (preferred base 0x10000000, relocations, undecorated exports, resources).
inline const std::string& FixturePath() {
  static const std::string path = [] {
    const std::string data = GAUGE_TEST_DATA_DIR;
    const std::vector<uint8_t> c = ReadFile(data + "/emulated_fixture.c");
    const std::vector<uint8_t> rc = ReadFile(data + "/emulated_fixture.rc");
    // The version suffix changes whenever the build commands below do.
    const std::string key = std::string(c.begin(), c.end()) + std::string(rc.begin(), rc.end()) + "v1";
    const std::string dir = ::testing::TempDir() + "gau_fixture_" + std::to_string(std::hash<std::string>{}(key));
    const std::string gau = dir + "/fixture.gau";
    if (std::filesystem::exists(gau)) return gau;
    const std::string work = dir + "/build." + std::to_string(::getpid());
    std::filesystem::create_directories(work);
    WriteFile(work + "/english.bmp", BmpFile(EnglishDib()));
    WriteFile(work + "/german.bmp", BmpFile(GermanDib()));
    Run("i686-w64-mingw32-windres -I " + work + " " + data + "/emulated_fixture.rc -O coff -o " + work + "/r.o");
    Run("i686-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -fno-asynchronous-unwind-tables -c " + data +
        "/emulated_fixture.c -o " + work + "/c.o");
    Run("i686-w64-mingw32-gcc -shared -nostdlib -nostartfiles -Wl,--entry,_LibraryMain@12 -Wl,--kill-at "
        "-Wl,--no-insert-timestamp -Wl,--enable-reloc-section -Wl,--image-base,0x10000000 -o " +
        work + "/fixture.gau " + work + "/c.o " + work + "/r.o -lgcc");
    std::filesystem::rename(work + "/fixture.gau", gau);
    std::filesystem::remove_all(work);
    return gau;
  }();
  return path;
}

}  // namespace gaugehost::testing_fixture

#endif
