// Native modules: the same module sources built as a shared object and called directly, each routine through
// the type the frame defines it with. They are our own test builds, so their memory is trusted; their calls of
// the service table are routed to the handler like the emulated module's.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <utility>

#include "frame/panel_services.h"
#include "host/load/input.h"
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
    std::string error;
    fd_ = OpenRegularFile(path, error);
    if (fd_ < 0) throw ModuleError(path + ": " + error);
    handle_ = Load();
    if (!handle_) {
      const char* said = dlerror();
      std::string why = said ? said : "no free descriptor";
      if (const size_t at = why.find(loaded_as_); at != std::string::npos) why.replace(at, loaded_as_.size(), path);
      ::close(fd_);
      throw ModuleError(path + ": cannot load the native module: " + why);
    }
    resources_ = static_cast<const ResourceEntry*>(dlsym(handle_, "GaugeResources"));
    BuildServiceTable();
  }
  ~NativeModule() override {
    dlclose(handle_);
    ::close(fd_);
  }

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

  double CallDouble(uint64_t routine, std::span<const uint64_t> args, const std::string& what) override {
    if (args.size() != 1) throw ModuleError(path_ + ": " + what + ": a value routine takes one argument");
    double result = 0;
    Run(what, [&] { result = As<ValueRoutine>(routine)(Pointer<ModuleVariable>(args[0])); });
    return result;
  }

  uint32_t CallInt(uint64_t, std::span<const uint64_t>, const std::string& what) override {
    throw std::logic_error(path_ + ": " + what + ": a native routine is called only through its own type");
  }

  // Entered from the module through the service table.
  void Dispatch(int slot, std::span<const uint64_t> args) {
    if (error_) return;
    try {
      const ServiceSlot* s = FindServiceSlot(slot);
      if (!s)
        throw ModuleError(path_ + ": " + routine_ + " called service slot " + std::to_string(slot) +
                          ", which the host does not provide");
      try {
        if (handler_) handler_->Service(slot, args);
      } catch (const ModuleError& e) {
        throw InContext(e, path_, routine_ + " called " + s->name);
      }
    } catch (...) {
      // Unwinding through the module's frames is not possible: raise it when the routine has returned.
      error_ = std::current_exception();
    }
  }

 protected:
  uint32_t CallRoutine(RoutineType type, uint64_t routine, std::span<const uint64_t> a,
                       const std::string& what) override {
    int32_t result = 0;
    auto word = [&a](size_t i) { return static_cast<uint32_t>(a[i]); };
    Run(what, [&] {
      switch (type) {
        case RoutineType::kGaugeRoutine: As<GaugeRoutine>(routine)(); break;
        case RoutineType::kInstall: As<InstallRoutine>(routine)(Pointer(a[0])); break;
        case RoutineType::kGenerate: As<GenerateRoutine>(routine)(word(0)); break;
        case RoutineType::kMouseFunction: result = As<MouseFunction>(routine)(word(0), word(1)); break;
        case RoutineType::kLibraryMain:
          result = As<LibraryMainRoutine>(routine)(Pointer(a[0]), word(1), Pointer(a[2]));
          break;
      }
    });
    return static_cast<uint32_t>(result);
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

  template <class F>
  static F As(uint64_t routine) {
    return reinterpret_cast<F>(static_cast<uintptr_t>(routine));
  }
  template <class T = void>
  static T* Pointer(uint64_t address) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
  }

  // Each service is entered through the type the module calls it with (PanelServices); the host sees its
  // arguments as words, pointers as addresses.
  static uint64_t Word(const void* p) { return reinterpret_cast<uintptr_t>(p); }
  static uint64_t Word(uint32_t v) { return v; }

  template <int Slot, class F>
  struct Entry;
  template <int Slot, class... A>
  struct Entry<Slot, void (*)(A...)> {
    static void Enter(A... a) {
      const uint64_t args[] = {Word(a)...};
      if (calling) calling->Dispatch(Slot, args);
    }
  };

  template <class T, class C>
  static T MemberType(T C::*);
  template <int Slot, auto Member>
  void Provide() {
    table_[Slot] = reinterpret_cast<void*>(&Entry<Slot, decltype(MemberType(Member))>::Enter);
  }

  // A slot the host does not provide: the module has called it with a type of its own choosing, so it takes no
  // arguments here; the call is refused anyway.
  template <int Slot>
  static void Unprovided() {
    if (calling) calling->Dispatch(Slot, {});
  }
  template <int... Slots>
  void FillUnprovided(std::integer_sequence<int, Slots...>) {
    ((table_[Slots] = reinterpret_cast<void*>(&Unprovided<Slots>)), ...);
  }

  void BuildServiceTable() {
    FillUnprovided(std::make_integer_sequence<int, kServiceTableSlots>());
    Provide<SLOT_QUERY_ELEMENTS, &PanelServices::QueryElements>();
    Provide<SLOT_INSTALL_ELEMENTS, &PanelServices::InstallElements>();
    Provide<SLOT_INITIALIZE_ELEMENTS, &PanelServices::InitializeElements>();
    Provide<SLOT_UPDATE_ELEMENTS, &PanelServices::UpdateElements>();
    Provide<SLOT_GENERATE_ELEMENTS, &PanelServices::GenerateElements>();
    Provide<SLOT_DRAW_ELEMENTS, &PanelServices::DrawElements>();
    Provide<SLOT_KILL_ELEMENTS, &PanelServices::KillElements>();
    Provide<SLOT_INSTALL_MOUSE_RECTS, &PanelServices::InstallMouseRects>();
    Provide<SLOT_REGISTER_MOUSE_RECTS, &PanelServices::RegisterMouseRects>();
    Provide<SLOT_UNREGISTER_MOUSE_RECTS, &PanelServices::UnregisterMouseRects>();
    Provide<SLOT_INITIALIZE_VARIABLE, &PanelServices::InitializeVariable>();
    Provide<SLOT_LOOKUP_VARIABLE, &PanelServices::LookupVariable>();
  }

  // The dynamic loader opens the file itself: it is handed the descriptor checked above, by its name under /proc,
  // so that it loads that regular file and never waits on a pipe swapped in since (nor looks a bare name up on its
  // search path). It knows the library by that name while it is loaded, so the descriptor stays open as long: no
  // other file takes its number meanwhile. A library an earlier module left loaded under a number now free would
  // answer to the name: the descriptor moves to another number.
  void* Load() {
    for (int moves = 0; moves < 16; ++moves) {
      loaded_as_ = "/proc/self/fd/" + std::to_string(fd_);
      void* known = dlopen(loaded_as_.c_str(), RTLD_LAZY | RTLD_NOLOAD);
      link_map* map = nullptr;
      const bool stale = known && dlinfo(known, RTLD_DI_LINKMAP, &map) == 0 && map && loaded_as_ == map->l_name;
      if (known) dlclose(known);
      if (!stale) return dlopen(loaded_as_.c_str(), RTLD_NOW | RTLD_LOCAL);
      const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, fd_ + 1);
      if (moved < 0) break;
      ::close(fd_);
      fd_ = moved;
    }
    return nullptr;
  }

  int fd_ = -1;
  std::string loaded_as_;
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
