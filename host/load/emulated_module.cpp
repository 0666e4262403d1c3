// A .gau run on an emulated i386 (Unicorn). Guest memory, all below 4 GiB:
//   0x00010000  return page: calls return to its first byte; the page before it stays unmapped so that the
//               translator keeps the block that ends a call (otherwise it retranslates it on every call)
//   0x00020000  service stubs, one `ret 4*n` per slot; a code hook on them runs the host's service
//   0x00030000  the service table: slot n holds the address of stub n
//   0x00100000  stack, 1 MiB, unmapped below so that an overflow faults
//   0x01000000  host heap, 64 MiB, for Allocate: the module may read it, not write it
//   0x20000000  the images of the modules sharing the space, each at the lowest free base, a step on if it
//               would land where it asked to be: relocations are always really applied
#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/load/module.h"
#include "host/load/names.h"
#include "host/load/pe_image.h"

namespace gaugehost {
namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kReturnAddress = 0x00010000;
constexpr uint32_t kStubBase = 0x00020000;
constexpr uint32_t kStubStride = 4;
constexpr uint32_t kServiceTableBase = 0x00030000;
constexpr uint32_t kUserModeBase = 0x00040000;  // the descriptor table, and the code that enters user mode
constexpr uint32_t kUserModeSwitch = 0x100;
constexpr uint32_t kUserModeLanding = 0x180;
constexpr uint32_t kDescriptorBytes = 32;  // four segment descriptors, before the switch's code
constexpr uint32_t kStackBase = 0x00100000;
constexpr uint32_t kStackSize = 0x00100000;
constexpr uint32_t kStackTop = kStackBase + kStackSize - 0x100;  // room above for nothing but a margin
constexpr uint32_t kHeapBase = 0x01000000;
constexpr uint32_t kHeapSize = 0x04000000;
constexpr uint32_t kLoadBase = 0x20000000;
constexpr uint32_t kBaseStep = 0x10000;      // images start on the platform's allocation granularity
constexpr uint64_t kLoadLimit = 0xC0000000;  // images stay below the top gibibyte
constexpr size_t kMaxArguments = 16;
// Runaway code is stopped by counting instructions (a timeout would cost a thread per call).
constexpr uint64_t kInstructionBudget = 5'000'000;

// Values the called routine must hand back unchanged in the registers it has to preserve.
constexpr uint32_t kSavedEbx = 0x0eb0eb0e;
constexpr uint32_t kSavedEsi = 0x05105105;
constexpr uint32_t kSavedEdi = 0x0ed10ed1;
constexpr uint32_t kSavedEbp = 0x0eb90eb9;

constexpr uint32_t kFpuControl = 0x027f;  // the platform's default: 53-bit precision, all exceptions masked
constexpr uint32_t kFpuTagsEmpty = 0xffff;

static_assert(kServiceTableSlots * kStubStride <= kPage && kServiceTableSlots * 4 <= kPage);

using Clock = std::chrono::steady_clock;
// A call looks at the clock once every this many blocks: a routine of a few blocks never does.
constexpr uint32_t kBlocksBetweenClockChecks = 256;

// The wall-clock bounds in force on this thread (CallTimeScope), and the end of the gauge frame's budget.
thread_local const CallTimeLimits* t_limits = nullptr;
thread_local Clock::time_point t_frame_until = Clock::time_point::max();

const char* AccessName(uc_mem_type type) {
  switch (type) {
    case UC_MEM_READ_UNMAPPED: return "read of unmapped memory";
    case UC_MEM_WRITE_UNMAPPED: return "write to unmapped memory";
    case UC_MEM_FETCH_UNMAPPED: return "jump to unmapped memory";
    case UC_MEM_WRITE_PROT: return "write to read-only memory";
    case UC_MEM_READ_PROT: return "read of protected memory";
    case UC_MEM_FETCH_PROT: return "jump to non-executable memory";
    default: return "bad memory access";
  }
}

const char* InterruptName(uint32_t number) {
  switch (number) {
    case 0: return "divide error";
    case 1: return "debug trap";
    case 3: return "breakpoint";
    case 4: return "overflow";
    case 5: return "bound range exceeded";
    case 6: return "invalid opcode";
    case 13: return "general protection fault";
    case 16: return "x87 floating-point error";
    default: return "interrupt";
  }
}

// The instruction at `code` if it is one that only a system or a driver runs (a gauge routine runs in the
// simulator's process, which may not), named for the module's developer; nullopt for any other.
std::optional<std::string> SystemInstruction(const uint8_t* code, size_t size) {
  size_t i = 0;
  // Prefixes: operand and address size, repeats, lock, segment overrides.
  while (i < size && i < 4 &&
         (code[i] == 0x66 || code[i] == 0x67 || code[i] == 0xf0 || code[i] == 0xf2 || code[i] == 0xf3 ||
          code[i] == 0x2e || code[i] == 0x36 || code[i] == 0x3e || code[i] == 0x26 || code[i] == 0x64 ||
          code[i] == 0x65))
    ++i;
  if (i >= size) return std::nullopt;
  const uint8_t op = code[i];
  const uint8_t next = i + 1 < size ? code[i + 1] : 0;
  const uint8_t reg = i + 2 < size ? (code[i + 2] >> 3) & 7 : 0;
  switch (op) {
    case 0xe4:
    case 0xe5:
    case 0xec:
    case 0xed:
    case 0x6c:
    case 0x6d: return "in (a port read)";
    case 0xe6:
    case 0xe7:
    case 0xee:
    case 0xef:
    case 0x6e:
    case 0x6f: return "out (a port write)";
    case 0xfa: return "cli";
    case 0xfb: return "sti";
    case 0xf4: return "hlt";
    case 0xcf: return "iret";
    case 0xcd: return "int " + Hex(next, 2);
    case 0x0f:
      switch (next) {
        case 0x05: return "syscall";
        case 0x07: return "sysret";
        case 0x34: return "sysenter";
        case 0x35: return "sysexit";
        case 0x20:
        case 0x22: return "mov to or from a control register";
        case 0x21:
        case 0x23: return "mov to or from a debug register";
        case 0x06: return "clts";
        case 0x08: return "invd";
        case 0x09: return "wbinvd";
        case 0x30: return "wrmsr";
        case 0x32: return "rdmsr";
        case 0x00: {
          static const char* const names[] = {
              "sldt", "str", "lldt", "ltr", "verr", "verw", "a system table instruction", "a system table instruction"};
          return names[reg];
        }
        case 0x01: {
          static const char* const names[] = {"sgdt", "sidt",  "lgdt", "lidt", "smsw", "a system instruction",
                                              "lmsw", "invlpg"};
          return i + 2 < size && code[i + 2] >= 0xc0 ? "a system instruction (0F 01 /" + std::to_string(reg) + ")"
                                                     : names[reg];
        }
        default: return std::nullopt;
      }
    default: return std::nullopt;
  }
}

// Zero-extended or sign-extended 32-bit values are accepted: both are what a 32-bit caller would push.
std::optional<uint32_t> To32(uint64_t value) {
  const uint64_t high = value >> 32;
  if (high == 0 || (high == 0xffffffffu && (value & 0x80000000u) != 0)) return static_cast<uint32_t>(value);
  return std::nullopt;
}

class EmulatedModule;
class LoadedImage;

struct Region {
  uint32_t begin;
  uint32_t end;     // exclusive
  uint32_t perms;   // the guest's access
  bool host_write;  // whether Write may change it
  std::string name;
  const LoadedImage* owner = nullptr;  // the image it is part of
  uint8_t* host = nullptr;             // where its first byte is in the host's memory
};

// Guest memory the host owns, lent to the emulator (uc_mem_map_ptr) so that the host's own reads and writes are
// plain copies rather than the emulator's slow path. Anonymous pages: zero, and only committed once touched.
class HostMemory {
 public:
  explicit HostMemory(size_t size) : size_(size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) data_ = static_cast<uint8_t*>(p);
  }
  ~HostMemory() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  HostMemory(const HostMemory&) = delete;
  HostMemory& operator=(const HostMemory&) = delete;
  uint8_t* data() const { return data_; }  // null when the system had no memory to give

