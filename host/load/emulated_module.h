// A .gau opened on the emulated CPU (emulated_space.h), private to host/load: the image loaded into a space, and
// the module a gauge holds onto it.
#ifndef HOST_LOAD_EMULATED_MODULE_H
#define HOST_LOAD_EMULATED_MODULE_H
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/load/emulated_space.h"
#include "host/load/module.h"
#include "host/load/pe_image.h"

namespace gaugehost {

// One image loaded into a space, kept while a module opened onto it lives.
class LoadedImage : public std::enable_shared_from_this<LoadedImage> {
 public:
  // `key` tells the file apart from others (its full path); `path` is how it was first named, for errors.
  LoadedImage(std::shared_ptr<EmulatedSpace> space, std::string path, std::string key, PeImage image,
              ImageSharing sharing)
      : space_(std::move(space)), path_(std::move(path)), key_(std::move(key)), image_(std::move(image)) {
    if (!image_.imported_dlls().empty()) {
      throw ModuleError(path_ + ": imports from " + image_.imported_dlls().front() +
                        "; a gauge module imports nothing");
    }
    for (const PeSection& s : image_.sections()) {
      // Code is translated once: a section the module could rewrite while it runs would not behave as on a CPU.
      if (s.writable() && s.executable())
        throw ModuleError(path_ + ": section " + s.name + " is both writable and executable");
    }
    base_ = space_->Load(*this, sharing);
  }
  ~LoadedImage() { space_->Unload(*this); }
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;

  EmulatedSpace& space() const { return *space_; }
  const std::string& path() const { return path_; }
  const std::string& key() const { return key_; }
  const PeImage& image() const { return image_; }
  uint32_t base() const { return base_; }

  bool retired = false;                                    // no module opened from now on joins it
  std::vector<std::pair<uint32_t, uint32_t>> heap_blocks;  // host heap allocated for it: address, size
  // Bitmaps parsed by any module opened onto it, by resource id.
  std::map<uint32_t, std::shared_ptr<const IndexedBitmap>> bitmaps;

 private:
  std::shared_ptr<EmulatedSpace> space_;
  std::string path_, key_;
  PeImage image_;
  uint32_t base_ = 0;
};

// A module as a gauge holds it: the loaded image, perhaps shared with other gauges, and what is its own.
class EmulatedModule final : public LoadedModule {
 public:
  EmulatedModule(const std::string& path, std::shared_ptr<LoadedImage> image)
      : LoadedModule(path), image_(std::move(image)), space_(&image_->space()) {}
  EmulatedModule(const EmulatedModule&) = delete;
  EmulatedModule& operator=(const EmulatedModule&) = delete;

  int pointer_size() const override { return 4; }
  uint64_t ExportAddress(const std::string& name) const override;
  uint64_t EntryPoint() const override;
  uint64_t ResourceHandle() const override { return image_->base(); }
  std::optional<std::vector<uint8_t>> Bitmap(uint64_t resource_handle, uint32_t id) const override;
  std::shared_ptr<const IndexedBitmap> ParsedBitmap(uint64_t resource_handle, uint32_t id) override;
  void RetireImage() override { image_->retired = true; }
  void Read(uint64_t address, void* out, size_t size) const override { space_->Read(path_, address, out, size); }
  void Write(uint64_t address, const void* data, size_t size) override { space_->Write(path_, address, data, size); }
  uint64_t Allocate(size_t size) override { return space_->Allocate(*image_, path_, size); }
  uint64_t ServiceTable() const override { return kServiceTableBase; }
  uint32_t CallInt(uint64_t routine, std::span<const uint64_t> args, const std::string& what) override;
  double CallDouble(uint64_t routine, std::span<const uint64_t> args, const std::string& what) override;
  std::optional<uint64_t> InstructionsOfLastCall() const override { return last_call_instructions_; }

  ServiceHandler* handler() const { return handler_; }
  [[noreturn]] void Fail(const std::string& what) const { throw ModuleError(path_ + ": " + what); }

 protected:
  // Every routine type is stdcall with 32-bit stack arguments.
  uint32_t CallRoutine(RoutineType, uint64_t routine, std::span<const uint64_t> args,
                       const std::string& what) override {
    return CallInt(routine, args, what);
  }

 private:
  std::shared_ptr<LoadedImage> image_;
  EmulatedSpace* space_;
  std::optional<uint64_t> last_call_instructions_;
};

}  // namespace gaugehost

#endif
