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