 private:
  uint8_t* data_ = nullptr;
  size_t size_;
};

constexpr uint32_t Align(uint64_t value, uint32_t alignment) {
  return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

}  // namespace

// One engine and code cache for every module opened into it, as the simulator's process holds all the modules of
// a panel: each image at its own base, the stubs, stack and host heap shared. One routine runs at a time.
//
// The emulator keeps the code it translated until it is closed, and finds that code by address: an image unloaded
// leaves its code behind, and a new image at its base could run it. So a freed base is set aside until the
// emulator is opened anew over the same memory (the translated code of every image is then gone; the memory, and
// so every module's state, stays), which happens once enough images have gone or when a new one finds no room.
class EmulatedSpace {
 public:
  // `first_module` is the file it is made for, named in its errors.
  explicit EmulatedSpace(const std::string& first_module);
  EmulatedSpace(const EmulatedSpace&) = delete;
  EmulatedSpace& operator=(const EmulatedSpace&) = delete;

  // Maps the image at a free base (never its preferred one) and returns that base. Images that may be shared (a
  // window's gauges) are at most kMaxSpaceImages; a few more of their own (a probe's spare copy) may join them.
  uint32_t Load(LoadedImage& image, ImageSharing sharing);
  void Unload(const LoadedImage& image);
  // A loaded image of the same file with the same contents that new modules may still join, or null.
  std::shared_ptr<LoadedImage> Loaded(const std::string& key, const PeImage& image) const;

  void Read(const std::string& path, uint64_t address, void* out, size_t size) const;
  void Write(const std::string& path, uint64_t address, const void* data, size_t size);
  // Zeroed host heap for `owner`'s records, given back when the image goes.
  uint64_t Allocate(LoadedImage& owner, const std::string& path, size_t size);

  // What a routine hands back besides its stack: EAX, and the x87 state CheckFpuStack looks at.
  struct Returned {
    uint32_t eax = 0, fpu_status = 0, fpu_tags = 0;
  };
  // Runs a routine of `module` to its return and checks what a stdcall routine must leave behind; returns with
  // the x87 stack as the routine left it.
  Returned Run(EmulatedModule& module, uint64_t routine, std::span<const uint64_t> args, const std::string& what);
  void CheckFpuStack(const std::string& path, const std::string& what, const Returned& returned,
                     int expected_values) const;
  uint64_t executed() const { return executed_; }
  uc_engine* uc() const { return uc_; }
  void Check(const std::string& path, uc_err err, const char* what) const {
    if (err != UC_ERR_OK) throw ModuleError(path + ": emulator: " + what + ": " + uc_strerror(err));
  }

