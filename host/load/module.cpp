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

bool IsNativeModuleName(const std::string& path) {
  return path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0;
}

std::unique_ptr<LoadedModule> OpenModule(const std::string& path, const std::shared_ptr<EmulatedSpace>& space) {
  if (IsNativeModuleName(path)) return OpenNativeModule(path);
  // Never dlopen a file by its contents: a shared object named .gau would run its constructors before any check.
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  if (in) in.read(magic, sizeof magic);
  if (in.gcount() == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')
    throw ModuleError(path +
                      ": a native shared object, not a .gau; a native module is loaded only when its name "
                      "ends in .so");
  if (in.gcount() >= 2 && (magic[0] != 'M' || magic[1] != 'Z'))
    throw ModuleError(path + ": not a gauge module (a .gau is a 32-bit Windows DLL, which begins with MZ)");
  return OpenEmulatedModule(path, space);
}

}  // namespace gaugehost
