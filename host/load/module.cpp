#include "host/load/module.h"

#include <array>
#include <fstream>

#include "frame/panel_services.h"

namespace gaugehost {

namespace {
constexpr std::array<ServiceSlot, 12> kSlots = {{
    {SLOT_QUERY_ELEMENTS, "QueryElements", 1},
    {SLOT_INSTALL_ELEMENTS, "InstallElements", 2},
    {SLOT_INITIALIZE_ELEMENTS, "InitializeElements", 1},
    {SLOT_UPDATE_ELEMENTS, "UpdateElements", 1},
    {SLOT_GENERATE_ELEMENTS, "GenerateElements", 2},
    {SLOT_DRAW_ELEMENTS, "DrawElements", 1},
    {SLOT_KILL_ELEMENTS, "KillElements", 1},
    {SLOT_INSTALL_MOUSE_RECTS, "InstallMouseRects", 3},
    {SLOT_REGISTER_MOUSE_RECTS, "RegisterMouseRects", 2},
    {SLOT_UNREGISTER_MOUSE_RECTS, "UnregisterMouseRects", 2},
    {SLOT_INITIALIZE_VARIABLE, "InitializeVariable", 1},
    {SLOT_LOOKUP_VARIABLE, "LookupVariable", 1},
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