 private:
  struct Closer {
    void operator()(uc_engine* uc) const { uc_close(uc); }
  };
  using Engine = std::unique_ptr<uc_engine, Closer>;
  // The emulator over every mapping of the space, its hooks added and its processor in user mode.
  Engine OpenEngine(const std::string& path);
  // Opens the emulator anew, so that the bases set aside can be used again.
  void Renew(const std::string& path);
  // The lowest base at which `span` bytes fit between the images and bases set aside, other than `preferred`.
  std::optional<uint32_t> FreeBase(uint64_t span, uint32_t preferred) const;
  // Zeroed memory of the host's for [begin, begin + size), listed for the emulator (mapped by Lend).
  uint8_t* Reserve(const std::string& path, uint32_t begin, uint32_t size);
  // Lends [begin, begin + size) of that memory to the emulator with the guest's access `perms`.
  void Lend(const std::string& path, uint32_t begin, uint32_t size, uint32_t perms, uint8_t* host);
  // Zeroes a block of the host heap and lists it free.
  void GiveBack(uint32_t begin, uint32_t size);
  // Takes the memory of the image at [base, base + size) back from the emulator and the host's table.
  void Drop(const LoadedImage& image, uint32_t base, uint32_t size);
  uint8_t* Map(uint32_t begin, uint32_t size, uint32_t perms, bool host_write, std::string name);
  // Gives [begin, begin + size) of an already listed region its own access in the host's table, splitting it.
  void Mark(uint32_t begin, uint32_t size, uint32_t perms, bool host_write, std::string name, const LoadedImage* owner);
  const Region* Find(uint64_t address) const;
  // Throws unless the host may read (write) every byte of the range; returns the region of its first byte.
  const Region& CheckRange(const std::string& path, uint64_t address, size_t size, bool write) const;
  // Where the checked range starting in `first` is in the host's memory, piece by piece (regions next to each
  // other need not be in one mapping).
  template <class Copy>
  void ForEachPiece(const Region& first, uint64_t address, size_t size, Copy copy) const;
  std::string Where(uint64_t address) const;
  uint32_t BlockInstructions(uint64_t address, uint32_t size);
  // Ends the call when the host stops or the call's time is up, and says it is busy once it runs long.
  void CheckTime();
  // "MODULE's ROUTINE" of the call in progress.
  std::string Running() const;

