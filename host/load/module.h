// A gauge module as the host sees it, whichever way it is loaded: the native shared object, or the real 32-bit
// .gau executed on an emulated CPU. Addresses are the module's own (guest addresses under emulation).
#ifndef HOST_LOAD_MODULE_H
#define HOST_LOAD_MODULE_H
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/load/bitmap.h"

namespace gaugehost {

// Every fault a module or its file can cause: one line naming the file and what is wrong.
class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `e`, a fault of the module at `path` ("PATH: TEXT"), said of `context`, the record or routine it arose in:
// "PATH: CONTEXT: TEXT".
ModuleError InContext(const ModuleError& e, const std::string& path, const std::string& context);

// Receives the module's calls of panel service slots. Called synchronously while the module runs; it must not
// call back into the module (work that needs module code is done after the module's routine has returned).
class ServiceHandler {
 public:
  virtual ~ServiceHandler() = default;
  // args holds the slot's arguments as the module pushed them.
  virtual void Service(int slot, std::span<const uint64_t> args) = 0;
};

// What a slot takes; nullopt for a slot the modules must not call.
struct ServiceSlot {
  int slot;
  const char* name;
  int argument_count;
};
const ServiceSlot* FindServiceSlot(int slot);
constexpr int kServiceTableSlots = 64;  // the host's table is this long; slots without a service are errors

// The routines of the frame the host calls, by the type the frame defines each with (frame/gauge_records.h). A
// native module's routine must be called through exactly its own type; the emulated CPU pushes the same
// arguments as 32-bit words whatever the type.
enum class RoutineType {
  kGaugeRoutine,   // void (void): Query, Initialize, Update, Draw, Kill, ModuleInit, ModuleDeinit
  kInstall,        // void (ResourceHandle)
  kGenerate,       // void (uint32_t)
  kMouseFunction,  // int32_t (uint32_t, uint32_t)
  kLibraryMain,    // int32_t (void* instance, uint32_t reason, void* reserved)
};

class LoadedModule {
 public:
  virtual ~LoadedModule() = default;

  const std::string& path() const { return path_; }
  virtual int pointer_size() const = 0;                               // 4 for a .gau, 8 for a native module
  virtual uint64_t ExportAddress(const std::string& name) const = 0;  // throws ModuleError if absent
  virtual uint64_t EntryPoint() const = 0;                            // the library main routine
  // Resource handle passed to Install; InstallElements gets it back.
  virtual uint64_t ResourceHandle() const = 0;
  // A bitmap resource by number (type 2, language 1033 preferred), or nullopt.
  virtual std::optional<std::vector<uint8_t>> Bitmap(uint64_t resource_handle, uint32_t id) const = 0;
  // The same bitmap parsed (null when absent; a malformed one is a ModuleError naming it). Modules opened onto one
  // loaded image share what it parses: a panel of many gauges of one module holds its bitmaps once.
  virtual std::shared_ptr<const IndexedBitmap> ParsedBitmap(uint64_t resource_handle, uint32_t id);
  // Later opens that share loaded images (ImageSharing::kShared) no longer join the one this module runs, and load
  // the file afresh: the host is about to reload a gauge of it, or has set one aside, and leaves its state behind.
  virtual void RetireImage() {}

  // Memory of the module; a bad address is a ModuleError.
  virtual void Read(uint64_t address, void* out, size_t size) const = 0;
  virtual void Write(uint64_t address, const void* data, size_t size) = 0;
  // Zeroed memory that the module can read (the host's image records live there).
  virtual uint64_t Allocate(size_t size) = 0;

  // Address of the host's service table; the host stores it into ImportTable.services.
  virtual uint64_t ServiceTable() const = 0;
  void SetServiceHandler(ServiceHandler* handler) { handler_ = handler; }

  // Calls one of the frame's routines through its type; `args` are its arguments in order (pointers as the
  // module's addresses), as many as the type takes. `what` names the routine in errors. Faults, runaway code and
  // a wrong stack are ModuleErrors naming the file and the routine. Returns the routine's int32_t result, if any.
  uint32_t Call(RoutineType type, uint64_t routine, std::span<const uint64_t> args, const std::string& what);
  // Calls a value routine, double (ModuleVariable*), or under emulation any routine that returns a double.
  virtual double CallDouble(uint64_t routine, std::span<const uint64_t> args, const std::string& what) = 0;
  // Calls a routine of any type with 32-bit stack arguments (stdcall: it must remove them itself), as only the
  // emulated CPU can: the validator's and the emulator's own tests' way in. A native module refuses it.
  virtual uint32_t CallInt(uint64_t routine, std::span<const uint64_t> args, const std::string& what) = 0;
  // How many instructions the last routine called ran on the emulated CPU, the return of each service it called
  // included; nullopt for a native module, or when that call did not return.
  virtual std::optional<uint64_t> InstructionsOfLastCall() const { return std::nullopt; }

