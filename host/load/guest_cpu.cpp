// The emulated processor (emulated_space.h): the engine opened in user mode, a routine run to its return with what
// a stdcall routine must leave behind checked, and the bounds on a call: its instruction budget, counted block by
// block, and the wall-clock limits of a CallTimeScope.
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "host/load/emulated_module.h"
#include "host/load/emulated_space.h"
#include "host/load/module.h"
#include "host/load/names.h"

namespace gaugehost {
namespace {

constexpr uint32_t kUserModeSwitch = 0x100;  // offsets in the page at kUserModeBase
constexpr uint32_t kUserModeLanding = 0x180;
constexpr uint32_t kDescriptorBytes = 32;  // four segment descriptors, before the switch's code

// Values the called routine must hand back unchanged in the registers it has to preserve.
constexpr uint32_t kSavedEbx = 0x0eb0eb0e;
constexpr uint32_t kSavedEsi = 0x05105105;
constexpr uint32_t kSavedEdi = 0x0ed10ed1;
constexpr uint32_t kSavedEbp = 0x0eb90eb9;

constexpr uint32_t kFpuControl = 0x027f;  // the platform's default: 53-bit precision, all exceptions masked
constexpr uint32_t kFpuTagsEmpty = 0xffff;

using Clock = std::chrono::steady_clock;
// A call looks at the clock once every this many blocks: a routine of a few blocks never does.
constexpr uint32_t kBlocksBetweenClockChecks = 256;

// The wall-clock bounds in force on this thread (CallTimeScope), and the end of the gauge frame's budget.
thread_local const CallTimeLimits* t_limits = nullptr;
thread_local Clock::time_point t_frame_until = Clock::time_point::max();

// Zero-extended or sign-extended 32-bit values are accepted: both are what a 32-bit caller would push.
std::optional<uint32_t> To32(uint64_t value) {
  const uint64_t high = value >> 32;
  if (high == 0 || (high == 0xffffffffu && (value & 0x80000000u) != 0)) return static_cast<uint32_t>(value);
  return std::nullopt;
}

}  // namespace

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
  AddServiceHook(uc, path);
  AddFaultHooks(uc, path);
  return engine;
}

void EmulatedSpace::WriteUserModeSwitch(uint8_t* page) {
  // Null, flat 4 GiB code and data segments of ring 3, and a ring-0 stack for the switch to user mode, each marked
  // accessed so that the processor never writes here; then the code of the switch.
  const uint64_t segments[] = {0, 0x00CFFB000000FFFFull, 0x00CFF3000000FFFFull, 0x00CF93000000FFFFull};
  static_assert(sizeof segments == kDescriptorBytes);
  std::memcpy(page, segments, sizeof segments);
  page[kUserModeSwitch] = 0xcf;  // iret
  page[kUserModeLanding] = 0xcc;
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
    module.Fail(what + NameStop(eip));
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

}  // namespace gaugehost
