// Faults named for the user (emulated_space.h): a bad memory access, a processor exception or an instruction only
// a system runs, caught by the emulator's hooks and put into words that say where in the module it happened.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "host/load/emulated_space.h"
#include "host/load/names.h"

namespace gaugehost {
namespace {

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

}  // namespace

void EmulatedSpace::AddFaultHooks(uc_engine* uc, const std::string& path) {
  uc_hook hook;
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

std::string EmulatedSpace::NameStop(uint32_t eip) {
  // A halt stops the emulator where it stands; the instruction before says why.
  uint8_t code = 0;
  if (uc_mem_read(uc_, eip - 1, &code, 1) == UC_ERR_OK && code == 0xf4)
    return " executed hlt at " + Where(eip - 1) + ", which a gauge routine may not";
  // Some privileged instructions stop the emulator on themselves without an exception of their own.
  if (NameSystemInstruction(eip)) return ": " + fault_;
  return " stopped at " + Where(eip) + " before it returned";
}

}  // namespace gaugehost
