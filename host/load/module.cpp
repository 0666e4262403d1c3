#include "host/load/module.h"

#include <array>
#include <fstream>

namespace gaugehost {

namespace {
constexpr std::array<ServiceSlot, 12> kSlots = {{
    {24, "QueryElements", 1},
    {25, "InstallElements", 2},
    {26, "InitializeElements", 1},
    {27, "UpdateElements", 1},
    {28, "GenerateElements", 2},
    {29, "DrawElements", 1},
    {31, "KillElements", 1},
    {32, "InstallMouseRects", 3},
    {33, "RegisterMouseRects", 2},
    {34, "UnregisterMouseRects", 2},
    {38, "InitializeVariable", 1},
    {40, "LookupVariable", 1},
}};
}  // namespace

const ServiceSlot* FindServiceSlot(int slot) {
  for (const ServiceSlot& s : kSlots)
    if (s.slot == slot) return &s;
  return nullptr;
}

namespace {
size_t ArgumentCount(RoutineType type) {
  switch (type) {
    case RoutineType::kGaugeRoutine: return 0;
    case RoutineType::kInstall:
    case RoutineType::kGenerate: return 1;
    case RoutineType::kMouseFunction: return 2;
    case RoutineType::kLibraryMain: return 3;
  }
  return 0;
}
}  // namespace

uint32_t LoadedModule::Call(RoutineType type, uint64_t routine, std::span<const uint64_t> args,
                            const std::string& what) {
  // The host's own mistake, not the module's.
  if (args.size() != ArgumentCount(type))
    throw std::logic_error(what + ": called with " + std::to_string(args.size()) + " arguments");
  return CallRoutine(type, routine, args, what);
}

std::unique_ptr<LoadedModule> OpenModule(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ModuleError(path + ": cannot open the file");
  char magic[4] = {};
  in.read(magic, sizeof magic);
  if (in.gcount() >= 2 && magic[0] == 'M' && magic[1] == 'Z') return OpenEmulatedModule(path);
  if (in.gcount() == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')
    return OpenNativeModule(path);
  throw ModuleError(path + ": not a gauge module (neither a 32-bit .gau nor a native module)");
}

}  // namespace gaugehost