  static void OnBlock(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  static void OnStub(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  static bool OnBadMemory(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
  static void OnInterrupt(uc_engine* uc, uint32_t number, void* self);
  static void OnSystemCall(uc_engine* uc, void* self);
  void EnterUserMode(uc_engine* uc, const std::string& path);
  static uint32_t OnPortIn(uc_engine* uc, uint32_t port, int size, void* self);
  static void OnPortOut(uc_engine* uc, uint32_t port, int size, uint32_t value, void* self);
  // Sets the fault when the instruction at `eip` is one that only a system or a driver runs; says whether it was.
  bool NameSystemInstruction(uint32_t eip);
  // The instruction just run or about to run, caught by a hook of its own: the call ends there.
  void StopAtSystemInstruction(uc_engine* uc);
  void Service(uint64_t address);

  // The guest's memory by the address of each block; declared before the engine so that it outlives it.
  std::map<uint32_t, HostMemory> memory_;
  // What the emulator is lent, by guest address: opening it anew lends it all again.
  struct Lent {
    uint32_t size;
    uint32_t perms;
    uint8_t* host;
  };
  std::map<uint32_t, Lent> lent_;
  Engine engine_;  // closed even when the constructor fails
  uc_engine* uc_ = nullptr;
  std::vector<Region> regions_;             // sorted by address
  uint8_t* stack_ = nullptr;                // the stack's memory, for the frames the host writes and the services read
  uint32_t heap_next_ = kHeapBase;          // where the heap's unused end begins
  std::map<uint32_t, uint32_t> heap_free_;  // blocks given back below it, by address: their sizes
  // The span each image holds by its base (it, and the page after it), and the bases set aside since the emulator
  // was opened: their images have gone, but code translated from them is still in its cache.
  struct Span {
    uint32_t end;
    bool set_aside;
  };
  std::map<uint32_t, Span> spans_;
  int set_aside_ = 0;
  std::vector<LoadedImage*> images_;

  // State of the call in progress: errors raised inside the emulator wait here until uc_emu_start returns.
  EmulatedModule* running_module_ = nullptr;
  const std::string* running_ = nullptr;
  std::exception_ptr pending_;
  std::string fault_;
  uint64_t executed_ = 0;                 // instructions the call in progress, or the last one, has executed
  uint64_t budget_ = kInstructionBudget;  // the call in progress may execute this many
  // The call's wall-clock bounds, when a CallTimeScope holds.
  enum class Cut { kNone, kTime, kStop };
  const CallTimeLimits* limits_ = nullptr;
  Clock::time_point started_, deadline_;
  bool frame_deadline_ = false;  // the deadline is the gauge frame's, not the call's own
  bool said_busy_ = false;
  uint32_t blocks_ = 0;
  Cut cut_ = Cut::kNone;

  // Instructions per translated block, asked of the emulator the first time a block runs. Direct-mapped by
  // address: a block that finds its slot taken by another is asked for again.
  struct BlockCount {
    uint64_t address = 0;
    uint32_t size = 0;  // bytes; never 0 for a real block, so an empty slot matches none
    uint32_t instructions = 0;
  };
  static constexpr size_t kBlockSlots = 1024;
  std::array<BlockCount, kBlockSlots> block_counts_{};
};

namespace {

// One image loaded into a space, kept while a module opened onto it lives.
class LoadedImage : public std::enable_shared_from_this<LoadedImage> {
 public:
  // `key` tells the file apart from others (its full path); `path` is how it was first named, for errors.
  LoadedImage(std::shared_ptr<EmulatedSpace> space, std::string path, std::string key, PeImage image,
              ImageSharing sharing)
      : space_(std::move(space)), path_(std::move(path)), key_(std::move(key)), image_(std::move(image)) {
    if (!image_.imported_dlls().empty()) {
      throw ModuleError(path_ + ": imports from " + image_.imported_dlls().front() +
                        "; a gauge module imports nothing");
    }
    for (const PeSection& s : image_.sections()) {
      // Code is translated once: a section the module could rewrite while it runs would not behave as on a CPU.
      if (s.writable() && s.executable())
        throw ModuleError(path_ + ": section " + s.name + " is both writable and executable");
    }
    base_ = space_->Load(*this, sharing);
  }
  ~LoadedImage() { space_->Unload(*this); }
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;

  EmulatedSpace& space() const { return *space_; }
  const std::string& path() const { return path_; }
  const std::string& key() const { return key_; }
  const PeImage& image() const { return image_; }
  uint32_t base() const { return base_; }

  bool retired = false;                                    // no module opened from now on joins it
  std::vector<std::pair<uint32_t, uint32_t>> heap_blocks;  // host heap allocated for it: address, size
  // Bitmaps parsed by any module opened onto it, by resource id.
  std::map<uint32_t, std::shared_ptr<const IndexedBitmap>> bitmaps;

 private:
  std::shared_ptr<EmulatedSpace> space_;
  std::string path_, key_;
  PeImage image_;
  uint32_t base_ = 0;
};

// A module as a gauge holds it: the loaded image, perhaps shared with other gauges, and what is its own.
class EmulatedModule final : public LoadedModule {
 public:
  EmulatedModule(const std::string& path, std::shared_ptr<LoadedImage> image)
      : LoadedModule(path), image_(std::move(image)), space_(&image_->space()) {}
  EmulatedModule(const EmulatedModule&) = delete;
  EmulatedModule& operator=(const EmulatedModule&) = delete;

  int pointer_size() const override { return 4; }
  uint64_t ExportAddress(const std::string& name) const override;
  uint64_t EntryPoint() const override;
  uint64_t ResourceHandle() const override { return image_->base(); }
  std::optional<std::vector<uint8_t>> Bitmap(uint64_t resource_handle, uint32_t id) const override;
  std::shared_ptr<const IndexedBitmap> ParsedBitmap(uint64_t resource_handle, uint32_t id) override;
  void RetireImage() override { image_->retired = true; }
  void Read(uint64_t address, void* out, size_t size) const override { space_->Read(path_, address, out, size); }
  void Write(uint64_t address, const void* data, size_t size) override { space_->Write(path_, address, data, size); }
  uint64_t Allocate(size_t size) override { return space_->Allocate(*image_, path_, size); }
  uint64_t ServiceTable() const override { return kServiceTableBase; }
  uint32_t CallInt(uint64_t routine, std::span<const uint64_t> args, const std::string& what) override;
  double CallDouble(uint64_t routine, std::span<const uint64_t> args, const std::string& what) override;
  std::optional<uint64_t> InstructionsOfLastCall() const override { return last_call_instructions_; }

  ServiceHandler* handler() const { return handler_; }
  [[noreturn]] void Fail(const std::string& what) const { throw ModuleError(path_ + ": " + what); }

 protected:
  // Every routine type is stdcall with 32-bit stack arguments.
  uint32_t CallRoutine(RoutineType, uint64_t routine, std::span<const uint64_t> args,
                       const std::string& what) override {
    return CallInt(routine, args, what);
  }

 private:
  std::shared_ptr<LoadedImage> image_;
  EmulatedSpace* space_;
  std::optional<uint64_t> last_call_instructions_;
};

}  // namespace

EmulatedSpace::EmulatedSpace(const std::string& path) {
  uint8_t* return_page = Map(kReturnAddress, kPage, UC_PROT_READ | UC_PROT_EXEC, false, "return page");
  uint8_t* stubs = Map(kStubBase, kPage, UC_PROT_READ | UC_PROT_EXEC, false, "service stubs");
  uint8_t* table = Map(kServiceTableBase, kPage, UC_PROT_READ, false, "service table");
  uint8_t* descriptors = Map(kUserModeBase, kPage, UC_PROT_READ | UC_PROT_EXEC, false, "descriptor table");
  stack_ = Map(kStackBase, kStackSize, UC_PROT_READ | UC_PROT_WRITE, true, "stack");
  Map(kHeapBase, kHeapSize, UC_PROT_READ, true, "host heap");

  // Stubs first: code written after it has run would not be seen by the translator.
  std::fill_n(stubs, kPage, 0xcc);  // int3 wherever no routine begins
  for (int slot = 0; slot < kServiceTableSlots; ++slot) {
    const uint32_t stub = kStubBase + slot * kStubStride;
    std::memcpy(table + 4 * slot, &stub, 4);
    const ServiceSlot* service = FindServiceSlot(slot);
    const uint32_t pop = service != nullptr ? 4u * static_cast<uint32_t>(service->argument_count) : 0;
    uint8_t* code = stubs + slot * kStubStride;
    code[0] = 0xc2;  // ret imm16: the service removes its arguments, as the platform's do
    code[1] = static_cast<uint8_t>(pop);
    code[2] = static_cast<uint8_t>(pop >> 8);
  }
  std::fill_n(return_page, kPage, 0xcc);
  // Null, flat 4 GiB code and data segments of ring 3, and a ring-0 stack for the switch to user mode, each marked
  // accessed so that the processor never writes here; then the code of the switch.
  const uint64_t segments[] = {0, 0x00CFFB000000FFFFull, 0x00CFF3000000FFFFull, 0x00CF93000000FFFFull};
  static_assert(sizeof segments == kDescriptorBytes);
  std::memcpy(descriptors, segments, sizeof segments);
  descriptors[kUserModeSwitch] = 0xcf;  // iret
  descriptors[kUserModeLanding] = 0xcc;

  engine_ = OpenEngine(path);
  uc_ = engine_.get();
}

EmulatedSpace::Engine EmulatedSpace::OpenEngine(const std::string& path) {
  // The emulator reserves 1 GiB of address space for its translated code and ends the whole process when it cannot:
  // the room is asked for first, so that a low memory limit is an error naming the module.
  constexpr size_t kTranslatorRoom = size_t{1088} << 20;
  void* room = mmap(nullptr, kTranslatorRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED)
    throw ModuleError(path +
                      ": cannot run it on the emulated CPU: its translated code needs about 1 GiB of address "
                      "space, which this process may not have (is a memory limit such as ulimit -v set?)");
  munmap(room, kTranslatorRoom);
  uc_engine* uc = nullptr;
  Check(path, uc_open(UC_ARCH_X86, UC_MODE_32, &uc), "open");
  Engine engine(uc);
  for (const auto& [begin, m] : lent_) Check(path, uc_mem_map_ptr(uc, begin, m.size, m.perms, m.host), "map memory");
  EnterUserMode(uc, path);

  // The budget is counted here rather than by uc_emu_start's own count, a hook on every instruction that keeps
  // its count to itself: this one is a hook on each block, and tells how many instructions each call took.
  uc_hook hook;
  Check(path, uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&OnBlock), this, 1, 0), "add block hook");
  Check(path,
        uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnStub), this, kStubBase,
                    kStubBase + kServiceTableSlots * kStubStride - 1),
        "add stub hook");
  Check(path, uc_hook_add(uc, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&OnBadMemory), this, 1, 0),
        "add memory hook");
  Check(path, uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0),
        "add interrupt hook");
  // What the emulated processor would make of these is no gauge's business: the call ends, naming them.
  for (int insn : {UC_X86_INS_SYSCALL, UC_X86_INS_SYSENTER})
    Check(path, uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&OnSystemCall), this, 1, 0, insn),
          "add instruction hook");
  Check(path, uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&OnPortIn), this, 1, 0, UC_X86_INS_IN),
        "add instruction hook");
  Check(path, uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&OnPortOut), this, 1, 0, UC_X86_INS_OUT),
        "add instruction hook");
  return engine;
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

