// The services a module calls (emulated_space.h): the host's service table, whose slots point at stubs, and the
// hook that runs the host's service when the module reaches one, with the arguments it pushed.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <span>
#include <string>

#include "host/load/emulated_module.h"
#include "host/load/emulated_space.h"
#include "host/load/module.h"
#include "host/load/names.h"

namespace gaugehost {
namespace {

constexpr uint32_t kStubStride = 4;

static_assert(kServiceTableSlots * kStubStride <= kPage && kServiceTableSlots * 4 <= kPage);

}  // namespace

void EmulatedSpace::WriteServiceStubs(uint8_t* stubs, uint8_t* table) {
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
}

void EmulatedSpace::AddServiceHook(uc_engine* uc, const std::string& path) {
  uc_hook hook;
  Check(path,
        uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&OnStub), this, kStubBase,
                    kStubBase + kServiceTableSlots * kStubStride - 1),
        "add stub hook");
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

}  // namespace gaugehost
