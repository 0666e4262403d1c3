// The guest's memory map (emulated_space.h): the fixed regions, the images placed at free bases and those set
// aside until the emulator is opened anew, the host heap, and the host's own checked reads and writes.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/load/emulated_module.h"
#include "host/load/emulated_space.h"
#include "host/load/names.h"

namespace gaugehost {
namespace {

constexpr uint32_t kBaseStep = 0x10000;      // images start on the platform's allocation granularity
constexpr uint64_t kLoadLimit = 0xC0000000;  // images stay below the top gibibyte

constexpr uint32_t Align(uint64_t value, uint32_t alignment) {
  return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

}  // namespace

EmulatedSpace::HostMemory::HostMemory(size_t size) : size_(size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p != MAP_FAILED) data_ = static_cast<uint8_t*>(p);
}

EmulatedSpace::HostMemory::~HostMemory() {
  if (data_ != nullptr) munmap(data_, size_);
}

EmulatedSpace::EmulatedSpace(const std::string& path) {
  uint8_t* return_page = Map(kReturnAddress, kPage, UC_PROT_READ | UC_PROT_EXEC, false, "return page");
  uint8_t* stubs = Map(kStubBase, kPage, UC_PROT_READ | UC_PROT_EXEC, false, "service stubs");
  uint8_t* table = Map(kServiceTableBase, kPage, UC_PROT_READ, false, "service table");
  uint8_t* descriptors = Map(kUserModeBase, kPage, UC_PROT_READ | UC_PROT_EXEC, false, "descriptor table");
  stack_ = Map(kStackBase, kStackSize, UC_PROT_READ | UC_PROT_WRITE, true, "stack");
  Map(kHeapBase, kHeapSize, UC_PROT_READ, true, "host heap");

  // The code pages are written before the emulator opens: code written after it has run would not be seen by the
  // translator.
  WriteServiceStubs(stubs, table);
  std::fill_n(return_page, kPage, 0xcc);
  WriteUserModeSwitch(descriptors);

  engine_ = OpenEngine(path);
  uc_ = engine_.get();
}

void EmulatedSpace::Renew(const std::string& path) {
  // The new one is whole before the old one goes: a failure leaves the space as it was.
  Engine fresh = OpenEngine(path);
  engine_ = std::move(fresh);
  uc_ = engine_.get();
  std::erase_if(spans_, [](const auto& s) { return s.second.set_aside; });
  set_aside_ = 0;
  block_counts_.fill({});
}

std::optional<uint32_t> EmulatedSpace::FreeBase(uint64_t span, uint32_t preferred) const {
  uint64_t at = kLoadBase;
  for (auto next = spans_.begin();; ++next) {
    const uint64_t limit = next == spans_.end() ? kLoadLimit : next->first;
    if (at == preferred) at += kBaseStep;
    if (at + span <= limit) return static_cast<uint32_t>(at);
    if (next == spans_.end()) return std::nullopt;
    at = std::max<uint64_t>(at, next->second.end);
  }
}

std::shared_ptr<LoadedImage> EmulatedSpace::Loaded(const std::string& key, const PeImage& image) const {
  for (LoadedImage* loaded : images_) {
    const std::span<const uint8_t> a = loaded->image().image(), b = image.image();
    if (!loaded->retired && loaded->key() == key && std::equal(a.begin(), a.end(), b.begin(), b.end()))
      return loaded->shared_from_this();
  }
  return nullptr;
}

uint32_t EmulatedSpace::Load(LoadedImage& loaded, ImageSharing sharing) {
  const std::string& path = loaded.path();
  const PeImage& image = loaded.image();
  constexpr size_t kSpareImages = 4;
  if (images_.size() >= kMaxSpaceImages + (sharing == ImageSharing::kShared ? 0 : kSpareImages))
    throw ModuleError(path + ": the emulated address space already holds " + std::to_string(images_.size()) +
                      " modules, as many as one panel window may load (gauges naming the same module share it)");
  // A page left unmapped after each image, so that a run off its end faults instead of reaching the next one.
  const uint64_t span = Align(uint64_t{image.image_size()} + kPage, kBaseStep);
  std::optional<uint32_t> base = FreeBase(span, image.preferred_base());
  // Never while a routine runs: the emulator in use cannot be closed (no module is opened from a service).
  constexpr int kRenewAfter = 16;  // images gone whose code is left in the cache, some tens of KiB each
  if (set_aside_ > 0 && running_ == nullptr && (!base || set_aside_ >= kRenewAfter)) {
    Renew(path);
    base = FreeBase(span, image.preferred_base());
  }
  if (!base) throw ModuleError(path + ": the emulated address space has no room left for it");
  const std::vector<uint8_t> bytes = image.Relocated(*base);
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  uint8_t* host = Reserve(path, *base, size);
  std::copy(bytes.begin(), bytes.end(), host);
  try {
    regions_.push_back({*base, *base + size, UC_PROT_NONE, false, "image gap", &loaded, host});
    std::sort(regions_.begin(), regions_.end(), [](const Region& a, const Region& b) { return a.begin < b.begin; });
    const uint32_t alignment = image.section_alignment();
    Mark(*base, Align(image.header_size(), alignment), UC_PROT_READ, false, "image headers", &loaded);
    for (const PeSection& s : image.sections()) {
      const uint32_t perms = UC_PROT_READ | (s.writable() ? UC_PROT_WRITE : 0) | (s.executable() ? UC_PROT_EXEC : 0);
      const uint32_t section_size = Align(s.size, alignment);
      if (section_size != 0)
        Mark(*base + s.rva, section_size, perms, s.writable() && !s.executable(), "section " + s.name, &loaded);
    }
    // Lent to the emulator in as few mappings as the accesses allow: its cost of each grows with their number.
    const auto first = std::lower_bound(regions_.begin(), regions_.end(), *base,
                                        [](const Region& r, uint32_t at) { return r.begin < at; });
    const Region* run = nullptr;
    uint32_t run_end = 0;
    for (auto r = first; r != regions_.end() && r->owner == &loaded; ++r) {
      if (run != nullptr && (r->perms != run->perms || r->begin != run_end)) {
        Lend(path, run->begin, run_end - run->begin, run->perms, run->host);
        run = nullptr;
      }
      if (r->perms == UC_PROT_NONE) continue;
      if (run == nullptr) run = &*r;
      run_end = r->end;
    }
    if (run != nullptr) Lend(path, run->begin, run_end - run->begin, run->perms, run->host);
  } catch (...) {
    Drop(loaded, *base, size);
    throw;
  }
  spans_[*base] = {static_cast<uint32_t>(*base + span), false};
  images_.push_back(&loaded);
  return *base;
}

void EmulatedSpace::Unload(const LoadedImage& image) {
  Drop(image, image.base(), image.image().image_size());
  for (const auto& [begin, size] : image.heap_blocks) GiveBack(begin, size);
  // Set aside until the emulator is opened anew: code translated from the image cannot run again.
  spans_.at(image.base()).set_aside = true;
  ++set_aside_;
  std::erase(images_, &image);
}

void EmulatedSpace::Drop(const LoadedImage& image, uint32_t base, uint32_t size) {
  const auto first = lent_.lower_bound(base);
  auto end = first;
  bool returned = true;
  for (; end != lent_.end() && end->first < base + size; ++end)
    returned &= uc_mem_unmap(uc_, end->first, end->second.size) == UC_ERR_OK;
  lent_.erase(first, end);
  // Memory the emulator may still point to is kept until the space closes.
  if (returned) memory_.erase(base);
  std::erase_if(regions_, [&](const Region& r) { return r.owner == &image; });
}

uint8_t* EmulatedSpace::Reserve(const std::string& path, uint32_t begin, uint32_t size) {
  const auto [at, added] = memory_.try_emplace(begin, size);
  if (!added) Check(path, UC_ERR_MAP, "map memory");
  uint8_t* host = at->second.data();
  if (host == nullptr) {
    memory_.erase(at);
    Check(path, UC_ERR_NOMEM, "map memory");
  }
  return host;
}

void EmulatedSpace::Lend(const std::string& path, uint32_t begin, uint32_t size, uint32_t perms, uint8_t* host) {
  if (uc_ != nullptr) Check(path, uc_mem_map_ptr(uc_, begin, size, perms, host), "map memory");
  lent_[begin] = {size, perms, host};
}

uint8_t* EmulatedSpace::Map(uint32_t begin, uint32_t size, uint32_t perms, bool host_write, std::string name) {
  uint8_t* host = Reserve("emulated CPU", begin, size);
  Lend("emulated CPU", begin, size, perms, host);
  regions_.push_back({begin, begin + size, perms, host_write, std::move(name), nullptr, host});
  std::sort(regions_.begin(), regions_.end(), [](const Region& a, const Region& b) { return a.begin < b.begin; });
  return host;
}

void EmulatedSpace::Mark(uint32_t begin, uint32_t size, uint32_t perms, bool host_write, std::string name,
                         const LoadedImage* owner) {
  const uint32_t end = begin + size;
  std::vector<Region> out;
  uint8_t* host = nullptr;  // the region is marked only once listed: some listed region holds its start
  for (Region& r : regions_) {
    if (r.end <= begin || r.begin >= end) {
      out.push_back(std::move(r));
      continue;
    }
    if (r.begin <= begin) host = r.host + (begin - r.begin);
    if (r.begin < begin) out.push_back({r.begin, begin, r.perms, r.host_write, r.name, r.owner, r.host});
    if (r.end > end) out.push_back({end, r.end, r.perms, r.host_write, r.name, r.owner, r.host + (end - r.begin)});
  }
  if (host == nullptr) throw ModuleError(owner->path() + ": a section lies outside the image");
  out.push_back({begin, end, perms, host_write, std::move(name), owner, host});
  std::sort(out.begin(), out.end(), [](const Region& a, const Region& b) { return a.begin < b.begin; });
  regions_ = std::move(out);
}

const EmulatedSpace::Region* EmulatedSpace::Find(uint64_t address) const {
  auto r = std::upper_bound(regions_.begin(), regions_.end(), address,
                            [](uint64_t a, const Region& r) { return a < r.begin; });
  if (r == regions_.begin()) return nullptr;
  --r;
  return address < r->end ? &*r : nullptr;
}

const EmulatedSpace::Region& EmulatedSpace::CheckRange(const std::string& path, uint64_t address, size_t size,
                                                       bool write) const {
  const char* verb = write ? "write" : "read";
  if (address > 0xffffffffu || size > 0x100000000u - address) {
    throw ModuleError(path + ": the host's " + verb + " of " + std::to_string(size) + " bytes at " + Hex(address, 8) +
                      " goes beyond 32-bit memory");
  }
  const Region* first = nullptr;
  uint64_t at = address;
  const uint64_t end = address + size;
  while (at < end) {
    const Region* r = Find(at);
    const bool allowed = r != nullptr && (write ? r->host_write : (r->perms & UC_PROT_READ) != 0);
    if (!allowed) {
      // The host reads and writes where the module's records point it: what is wrong is where they point.
      const bool runs_on = at != address;
      std::string message = path + ": the host's " + verb + " of " + std::to_string(size) +
                            (size == 1 ? " byte at " : " bytes at ") + Where(address) +
                            (runs_on ? " runs on into " + Where(at) : "");
      if (r != nullptr)
        message += write ? ": that is not the module's writable data, where every record the host writes must lie"
                         : ": that is not readable";
      throw ModuleError(message);
    }
    if (first == nullptr) first = r;
    at = r->end;
  }
  return *first;
}

template <class Copy>
void EmulatedSpace::ForEachPiece(const Region& first, uint64_t address, size_t size, Copy copy) const {
  const uint64_t end = address + size;
  if (end <= first.end) return copy(first.host + (address - first.begin), 0, size);
  for (uint64_t at = address; at < end;) {
    const Region& r = at == address ? first : *Find(at);
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(end, r.end) - at);
    copy(r.host + (at - r.begin), static_cast<size_t>(at - address), piece);
    at += piece;
  }
}