const Region* EmulatedSpace::Find(uint64_t address) const {
  auto r = std::upper_bound(regions_.begin(), regions_.end(), address,
                            [](uint64_t a, const Region& r) { return a < r.begin; });
  if (r == regions_.begin()) return nullptr;
  --r;
  return address < r->end ? &*r : nullptr;
}

const Region& EmulatedSpace::CheckRange(const std::string& path, uint64_t address, size_t size, bool write) const {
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

EmulatedSpace::Returned EmulatedSpace::Run(EmulatedModule& module, uint64_t routine, std::span<const uint64_t> args,
                                           const std::string& what) {
  const std::string& path = module.path();
  if (running_ != nullptr) {
    module.Fail(what + " was called while " + *running_ + " runs; a service must not call back into a module");
  }
  const std::optional<uint32_t> entry = To32(routine);
  if (!entry) module.Fail(what + ": routine address " + Hex(routine, 8) + " is not a 32-bit address");
  if (args.size() > kMaxArguments) module.Fail(what + ": " + std::to_string(args.size()) + " arguments are too many");

  // The stack as a 32-bit caller leaves it: arguments right to left, then the return address.
  std::array<uint32_t, kMaxArguments + 1> frame;
  frame[0] = kReturnAddress;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::optional<uint32_t> value = To32(args[i]);
    if (!value)
      module.Fail(what + ": argument " + std::to_string(i + 1) + " (" + Hex(args[i], 8) + ") does not fit 32 bits");
    frame[i + 1] = *value;
  }
  const uint32_t argument_bytes = static_cast<uint32_t>(4 * args.size());
  const uint32_t esp = kStackTop - argument_bytes - 4;
  std::memcpy(stack_ + (esp - kStackBase), frame.data(), argument_bytes + 4);

  uint32_t values[] = {esp, 0x202, kSavedEbx, kSavedEsi, kSavedEdi, kSavedEbp, kFpuControl, 0, kFpuTagsEmpty};
  int registers[] = {UC_X86_REG_ESP, UC_X86_REG_EFLAGS, UC_X86_REG_EBX,  UC_X86_REG_ESI,  UC_X86_REG_EDI,
                     UC_X86_REG_EBP, UC_X86_REG_FPCW,   UC_X86_REG_FPSW, UC_X86_REG_FPTAG};
  void* pointers[std::size(values)];
  for (size_t i = 0; i < std::size(values); ++i) pointers[i] = &values[i];
  Check(path, uc_reg_write_batch(uc_, registers, pointers, static_cast<int>(std::size(values))), "set registers");

  limits_ = t_limits;
  if (limits_ != nullptr) {
    if (limits_->stop != nullptr && limits_->stop->load()) module.Fail(what + " was not run: the host is stopping");
    started_ = Clock::now();
    deadline_ = limits_->per_call.count() > 0 ? started_ + limits_->per_call : Clock::time_point::max();
    frame_deadline_ = t_frame_until < deadline_;
    if (frame_deadline_) deadline_ = t_frame_until;
    said_busy_ = false;
    blocks_ = 0;
  }
  cut_ = Cut::kNone;
  pending_ = nullptr;
  fault_.clear();
  running_ = &what;
  running_module_ = &module;
  executed_ = 0;
  budget_ = limits_ != nullptr && limits_->instructions != 0 ? limits_->instructions : kInstructionBudget;
  const uc_err err = uc_emu_start(uc_, *entry, kReturnAddress, 0, 0);
  if (said_busy_) {
    said_busy_ = false;
    try {
      limits_->busy("");
    } catch (...) {
    }
  }
  const CallTimeLimits* limits = std::exchange(limits_, nullptr);
  running_ = nullptr;
  running_module_ = nullptr;
  if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
  if (!fault_.empty()) module.Fail(what + ": " + fault_);

  // Everything the checks and the caller need, in one read.
  uint32_t eip = 0, esp_after = 0, ebx = 0, esi = 0, edi = 0, ebp = 0;
  Returned returned;
  int read_registers[] = {UC_X86_REG_EIP, UC_X86_REG_ESP, UC_X86_REG_EBX,  UC_X86_REG_ESI,  UC_X86_REG_EDI,
                          UC_X86_REG_EBP, UC_X86_REG_EAX, UC_X86_REG_FPSW, UC_X86_REG_FPTAG};
  void* read_pointers[] = {
      &eip, &esp_after, &ebx, &esi, &edi, &ebp, &returned.eax, &returned.fpu_status, &returned.fpu_tags};
  Check(path, uc_reg_read_batch(uc_, read_registers, read_pointers, static_cast<int>(std::size(read_registers))),
        "read registers");
  if (err != UC_ERR_OK) module.Fail(what + ": the emulator stopped at " + Where(eip) + ": " + uc_strerror(err));
  if (eip != kReturnAddress) {
    if (cut_ == Cut::kStop) module.Fail(what + " was stopped at " + Where(eip) + ": the host is stopping");
    if (cut_ == Cut::kTime) {
      const auto ms = [](std::chrono::milliseconds t) { return std::to_string(t.count()) + " ms"; };
      module.Fail(what +
                  (frame_deadline_ ? " ran past its gauge's " + ms(limits->per_gauge_frame) + " a frame"
                                   : " ran longer than " + ms(limits->per_call)) +
                  " (stopped at " + Where(eip) + ")");
    }
    if (executed_ > budget_)
      module.Fail(what + " did not return within " + std::to_string(budget_) + " instructions (stopped at " +
                  Where(eip) + ")");
    // A halt stops the emulator where it stands; the instruction before says why.
    uint8_t code = 0;
    if (uc_mem_read(uc_, eip - 1, &code, 1) == UC_ERR_OK && code == 0xf4)
      module.Fail(what + " executed hlt at " + Where(eip - 1) + ", which a gauge routine may not");
    // Some privileged instructions stop the emulator on themselves without an exception of their own.
    if (NameSystemInstruction(eip)) module.Fail(what + ": " + fault_);
    module.Fail(what + " stopped at " + Where(eip) + " before it returned");
  }
  if (esp_after != kStackTop) {
    const int64_t removed = int64_t{esp_after} - esp;
    if (removed == 4 && argument_bytes != 0) {
      module.Fail(what + " did not remove its " + std::to_string(argument_bytes) + " bytes of arguments");
    }
    if (removed <= 0)
      module.Fail(what + " returned with ESP " + std::to_string(-removed) +
                  " bytes below its return address rather than past it: it left on the stack what it pushed");
    module.Fail(what + " removed " + std::to_string(removed - 4) + " bytes of arguments; it was given " +
                std::to_string(argument_bytes));
  }
  const char* clobbered = ebx != kSavedEbx   ? "EBX"
                          : esi != kSavedEsi ? "ESI"
                          : edi != kSavedEdi ? "EDI"
                          : ebp != kSavedEbp ? "EBP"
                                             : nullptr;
  if (clobbered != nullptr) module.Fail(what + " did not preserve " + clobbered + " for its caller");
  return returned;
}

