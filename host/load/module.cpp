#include "host/load/module.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "frame/panel_services.h"
#include "host/load/input.h"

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

ModuleError InContext(const ModuleError& e, const std::string& path, const std::string& context) {
  std::string text = e.what();
  const std::string prefix = path + ": ";
  if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
  return ModuleError(prefix + context + ": " + text);
}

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

bool IsNativeModuleName(const std::string& path) {
  return path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0;
}

std::shared_ptr<const IndexedBitmap> LoadedModule::ParsedBitmap(uint64_t resource_handle, uint32_t id) {
  const std::optional<std::vector<uint8_t>> data = Bitmap(resource_handle, id);
  if (!data) return nullptr;
  return std::make_shared<const IndexedBitmap>(ParseBitmap(*data, path_ + ": bitmap " + std::to_string(id)));
}

std::string ModuleFileStart(const std::string& path) {
  std::string error;
  const int fd = OpenRegularFile(path, error);
  if (fd < 0) throw ModuleError(path + ": " + error);
  char start[4] = {};
  const ssize_t got = ::pread(fd, start, sizeof start, 0);
  ::close(fd);
  return std::string(start, static_cast<size_t>(std::max<ssize_t>(got, 0)));
}

bool IsSharedObjectStart(const std::string& start) {
  return start ==
         "\x7f"
         "ELF";
}

std::unique_ptr<LoadedModule> OpenModule(const std::string& path, const std::shared_ptr<EmulatedSpace>& space,
                                         ImageSharing sharing) {
  if (IsNativeModuleName(path)) return OpenNativeModule(path);
  // Never dlopen a file by its contents: a shared object named .gau would run its constructors before any check.
  const std::string start = ModuleFileStart(path);
  if (IsSharedObjectStart(start))
    throw ModuleError(path +
                      ": a native shared object, not a .gau; a native module is loaded only when its name "
                      "ends in .so");
  if (start.size() >= 2 && start.compare(0, 2, "MZ") != 0)
    throw ModuleError(path + ": not a gauge module (a .gau is a 32-bit Windows DLL, which begins with MZ)");
  return OpenEmulatedModule(path, space, sharing);
}

// A native module opened twice is one library with one set of records, and the spare copy would drive the live
// gauge's own records: its file is copied first, so that the copy is loaded as a library of its own.
std::unique_ptr<LoadedModule> OpenSpareModule(const std::string& path, const std::shared_ptr<EmulatedSpace>& space) {
  if (!IsNativeModuleName(path)) return OpenModule(path, space);
  // Read as every input is, a regular file only, so that a pipe swapped in cannot hold the panel.
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadBoundedFile(path, size_t{64} << 20, bytes, error)) throw ModuleError(path + ": " + error);
  std::string copy = (std::filesystem::temp_directory_path() / "gaugehost-spare-XXXXXX").string();
  int fd = mkstemp(copy.data());
  if (fd < 0) throw ModuleError(path + ": no room for a spare copy");
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(fd);
  if (written != bytes.size()) {
    std::filesystem::remove(copy);
    throw ModuleError(path + ": no room for a spare copy");
  }
  try {
    std::unique_ptr<LoadedModule> spare = OpenNativeModule(copy);
    std::filesystem::remove(copy);  // loaded: the file is no longer needed
    return spare;
  } catch (...) {
    std::filesystem::remove(copy);
    throw;
  }
}

}  // namespace gaugehost