std::string EmulatedSpace::Where(uint64_t address) const {
  for (const Region& r : regions_) {
    if (address < r.begin || address >= r.end) continue;
    // Within a panel's space the module is named too: a wild pointer may reach another module's image.
    const std::string module = r.owner != nullptr && images_.size() > 1
                                   ? std::filesystem::path(r.owner->path()).filename().string() + " "
                                   : "";
    if (r.owner != nullptr) {
      const uint64_t rva = address - r.owner->base();
      const PeSection* s = r.owner->image().SectionAt(static_cast<uint32_t>(rva));
      if (s != nullptr) return Hex(address, 8) + " (" + module + s->name + "+" + Hex(rva - s->rva) + ")";
    }
    return Hex(address, 8) + " (" + module + r.name + ")";
  }
  if (address < kStackBase && address >= kStackBase - 0x10000) return Hex(address, 8) + " (below the stack: overflow)";
  return Hex(address, 8) + " (unmapped)";
}

void EmulatedSpace::Read(const std::string& path, uint64_t address, void* out, size_t size) const {
  if (size == 0) return;
  const Region& first = CheckRange(path, address, size, false);
  ForEachPiece(first, address, size, [&](const uint8_t* host, size_t offset, size_t piece) {
    std::memcpy(static_cast<uint8_t*>(out) + offset, host, piece);
  });
}