// ST(i) is physical register (TOP + i) & 7; a routine returning a double leaves exactly ST(0) in use.
void EmulatedSpace::CheckFpuStack(const std::string& path, const std::string& what, const Returned& returned,
                                  int expected_values) const {
  const uint32_t status = returned.fpu_status, tags = returned.fpu_tags;
  const uint32_t top = (status >> 11) & 7;
  int in_use = 0;
  for (int i = 0; i < 8; ++i) in_use += ((tags >> (2 * i)) & 3) != 3;
  const uint32_t expected_top = expected_values == 0 ? 0 : 7;
  const bool top_in_use = ((tags >> (2 * top)) & 3) != 3;
  if (in_use != expected_values || top != expected_top || (expected_values == 1 && !top_in_use)) {
    throw ModuleError(path + ": " + what + " left " + std::to_string(in_use) + " value(s) on the x87 stack (top " +
                      std::to_string(top) + "); it should leave " +
                      (expected_values == 0 ? "none" : "exactly its result"));
  }
}

namespace {

uint64_t EmulatedModule::ExportAddress(const std::string& name) const {
  const std::optional<uint32_t> rva = image_->image().FindExport(name);
  if (!rva) Fail("exports no '" + name + "'");
  return image_->base() + *rva;
}

uint64_t EmulatedModule::EntryPoint() const {
  const uint32_t entry = image_->image().entry_point_rva();
  if (entry == 0) Fail("has no library main routine (entry point 0)");
  return image_->base() + entry;
}

std::optional<std::vector<uint8_t>> EmulatedModule::Bitmap(uint64_t resource_handle, uint32_t id) const {
  if (resource_handle != image_->base()) {
    Fail("bitmap " + std::to_string(id) + " asked for with resource handle " + Hex(resource_handle, 8) +
         ", which is not this module's (" + Hex(image_->base(), 8) + ")");
  }
  const auto data = image_->image().FindResource(kResourceTypeBitmap, id);
  if (!data) return std::nullopt;
  return std::vector<uint8_t>(data->begin(), data->end());
}

std::shared_ptr<const IndexedBitmap> EmulatedModule::ParsedBitmap(uint64_t resource_handle, uint32_t id) {
  const auto known = image_->bitmaps.find(id);
  if (known != image_->bitmaps.end() && resource_handle == image_->base()) return known->second;
  std::shared_ptr<const IndexedBitmap> parsed = LoadedModule::ParsedBitmap(resource_handle, id);
  if (parsed) image_->bitmaps[id] = parsed;
  return parsed;
}

uint32_t EmulatedModule::CallInt(uint64_t routine, std::span<const uint64_t> args, const std::string& what) {
  last_call_instructions_.reset();
  const EmulatedSpace::Returned returned = space_->Run(*this, routine, args, what);
  last_call_instructions_ = space_->executed();
  space_->CheckFpuStack(path_, what, returned, 0);
  return returned.eax;
}

double EmulatedModule::CallDouble(uint64_t routine, std::span<const uint64_t> args, const std::string& what) {
  last_call_instructions_.reset();
  const EmulatedSpace::Returned returned = space_->Run(*this, routine, args, what);
  last_call_instructions_ = space_->executed();
  space_->CheckFpuStack(path_, what, returned, 1);
  // ST(0) comes as the 80-bit format, which is long double on this host.
  static_assert(sizeof(long double) >= 10);
  uint8_t raw[16] = {};
  space_->Check(path_, uc_reg_read(space_->uc(), UC_X86_REG_ST0, raw), "read ST0");
  long double value;
  std::memcpy(&value, raw, sizeof value);
  return static_cast<double>(value);
}

}  // namespace