 protected:
  explicit LoadedModule(std::string path) : path_(std::move(path)) {}
  // Call's work, once the arguments are known to fit the type.
  virtual uint32_t CallRoutine(RoutineType type, uint64_t routine, std::span<const uint64_t> args,
                               const std::string& what) = 0;
  std::string path_;
  ServiceHandler* handler_ = nullptr;
};

// One emulated address space, engine and code cache shared by the .gau modules opened into it, as the simulator's
// process holds every module of a panel. The modules keep it alive. It holds at most kMaxSpaceImages images that
// may be shared (the emulator's cost of each mapping grows with their number), and a few of their own beside them;
// bases freed by unloaded images are used again.
class EmulatedSpace;
constexpr size_t kMaxSpaceImages = 64;
// `first_module` names the file it is made for in its errors.
std::shared_ptr<EmulatedSpace> NewEmulatedSpace(const std::string& first_module);

// Wall-clock bounds on the routine calls the emulated CPU makes on one thread, for a host that must stay responsive
// whatever a module does (the live panel). They hold while a CallTimeScope lives on that thread; every other call
// has the instruction budget alone and runs exactly as before. A native module's code cannot be bounded.
struct CallTimeLimits {
  std::chrono::milliseconds per_call{0};         // a call running longer fails; 0: no bound
  std::chrono::milliseconds per_gauge_frame{0};  // the calls inside one GaugeFrameScope together; 0: no bound
  const std::atomic<bool>* stop = nullptr;       // once set, the call in progress ends with an error
  uint64_t instructions = 0;  // a call executing more fails; 0: the budget every call has without limits
  // Told "MODULE's ROUTINE" when a call has run longer than `busy_after`, and "" when it has ended. Called on the
  // calling thread from inside the emulator: it must not throw.
  std::function<void(const std::string&)> busy;
  std::chrono::milliseconds busy_after{20};
};

class CallTimeScope {
 public:
  explicit CallTimeScope(CallTimeLimits limits);
  ~CallTimeScope();
  CallTimeScope(const CallTimeScope&) = delete;
  CallTimeScope& operator=(const CallTimeScope&) = delete;

 private:
  CallTimeLimits limits_;
  const CallTimeLimits* outer_;
};

// The limits in force on this thread, or null.
const CallTimeLimits* CurrentCallTimeLimits();

// The calls one gauge makes for one frame share the scope's per_gauge_frame, so that a gauge of many slow
// elements cannot hold the panel for many calls' time.
class GaugeFrameScope {
 public:
  GaugeFrameScope();
  ~GaugeFrameScope();
  GaugeFrameScope(const GaugeFrameScope&) = delete;
  GaugeFrameScope& operator=(const GaugeFrameScope&) = delete;

 private:
  std::chrono::steady_clock::time_point outer_;
};

// Whether a .gau opened into a space may be the image of the same file already loaded there.
enum class ImageSharing {
  kOwnImage,  // loaded anew, with records and state of its own (a probe's spare copy, a check)
  kShared,    // the loaded image of the same file with the same contents, not retired, when there is one: the
              // simulator loads a library once for every gauge that names it, and its gauges share its state
};

// Opens a module by what the user named: a native module (shared object, whose code runs in this process) only
// when the name ends in ".so"; anything else is a .gau, a PE image run under emulation, in `space` when given
// (else in a space of its own). A path is always a path, never looked up on the dynamic loader's search path.
std::unique_ptr<LoadedModule> OpenModule(const std::string& path, const std::shared_ptr<EmulatedSpace>& space = {},
                                         ImageSharing sharing = ImageSharing::kOwnImage);
std::unique_ptr<LoadedModule> OpenEmulatedModule(const std::string& path, std::shared_ptr<EmulatedSpace> space = {},
                                                 ImageSharing sharing = ImageSharing::kOwnImage);
std::unique_ptr<LoadedModule> OpenNativeModule(const std::string& path);
// The module at `path` loaded again, apart from any copy already loaded (into `space` when one is given): a spare
// copy to study, whose state is its own.
std::unique_ptr<LoadedModule> OpenSpareModule(const std::string& path, const std::shared_ptr<EmulatedSpace>& space);
bool IsNativeModuleName(const std::string& path);
// The first four bytes of a module's file (fewer if it is shorter), read through OpenRegularFile: a ModuleError
// when it is not a regular file or cannot be opened. Whether they are those of a shared object (ELF).
std::string ModuleFileStart(const std::string& path);
bool IsSharedObjectStart(const std::string& start);

}  // namespace gaugehost

#endif
