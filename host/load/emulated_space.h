// The emulated i386 (Unicorn) the .gau modules run on, private to host/load. One class, defined by concept:
// guest_memory.cpp, the memory map; guest_cpu.cpp, the processor and its calls; service_stubs.cpp, the services
// the modules call; guest_faults.cpp, faults named for the user.
//
// Guest memory, all below 4 GiB:
//   0x00010000  return page: calls return to its first byte; the page before it stays unmapped so that the
//               translator keeps the block that ends a call (otherwise it retranslates it on every call)
//   0x00020000  service stubs, one `ret 4*n` per slot; a code hook on them runs the host's service
//   0x00030000  the service table: slot n holds the address of stub n
//   0x00040000  the descriptor table, and the code that enters user mode
//   0x00100000  stack, 1 MiB, unmapped below so that an overflow faults
//   0x01000000  host heap, 64 MiB, for Allocate: the module may read it, not write it
//   0x20000000  the images of the modules sharing the space, each at the lowest free base, a step on if it
//               would land where it asked to be: relocations are always really applied
#ifndef HOST_LOAD_EMULATED_SPACE_H
#define HOST_LOAD_EMULATED_SPACE_H
#include <unicorn/unicorn.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/load/module.h"
#include "host/load/pe_image.h"

namespace gaugehost {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kReturnAddress = 0x00010000;
constexpr uint32_t kStubBase = 0x00020000;
constexpr uint32_t kServiceTableBase = 0x00030000;
constexpr uint32_t kUserModeBase = 0x00040000;
constexpr uint32_t kStackBase = 0x00100000;
constexpr uint32_t kStackSize = 0x00100000;
constexpr uint32_t kStackTop = kStackBase + kStackSize - 0x100;  // room above for nothing but a margin
constexpr uint32_t kHeapBase = 0x01000000;
constexpr uint32_t kHeapSize = 0x04000000;
constexpr uint32_t kLoadBase = 0x20000000;
constexpr size_t kMaxArguments = 16;  // of a routine the host calls, and of a service the module calls
// Runaway code is stopped by counting instructions (a timeout would cost a thread per call).
constexpr uint64_t kInstructionBudget = 5'000'000;

class EmulatedModule;
class LoadedImage;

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
  using Clock = std::chrono::steady_clock;
  struct Closer {
    void operator()(uc_engine* uc) const { uc_close(uc); }
  };
  using Engine = std::unique_ptr<uc_engine, Closer>;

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
    explicit HostMemory(size_t size);
    ~HostMemory();
    HostMemory(const HostMemory&) = delete;
    HostMemory& operator=(const HostMemory&) = delete;
    uint8_t* data() const { return data_; }  // null when the system had no memory to give

   private:
    uint8_t* data_ = nullptr;
    size_t size_;
  };

  // The memory map (guest_memory.cpp).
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

  // The processor and its calls (guest_cpu.cpp).
  // The emulator over every mapping of the space, its hooks added and its processor in user mode.
  Engine OpenEngine(const std::string& path);
  // The descriptor table and the code that switches to user mode, into the page at kUserModeBase.
  static void WriteUserModeSwitch(uint8_t* page);
  void EnterUserMode(uc_engine* uc, const std::string& path);
  uint32_t BlockInstructions(uint64_t address, uint32_t size);
  // Ends the call when the host stops or the call's time is up, and says it is busy once it runs long.
  void CheckTime();
  // "MODULE's ROUTINE" of the call in progress.
  std::string Running() const;
  static void OnBlock(uc_engine* uc, uint64_t address, uint32_t size, void* self);

  // The services (service_stubs.cpp).
  // One stub per slot into `stubs` and its address into `table`, the pages at kStubBase and kServiceTableBase.
  static void WriteServiceStubs(uint8_t* stubs, uint8_t* table);
  void AddServiceHook(uc_engine* uc, const std::string& path);
  static void OnStub(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  void Service(uint64_t address);

  // Faults named (guest_faults.cpp).
  void AddFaultHooks(uc_engine* uc, const std::string& path);
  static bool OnBadMemory(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
  static void OnInterrupt(uc_engine* uc, uint32_t number, void* self);
  static void OnSystemCall(uc_engine* uc, void* self);
  static uint32_t OnPortIn(uc_engine* uc, uint32_t port, int size, void* self);
  static void OnPortOut(uc_engine* uc, uint32_t port, int size, uint32_t value, void* self);
  // Sets the fault when the instruction at `eip` is one that only a system or a driver runs; says whether it was.
  bool NameSystemInstruction(uint32_t eip);
  // The instruction just run or about to run, caught by a hook of its own: the call ends there.
  void StopAtSystemInstruction(uc_engine* uc);
  // Why a call stopped at `eip` short of its return with no fault, bound or budget met: the words that follow
  // the routine's name.
  std::string NameStop(uint32_t eip);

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

}  // namespace gaugehost

#endif