// Each block is counted whole as it begins. One that would cross the budget is stopped before its first
// instruction runs, so a call fails exactly when it would have run more than the budget, stopped at the start of
// that block. A block cut short by a fault or by a service's error counts in full, but such a call's count is
// never reported: it did not return.
void EmulatedSpace::OnBlock(uc_engine* uc, uint64_t address, uint32_t size, void* self) {
  auto* space = static_cast<EmulatedSpace*>(self);
  space->executed_ += space->BlockInstructions(address, size);
  if (space->executed_ > space->budget_) uc_emu_stop(uc);
  if (space->limits_ != nullptr && ++space->blocks_ % kBlocksBetweenClockChecks == 0) space->CheckTime();
}

void EmulatedSpace::CheckTime() {
  if (cut_ != Cut::kNone) return;
  const Clock::time_point now = Clock::now();
  if (limits_->stop != nullptr && limits_->stop->load(std::memory_order_relaxed))
    cut_ = Cut::kStop;
  else if (now >= deadline_)
    cut_ = Cut::kTime;
  if (cut_ != Cut::kNone) {
    uc_emu_stop(uc_);
    return;
  }
  if (!said_busy_ && limits_->busy && now - started_ >= limits_->busy_after) {
    said_busy_ = true;
    try {
      limits_->busy(Running());
    } catch (...) {
      // Only a notice for others to see: the call goes on.
    }
  }
}

std::string EmulatedSpace::Running() const {
  if (running_module_ == nullptr || running_ == nullptr) return "";
  std::string routine = *running_;
  if (routine.rfind("the ", 0) == 0) routine.erase(0, 4);
  return std::filesystem::path(running_module_->path()).stem().string() + "'s " + routine;
}

uint32_t EmulatedSpace::BlockInstructions(uint64_t address, uint32_t size) {
  BlockCount& slot = block_counts_[(address ^ (address >> 10)) % kBlockSlots];
  if (slot.address == address && slot.size == size) return slot.instructions;
  // The block that runs now is in the code cache, so this finds it rather than translating anything.
  uc_tb tb{};
  const uc_err err = uc_ctl_request_cache(uc_, address, &tb);
  if (err != UC_ERR_OK || tb.pc != address || tb.size != size) {
    // Never seen: the count would be wrong, so the call ends rather than go on uncounted.
    try {
      throw ModuleError(running_module_->path() + ": emulator: count the instructions of the block at " +
                        Hex(address, 8) + ": " +
                        (err != UC_ERR_OK ? uc_strerror(err) : "the code cache holds another block there"));
    } catch (...) {
      if (!pending_) pending_ = std::current_exception();
    }
    uc_emu_stop(uc_);
    return 0;
  }
  slot = {address, size, tb.icount};
  return tb.icount;
}

void EmulatedSpace::OnStub(uc_engine*, uint64_t address, uint32_t, void* self) {
  auto* space = static_cast<EmulatedSpace*>(self);
  try {
    space->Service(address);
  } catch (...) {
    // Unwinding through the emulator's C frames is undefined: stop it and rethrow once it has returned.
    space->pending_ = std::current_exception();
    uc_emu_stop(space->uc_);
  }
}

void EmulatedSpace::Service(uint64_t address) {
  EmulatedModule& module = *running_module_;
  const int slot = static_cast<int>((address - kStubBase) / kStubStride);
  const std::string& what = *running_;
  const ServiceSlot* service = FindServiceSlot(slot);
  if (service == nullptr || (address - kStubBase) % kStubStride != 0) {
    module.Fail(what + " called service slot " + std::to_string(slot) + ", which the host does not provide");
  }
  ServiceHandler* handler = module.handler();
  if (handler == nullptr)
    module.Fail(what + " called " + service->name + " (slot " + std::to_string(slot) + ") with no service handler set");
  if (service->argument_count < 0 || static_cast<size_t>(service->argument_count) > kMaxArguments) {
    module.Fail(std::string("service ") + service->name + " declares " + std::to_string(service->argument_count) +
                " arguments");
  }
  uint32_t esp = 0;
  Check(module.path(), uc_reg_read(uc_, UC_X86_REG_ESP, &esp), "read ESP");
  std::array<uint32_t, kMaxArguments> raw{};
  const size_t count = static_cast<size_t>(service->argument_count);
  const uint64_t from = uint64_t{esp} + 4;
  if (from >= kStackBase && from + 4 * count <= kStackBase + kStackSize) {
    std::memcpy(raw.data(), stack_ + (from - kStackBase), 4 * count);
  } else if (count != 0 && uc_mem_read(uc_, from, raw.data(), 4 * count) != UC_ERR_OK) {
    module.Fail(what + " called " + service->name + " with its arguments outside the stack (ESP " + Hex(esp, 8) + ")");
  }
  std::array<uint64_t, kMaxArguments> args{};
  std::copy_n(raw.begin(), count, args.begin());
  try {
    handler->Service(slot, std::span<const uint64_t>(args.data(), count));
  } catch (const ModuleError& e) {
    throw InContext(e, module.path(), what + " called " + service->name);
  }
}

