// The tests' 32-bit fixture modules, built by the win32 preset (tests/data/CMakeLists.txt), and file helpers.
#ifndef TESTS_GAU_FIXTURE_H
#define TESTS_GAU_FIXTURE_H
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/data/fixture_bitmaps.h"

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

// A fixture module by file name; one that is not built fails the test that needs it.
inline std::string Fixture(const std::string& file) {
  const std::string path = std::string(GAUGE_WIN32_FIXTURE_DIR) + "/" + file;
  if (!std::filesystem::exists(path))
    throw std::runtime_error(path + " is not built: build the win32 preset (scripts/build-all)");
  return path;
}

// The misbehaving DLL (tests/data/emulated_fixture.c): preferred base 0x10000000, relocations, undecorated
// exports, resources.
inline std::string FixturePath() { return Fixture("fixture.gau"); }

// The small gauge of tests/data/broken, broken by `fault` (a BROKEN_ macro's suffix), or right for "".
inline std::string BrokenGauge(const std::string& fault) {
  return Fixture(fault.empty() ? "Broken.gau" : "Broken_" + fault + ".gau");
}

}  // namespace gaugehost::testing_fixture

#endif
