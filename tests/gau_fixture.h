// The tests' 32-bit fixture modules, built by the win32 preset (tests/data/CMakeLists.txt), and file helpers.
#ifndef TESTS_GAU_FIXTURE_H
#define TESTS_GAU_FIXTURE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// A copy of a built module changed word by word, saved next to the test's other files. Words are found by their
// place in the file or, through the section table, by their address where the module asks to be loaded.
class ChangedModule {
 public:
  explicit ChangedModule(const std::string& path) : bytes_(ReadFile(path)) {
    pe_ = Get(0x3c);
    opt_ = pe_ + 24;
    sections_ = opt_ + (bytes_[pe_ + 20] | bytes_[pe_ + 21] << 8);
  }
  uint32_t Get(size_t at) const {
    uint32_t v;
    std::memcpy(&v, bytes_.data() + at, 4);
    return v;
  }
  void Put(size_t at, uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); }
  size_t Optional(size_t offset) const { return opt_ + offset; }
  size_t Section(int i) const { return sections_ + 40 * i; }
  size_t FileOffset(uint32_t rva) const {
    const int count = bytes_[pe_ + 6] | bytes_[pe_ + 7] << 8;
    for (int i = 0; i < count; ++i) {
      const uint32_t va = Get(Section(i) + 12);
      if (rva >= va && rva < va + Get(Section(i) + 16)) return Get(Section(i) + 20) + rva - va;
    }
    throw std::runtime_error("no section holds RVA " + std::to_string(rva));
  }
  // The word at `address` in the image loaded at its preferred base.
  uint32_t preferred_base() const { return Get(Optional(28)); }
  uint32_t Word(uint32_t address) const { return Get(FileOffset(address - preferred_base())); }
  void SetWord(uint32_t address, uint32_t v) { Put(FileOffset(address - preferred_base()), v); }
  std::string Save(const std::string& name) const { return SaveAs(::testing::TempDir() + name); }
  std::string SaveAs(const std::string& path) const {
    WriteFile(path, bytes_);
    return path;
  }
  // Where the bytes `code` are (a routine the fixture writes by hand), when they are there exactly once.
  size_t FindBytes(const std::vector<uint8_t>& code) const {
    const auto found = std::search(bytes_.begin(), bytes_.end(), code.begin(), code.end());
    if (found == bytes_.end() || std::search(found + 1, bytes_.end(), code.begin(), code.end()) != bytes_.end())
      throw std::runtime_error("the bytes sought are not there exactly once");
    return static_cast<size_t>(found - bytes_.begin());
  }
  void PutByte(size_t at, uint8_t v) { bytes_.at(at) = v; }
  // Where the aligned word `v` is, when it is there exactly once.
  size_t FindWord(uint32_t v) const {
    size_t found = 0, count = 0;
    for (size_t at = 0; at + 4 <= bytes_.size(); at += 4)
      if (Get(at) == v) found = at, ++count;
    if (count != 1)
      throw std::runtime_error("the word " + std::to_string(v) + " is there " + std::to_string(count) + " times");
    return found;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t pe_, opt_, sections_;
};

// Broken_SLOW.gau with its value routine's loop run `rounds` times (about four instructions each) instead of 5000,
// saved as `path`.
inline std::string SlowGauge(uint32_t rounds, const std::string& path) {
  ChangedModule slow(BrokenGauge("SLOW"));
  slow.Put(slow.FindWord(5000), rounds);
  return slow.SaveAs(path);
}

}  // namespace gaugehost::testing_fixture

#endif