bool EmulatedSpace::OnBadMemory(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t, void* self) {
  auto* space = static_cast<EmulatedSpace*>(self);
  try {
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    if (space->NameSystemInstruction(eip)) return false;
    const bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
    space->fault_ = (fetch ? "" : std::to_string(size) + "-byte ") + AccessName(type) + " at " + space->Where(address);
    if (!fetch) space->fault_ += ", by the instruction at " + space->Where(eip);
  } catch (...) {
    space->pending_ = std::current_exception();
  }
  return false;  // not handled: the emulator stops with an error
}

void EmulatedSpace::OnInterrupt(uc_engine* uc, uint32_t number, void* self) {
  auto* space = static_cast<EmulatedSpace*>(self);
  try {
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    // An int n stops with EIP past it; a fault, on the instruction that raised it.
    uint8_t before[2] = {};
    if (uc_mem_read(uc, eip - 2, before, 2) == UC_ERR_OK && before[0] == 0xcd && before[1] == number) {
      space->NameSystemInstruction(eip - 2);
    } else if (!space->NameSystemInstruction(eip)) {
      space->fault_ =
          std::string(InterruptName(number)) + " (exception " + std::to_string(number) + ") at " + space->Where(eip);
    }
  } catch (...) {
    space->pending_ = std::current_exception();
  }
  uc_emu_stop(uc);
}

// Routines run in user mode, as they do in the simulator's process: an instruction only a system may run then
// faults where it stands and is named, rather than changing the emulated processor under the module.
void EmulatedSpace::EnterUserMode(uc_engine* uc, const std::string& path) {
  uc_x86_mmr gdtr{0, kUserModeBase, kDescriptorBytes - 1, 0};
  Check(path, uc_reg_write(uc, UC_X86_REG_GDTR, &gdtr), "set the descriptor table");
  const uint32_t code = 0x08 | 3, data = 0x10 | 3, switch_stack = 0x18;
  // A 32-bit stack for iret to read its frame from (the reset one is 16-bit), and data segments ring 3 may keep.
  Check(path, uc_reg_write(uc, UC_X86_REG_SS, &switch_stack), "set the stack segment");
  for (int segment : {UC_X86_REG_DS, UC_X86_REG_ES})
    Check(path, uc_reg_write(uc, segment, &data), "set a data segment");
  // iret to an outer ring takes EIP, CS, EFLAGS, ESP and SS from the stack.
  const uint32_t frame[] = {kUserModeBase + kUserModeLanding, code, 0x202, kStackTop, data};
  const uint32_t esp = kStackTop - 64;
  std::memcpy(stack_ + (esp - kStackBase), frame, sizeof frame);
  Check(path, uc_reg_write(uc, UC_X86_REG_ESP, &esp), "set ESP");
  Check(path, uc_emu_start(uc, kUserModeBase + kUserModeSwitch, kUserModeBase + kUserModeLanding, 0, 0),
        "enter user mode");
}

bool EmulatedSpace::NameSystemInstruction(uint32_t eip) {
  uint8_t code[8] = {};
  size_t size = sizeof code;
  while (size > 0 && uc_mem_read(uc_, eip, code, size) != UC_ERR_OK) --size;
  const std::optional<std::string> name = SystemInstruction(code, size);
  if (!name) return false;
  fault_ = "executed " + *name + " at " + Where(eip) + ", which only a system or a driver may run";
  return true;
}

void EmulatedSpace::StopAtSystemInstruction(uc_engine* uc) {
  try {
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    // Reported with EIP on the instruction or just past it: the two-byte forms are looked for behind it first.
    if (!NameSystemInstruction(eip - 2) && !NameSystemInstruction(eip - 1) && !NameSystemInstruction(eip))
      fault_ = "executed an instruction only a system or a driver may run, at " + Where(eip);
  } catch (...) {
    pending_ = std::current_exception();
  }
  uc_emu_stop(uc);
}

void EmulatedSpace::OnSystemCall(uc_engine* uc, void* self) {
  static_cast<EmulatedSpace*>(self)->StopAtSystemInstruction(uc);
}

uint32_t EmulatedSpace::OnPortIn(uc_engine* uc, uint32_t, int, void* self) {
  static_cast<EmulatedSpace*>(self)->StopAtSystemInstruction(uc);
  return 0;
}

void EmulatedSpace::OnPortOut(uc_engine* uc, uint32_t, int, uint32_t, void* self) {
  static_cast<EmulatedSpace*>(self)->StopAtSystemInstruction(uc);
}

CallTimeScope::CallTimeScope(CallTimeLimits limits) : limits_(std::move(limits)), outer_(t_limits) {
  t_limits = &limits_;
}

CallTimeScope::~CallTimeScope() { t_limits = outer_; }

const CallTimeLimits* CurrentCallTimeLimits() { return t_limits; }

GaugeFrameScope::GaugeFrameScope() : outer_(t_frame_until) {
  if (t_limits != nullptr && t_limits->per_gauge_frame.count() > 0)
    t_frame_until = std::min(outer_, Clock::now() + t_limits->per_gauge_frame);
}

GaugeFrameScope::~GaugeFrameScope() { t_frame_until = outer_; }

std::shared_ptr<EmulatedSpace> NewEmulatedSpace(const std::string& first_module) {
  return std::make_shared<EmulatedSpace>(first_module);
}

std::unique_ptr<LoadedModule> OpenEmulatedModule(const std::string& path, std::shared_ptr<EmulatedSpace> space,
                                                 ImageSharing sharing) {
  PeImage image = PeImage::FromFile(path);
  std::error_code ec;
  std::string key = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) key = path;
  std::shared_ptr<LoadedImage> loaded;
  if (space && sharing == ImageSharing::kShared) loaded = space->Loaded(key, image);
  if (!space) space = NewEmulatedSpace(path);
  if (!loaded)
    loaded = std::make_shared<LoadedImage>(std::move(space), path, std::move(key), std::move(image), sharing);
  return std::make_unique<EmulatedModule>(path, std::move(loaded));
}

}  // namespace gaugehost
