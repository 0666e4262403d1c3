// libFuzzer entry point for the module target (fuzz/module_target.h); built by the fuzz preset and run by
// scripts/fuzz. Its mutator edits the list of writes rather than the input's bytes, and writes what a record
// holds: addresses of other records, numbers at the edges of their range, doubles that are not numbers.
#include <cmath>
#include <limits>
#include <random>

#include "fuzz/module_target.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace gaugehost::fuzz {
namespace {

constexpr size_t kMaxWrites = 24;

template <class T>
std::vector<uint8_t> Bytes(T value) {
  std::vector<uint8_t> out(sizeof value);
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}

class Mutator {
 public:
  Mutator(const std::vector<ModuleSeed>& modules, unsigned seed) : modules_(modules), rng_(seed) {}

  void Mutate(ModuleMutation& m) {
    const ModuleSeed& seed = modules_[m.module];
    switch (m.writes.empty() ? 0 : Below(10)) {
      case 0:
      case 1:
      case 2:
      case 3:
        if (m.writes.size() < kMaxWrites) {
          m.writes.push_back(NewWrite(seed));
          break;
        }
        [[fallthrough]];
      case 4: m.writes.erase(m.writes.begin() + Below(m.writes.size())); break;
      case 5: m.writes[Below(m.writes.size())] = NewWrite(seed); break;
      case 6: {  // the same bytes a little further on or back
        RecordWrite& w = m.writes[Below(m.writes.size())];
        w.offset += static_cast<uint32_t>(static_cast<int>(Below(17)) - 8);
        break;
      }
      case 7:
      case 8: {  // the bytes themselves, as libFuzzer changes bytes
        RecordWrite& w = m.writes[Below(m.writes.size())];
        w.bytes.resize(std::clamp<size_t>(w.bytes.size(), 1, 247) + 8);
        w.bytes.resize(LLVMFuzzerMutate(w.bytes.data(), w.bytes.size() - 8, w.bytes.size()));
        if (w.bytes.empty()) w.bytes.push_back(0);
        break;
      }
      default:
        if (Below(4) == 0)
          m.module = Below(modules_.size());
        else
          m.writes.push_back(NewWrite(seed));
        break;
    }
  }

 private:
  size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  template <class T>
  const T& Pick(std::span<const T> v) {
    return v[Below(v.size())];
  }

  uint32_t Where(const ModuleSeed& seed) {
    switch (Below(6)) {
      case 0:
      case 1:  // a pointer field, or the field beside it
        if (!seed.pointers.empty()) return Pick<uint32_t>(seed.pointers) + 4 * static_cast<uint32_t>(Below(5));
        break;
      case 2:  // a bitmap's information header or the start of its palette
        if (!seed.bitmap_headers.empty())
          return Pick<uint32_t>(seed.bitmap_headers) + 2 * static_cast<uint32_t>(Below(24));
        break;
      default: break;
    }
    const uint32_t at = static_cast<uint32_t>(Below(seed.record_size));
    return Below(4) ? at & ~3u : at;
  }

  std::vector<uint8_t> Value(const ModuleSeed& seed, uint32_t at) {
    static const int32_t kIntegers[] = {0,     1,      -1,         2,         3,         4,          8,     16,
                                        64,    65,     255,        256,       360,       1000,       8192,  8193,
                                        16384, 16385,  65535,      65536,     1 << 24,   0x7fffffff, -2,    -360,
                                        -8192, -65536, 0x3fffffff, INT32_MIN, INT32_MIN, 0x20000000, 65883, 65884};
    static const double kDoubles[] = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      360.0,
                                      1e9,
                                      -1e9,
                                      1e308,
                                      -1e308,
                                      5e-324,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      2147483648.0,
                                      -2147483649.0};
    switch (Below(8)) {
      case 0:
      case 1: return Bytes(Pick<int32_t>(kIntegers));
      case 2: return Bytes(Pick<double>(kDoubles));
      case 3: return Bytes(static_cast<float>(Pick<double>(kDoubles)));
      case 4:  // another record's address, or an address near it
        if (!seed.pointers.empty()) {
          const uint32_t word = LoadU32(seed.bytes, seed.FileOffset(Pick<uint32_t>(seed.pointers)));
          return Bytes(Below(2) ? word : word + 4 * (static_cast<uint32_t>(Below(9)) - 4));
        }
        break;
      case 5:  // the address of any byte of the image
        return Bytes(seed.base + static_cast<uint32_t>(Below(seed.image_size)));
      case 6: {  // bytes copied from elsewhere in the records: one record over another
        const uint32_t from = static_cast<uint32_t>(Below(seed.record_size)) & ~3u;
        std::vector<uint8_t> out(4 + Below(60));
        for (size_t i = 0; i < out.size(); ++i)
          out[i] = seed.bytes[seed.FileOffset(static_cast<uint32_t>((uint64_t{from} + i) % seed.record_size))];
        return out;
      }
      default: break;
    }
    // The value there, nudged.
    const int32_t old = static_cast<int32_t>(LoadU32(seed.bytes, seed.FileOffset(at % seed.record_size)));
    return Bytes(static_cast<int32_t>(static_cast<uint32_t>(old) + static_cast<uint32_t>(Below(9)) - 4));
  }

  RecordWrite NewWrite(const ModuleSeed& seed) {
    RecordWrite w;
    w.offset = Where(seed);
    w.bytes = Value(seed, w.offset);
    return w;
  }

  const std::vector<ModuleSeed>& modules_;
  std::minstd_rand rng_;
};

}  // namespace
}  // namespace gaugehost::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gaugehost::fuzz::ModuleInput(std::span<const uint8_t>(data, size));
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  using namespace gaugehost::fuzz;
  const std::vector<ModuleSeed>& modules = Modules();
  ModuleMutation m = ParseMutation(std::span<const uint8_t>(data, size), modules.size());
  Mutator mutator(modules, seed);
  const size_t rounds = 1 + seed % 3;
  for (size_t i = 0; i < rounds; ++i) mutator.Mutate(m);
  std::vector<uint8_t> out = SerializeMutation(m);
  while (out.size() > max_size && !m.writes.empty()) {
    m.writes.pop_back();
    out = SerializeMutation(m);
  }
  if (out.size() > max_size) return size;
  std::memcpy(data, out.data(), out.size());
  return out.size();
}