// Straight into memory the emulated CPU reads in place. The host writes no executable region, so no translated
// code can be left behind by it.
void EmulatedSpace::Write(const std::string& path, uint64_t address, const void* data, size_t size) {
  if (size == 0) return;
  const Region& first = CheckRange(path, address, size, true);
  ForEachPiece(first, address, size, [&](uint8_t* host, size_t offset, size_t piece) {
    std::memcpy(host, static_cast<const uint8_t*>(data) + offset, piece);
  });
}

uint64_t EmulatedSpace::Allocate(LoadedImage& owner, const std::string& path, size_t size) {
  if (size > kHeapSize)
    throw ModuleError(path + ": the host heap of 64 MiB cannot hold " + std::to_string(size) + " more bytes");
  // Blocks of 16 bytes, distinct addresses even for empty ones: first where one given back fits, else at the end.
  const uint32_t taken = Align(std::max<size_t>(size, 1), 16);
  uint32_t begin = heap_next_;
  const auto fits =
      std::find_if(heap_free_.begin(), heap_free_.end(), [&](const auto& b) { return b.second >= taken; });
  if (fits != heap_free_.end()) {
    begin = fits->first;
    if (fits->second > taken) heap_free_[begin + taken] = fits->second - taken;
    heap_free_.erase(fits);
  } else if (uint64_t{begin} + taken > kHeapBase + kHeapSize) {
    throw ModuleError(path + ": the host heap of 64 MiB cannot hold " + std::to_string(size) + " more bytes");
  } else {
    heap_next_ = begin + taken;
  }
  owner.heap_blocks.push_back({begin, taken});
  return begin;  // zero: never handed out before, or zeroed when given back
}

void EmulatedSpace::GiveBack(uint32_t begin, uint32_t size) {
  std::memset(memory_.at(kHeapBase).data() + (begin - kHeapBase), 0, size);
  auto at = heap_free_.emplace(begin, size).first;
  if (const auto next = std::next(at); next != heap_free_.end() && begin + size == next->first) {
    at->second += next->second;
    heap_free_.erase(next);
  }
  if (at != heap_free_.begin()) {
    if (const auto before = std::prev(at); before->first + before->second == at->first) {
      before->second += at->second;
      heap_free_.erase(at);
      at = before;
    }
  }
  if (at->first + at->second == heap_next_) {
    heap_next_ = at->first;
    heap_free_.erase(at);
  }
}

}  // namespace gaugehost
