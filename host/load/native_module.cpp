// Native modules: the same module sources built as a shared object and called directly. They are our own test
// builds, so their memory is trusted; their calls of the service table are routed to the handler like the
// emulated module's.
#include <dlfcn.h>

#include <cstring>
#include <exception>
#include <utility>

#include "host/load/module.h"

namespace gaugehost {

namespace {

struct ResourceEntry {
  uint32_t id;
  uint32_t reserved;
  const uint8_t* begin;
  const uint8_t* end;
};

class NativeModule;
thread_local NativeModule* calling = nullptr;  // the module whose routine is running

class NativeModule final : public LoadedModule {
 public:
  explicit NativeModule(const std::string& path) : LoadedModule(path) {
    // A name without a folder would go to the dynamic loader's search path: the user means the file here.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw ModuleError(path + ": cannot load the native module: " + dlerror());
    resources_ = static_cast<const ResourceEntry*>(dlsym(handle_, "GaugeResources"));
    BuildServiceTable();
  }
  ~NativeModule() override { dlclose(handle_); }

  int pointer_size() const override { return 8; }

  uint64_t ExportAddress(const std::string& name) const override {
    void* p = dlsym(handle_, name.c_str());
    if (!p) throw ModuleError(path_ + ": exports no " + name);
    return reinterpret_cast<uintptr_t>(p);
  }
  uint64_t EntryPoint() const override { return ExportAddress("LibraryMain"); }
  uint64_t ResourceHandle() const override { return reinterpret_cast<uintptr_t>(handle_); }

  std::optional<std::vector<uint8_t>> Bitmap(uint64_t resource_handle, uint32_t id) const override {
    if (resource_handle != ResourceHandle() || !resources_) return std::nullopt;
    for (const ResourceEntry* r = resources_; r->begin; ++r) {
      // The painter writes whole bitmap files; a resource holds the bitmap without its 14-byte file header.
      if (r->id == id && r->end - r->begin > 14) return std::vector<uint8_t>(r->begin + 14, r->end);
    }
    return std::nullopt;
  }

  void Read(uint64_t address, void* out, size_t size) const override {
    if (!address) throw ModuleError(path_ + ": read through a null pointer");
    std::memcpy(out, reinterpret_cast<const void*>(address), size);
  }
  void Write(uint64_t address, const void* data, size_t size) override {
    if (!address) throw ModuleError(path_ + ": write through a null pointer");
    std::memcpy(reinterpret_cast<void*>(address), data, size);
  }
  uint64_t Allocate(size_t size) override {
    heap_.emplace_back(new uint8_t[size]());
    return reinterpret_cast<uintptr_t>(heap_.back().get());
  }

  uint64_t ServiceTable() const override { return reinterpret_cast<uintptr_t>(table_); }

  uint32_t CallInt(uint64_t routine, std::span<const uint64_t> args, const std::string& what) override {
    uint32_t result = 0;
    Run(what, [&] {
      void* f = reinterpret_cast<void*>(routine);
      switch (args.size()) {
        case 0: result = reinterpret_cast<uint32_t (*)()>(f)(); break;
        case 1: result = reinterpret_cast<uint32_t (*)(uint64_t)>(f)(args[0]); break;
        case 2: result = reinterpret_cast<uint32_t (*)(uint64_t, uint64_t)>(f)(args[0], args[1]); break;
        case 3:
          result = reinterpret_cast<uint32_t (*)(uint64_t, uint64_t, uint64_t)>(f)(args[0], args[1], args[2]);
          break;
        default: throw ModuleError(path_ + ": " + what + ": too many arguments");
      }
    });
    return result;
  }

  double CallDouble(uint64_t routine, std::span<const uint64_t> args, const std::string& what) override {
    if (args.size() != 1) throw ModuleError(path_ + ": " + what + ": a value routine takes one argument");
    double result = 0;
    Run(what, [&] { result = reinterpret_cast<double (*)(uint64_t)>(routine)(args[0]); });
    return result;
  }

  // Entered from the module through the service table.
  void Dispatch(int slot, std::span<const uint64_t> args) {
    if (error_) return;
    try {
      const ServiceSlot* s = FindServiceSlot(slot);
      if (!s)
        throw ModuleError(path_ + ": " + routine_ + " called service slot " + std::to_string(slot) +
                          ", which the host does not provide");
      if (handler_) handler_->Service(slot, args.first(static_cast<size_t>(s->argument_count)));
    } catch (...) {
      // Unwinding through the module's frames is not possible: raise it when the routine has returned.
      error_ = std::current_exception();
    }
  }

 private:
  template <class F>
  void Run(const std::string& what, F&& call) {
    NativeModule* outer = calling;
    std::string outer_routine = routine_;
    calling = this;
    routine_ = what;
    call();
    calling = outer;
    routine_ = outer_routine;
    if (std::exception_ptr e = std::exchange(error_, nullptr)) std::rethrow_exception(e);
  }

  template <int Slot>
  static void Trampoline(uint64_t a, uint64_t b, uint64_t c) {
    const uint64_t args[3] = {a, b, c};
    if (calling) calling->Dispatch(Slot, args);
  }

  template <int... Slots>
  void FillTable(std::integer_sequence<int, Slots...>) {
    void* table[kServiceTableSlots] = {reinterpret_cast<void*>(&Trampoline<Slots>)...};
    std::memcpy(table_, table, sizeof table);
  }

  void BuildServiceTable() { FillTable(std::make_integer_sequence<int, kServiceTableSlots>()); }

  void* handle_ = nullptr;
  const ResourceEntry* resources_ = nullptr;
  void* table_[kServiceTableSlots] = {};
  std::vector<std::unique_ptr<uint8_t[]>> heap_;
  std::string routine_;
  std::exception_ptr error_;
};

}  // namespace

std::unique_ptr<LoadedModule> OpenNativeModule(const std::string& path) { return std::make_unique<NativeModule>(path); }

}  // namespace gaugehost
