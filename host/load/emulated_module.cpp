// A .gau run on the emulated CPU (emulated_space.h): opening one into a space, sharing a loaded image where it
// may, and the module's side of the calls.
#include "host/load/emulated_module.h"

#include <unicorn/unicorn.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/load/emulated_space.h"
#include "host/load/module.h"
#include "host/load/names.h"
#include "host/load/pe_image.h"

namespace gaugehost {

// The image is never mapped at its preferred base, so an export's address is its RVA plus the base
// the space chose. Fail throws a ModuleError naming the file, so a missing export never returns.
uint64_t EmulatedModule::ExportAddress(const std::string& name) const {
  const std::optional<uint32_t> rva = image_->image().FindExport(name);
  if (!rva) Fail("exports no '" + name + "'");
  return image_->base() + *rva;
}

// An entry RVA of 0 is taken to mean the image has no entry point, and it throws rather than
// handing back the bare base.
uint64_t EmulatedModule::EntryPoint() const {
  const uint32_t entry = image_->image().entry_point_rva();
  if (entry == 0) Fail("has no library main routine (entry point 0)");
  return image_->base() + entry;
}

std::optional<std::vector<uint8_t>> EmulatedModule::Bitmap(uint64_t resource_handle, uint32_t id) const {
  // A handle other than this image's base is refused with a ModuleError; nullopt means only that
  // the image has no bitmap resource with that id.
  if (resource_handle != image_->base()) {
    Fail("bitmap " + std::to_string(id) + " asked for with resource handle " + Hex(resource_handle, 8) +
         ", which is not this module's (" + Hex(image_->base(), 8) + ")");
  }
  const auto data = image_->image().FindResource(kResourceTypeBitmap, id);
  if (!data) return std::nullopt;
  return std::vector<uint8_t>(data->begin(), data->end());
}

std::shared_ptr<const IndexedBitmap> EmulatedModule::ParsedBitmap(uint64_t resource_handle, uint32_t id) {
  // The cache lives on the LoadedImage, so every module opened onto the same image shares it. A
  // call with a foreign handle skips the cache and goes through LoadedModule::ParsedBitmap.
  const auto known = image_->bitmaps.find(id);
  if (known != image_->bitmaps.end() && resource_handle == image_->base()) return known->second;
  std::shared_ptr<const IndexedBitmap> parsed = LoadedModule::ParsedBitmap(resource_handle, id);
  // A null result is not cached, so asking for the same id again tries once more.
  if (parsed) image_->bitmaps[id] = parsed;
  return parsed;
}

uint32_t EmulatedModule::CallInt(uint64_t routine, std::span<const uint64_t> args, const std::string& what) {
  // Cleared before the run so that, if Run throws, InstructionsOfLastCall does not report the
  // previous call's count.
  last_call_instructions_.reset();
  const EmulatedSpace::Returned returned = space_->Run(*this, routine, args, what);
  last_call_instructions_ = space_->executed();
  // An int-returning routine must leave the x87 stack empty; CallDouble expects exactly one value.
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
  // uc_reg_read fills the 10 bytes of ST0; the zeroed rest pads up to long double's size before
  // the memcpy.
  uint8_t raw[16] = {};
  space_->Check(path_, uc_reg_read(space_->uc(), UC_X86_REG_ST0, raw), "read ST0");
  long double value;
  std::memcpy(&value, raw, sizeof value);
  return static_cast<double>(value);
}

std::shared_ptr<EmulatedSpace> NewEmulatedSpace(const std::string& first_module) {
  return std::make_shared<EmulatedSpace>(first_module);
}

std::unique_ptr<LoadedModule> OpenEmulatedModule(const std::string& path, std::shared_ptr<EmulatedSpace> space,
                                                 ImageSharing sharing) {
  PeImage image = PeImage::FromFile(path);
  std::error_code ec;
  // Two spellings of the same file get the same key, so they can share an image; if canonicalising
  // fails, the path as given is the key.
  std::string key = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) key = path;
  std::shared_ptr<LoadedImage> loaded;
  // An image is shared only when the caller passed a space and asked for kShared; Loaded returns
  // null when no matching image can be joined.
  if (space && sharing == ImageSharing::kShared) loaded = space->Loaded(key, image);
  if (!space) space = NewEmulatedSpace(path);
  // The LoadedImage constructor maps the image into the space and throws for imports or a
  // writable-and-executable section.
  if (!loaded)
    loaded = std::make_shared<LoadedImage>(std::move(space), path, std::move(key), std::move(image), sharing);
  return std::make_unique<EmulatedModule>(path, std::move(loaded));
}

}  // namespace gaugehost
