// Every routine run on the emulated CPU as the simulator calls it, with the services each must call.
#include <algorithm>

#include "frame/panel_services.h"
#include "host/check/checker.h"
#include "host/load/names.h"
#include "host/scene/gauge.h"
#include "host/scene/session.h"

namespace gaugehost::checking {

namespace {
constexpr uint32_t kGenerateArgument = 0x5a5a0001;  // distinctive, so that a routine that changes it is seen
constexpr int kClicksPerFunction = 12;              // enough to drive a knob's setting against its limit
}  // namespace

const char* SlotName(int slot) {
  const ServiceSlot* s = FindServiceSlot(slot);
  return s != nullptr ? s->name : "an unknown service";
}

// Every call is recorded first, with its arguments copied, so that a checker can take the calls
// one routine made by their index. For InstallElements, each static image gets an image record,
// and the one whose address equals the root in args[0] is kept. For InitializeVariable and
// LookupVariable, the current variable_value is written into the variable's value field.
void CheckHost::Service(int slot, std::span<const uint64_t> args) {
  calls.push_back({slot, std::vector<uint64_t>(args.begin(), args.end())});
  if (slot == SLOT_INSTALL_ELEMENTS) {
    bool root_known = false;
    for (const StaticImage& image : static_images) {
      const uint32_t record =
          static_cast<uint32_t>(GiveImageRecord(module_, image.address, image.resource_id, image.size));
      // The comma operator sets both the record and the flag when this image is the root handed to
      // InstallElements.
      if (image.address == args[0]) root_image_record = record, root_known = true;
    }
    // A root that is no static image still gets a record, of size zero, so CheckInstall has a
    // record to measure the face size pointer against.
    if (!root_known) root_image_record = static_cast<uint32_t>(GiveImageRecord(module_, args[0], 0, {0, 0}));
  } else if (slot == SLOT_INITIALIZE_VARIABLE || slot == SLOT_LOOKUP_VARIABLE) {
    try {
      // This is how a routine sees the input under test: RunUpdates and Sweep set variable_value,
      // and every initialisation or lookup stores it into the ModuleVariable.
      module_.Write(args[0] + offsetof(g::ModuleVariable, value), &variable_value, sizeof variable_value);
    } catch (const ModuleError& e) {
      // The module's fault is rethrown with the module path and the record's address added.
      throw InContext(e, module_.path(), "the ModuleVariable at " + Hex(args[0]));
    }
  }
}

// Calls a routine and reports its fault; the calls it made are those in host.calls from `first` on.
std::optional<uint32_t> Checker::Invoke(LoadedModule& module, const std::string& what, uint32_t routine,
                                        std::vector<uint64_t> args) {
  try {
    // Measure runs only when the call returned; a fault skips straight to the report.
    const uint32_t result = module.CallInt(routine, args, what);
    Measure(module, what);
    return result;
  } catch (const ModuleError& e) {
    const std::string text = Strip(e);
    // rfind(what, 0) == 0 is a starts-with test, so a message that already names the routine is
    // not prefixed a second time.
    Error("", text.rfind(what, 0) == 0 ? text : what + ": " + text);
    return std::nullopt;
  }
}

std::vector<ServiceCall32> Checker::CallsSince(const CheckHost& host, size_t first) const {
  // `first` comes from host.calls.size() taken just before the routine ran, so it never lies past
  // the end.
  return std::vector<ServiceCall32>(host.calls.begin() + static_cast<std::ptrdiff_t>(first), host.calls.end());
}

// Loads a fresh instance as the simulator does, up to a finished Install; false if it cannot get that far.
bool Checker::Prepare(LoadedModule& module, CheckHost& host, bool report) {
  // The handler must be in place before the first call, or the module's service calls would reach
  // no host.
  module.SetServiceHandler(&host);
  // A static image's size comes from its bitmap, else from face_, else it is zero.
  for (const Element& e : elements_)
    if (e.header.kind == g::ELEMENT_STATIC_IMAGE)
      host.static_images.push_back({e.address, e.header.resource_id,
                                    e.bitmap ? Point{e.bitmap->width, e.bitmap->height} : face_.value_or(Point{})});
  // The library main routine takes the resource handle, a reason and 0; reason 1 comes first, and
  // CheckRoutines sends 2 and 3 after it and 0 last.
  const uint64_t reason_args[3] = {module.ResourceHandle(), 1, 0};
  std::optional<uint32_t> loaded;
  try {
    loaded = module.CallInt(module.EntryPoint(), reason_args, "the library main routine");
    Measure(module, "the library main routine", "reason 1");
  } catch (const ModuleError& e) {
    if (report) Error("", Strip(e));
    return false;
  }
  // Any result but 1 leaves the instance unfit for further calls, so preparation stops here.
  if (*loaded != 1) {
    if (report) Error("", "the library main routine returned " + std::to_string(*loaded) + " for reason 1, not 1");
    return false;
  }
  // Without an import table there is nowhere to put the service table, so this returns false with
  // no report.
  if (import_table_ == 0) return false;
  // The service table's address, cut to 32 bits, goes into ImportTable.services; the module's
  // service calls reach the host through it.
  const uint32_t table = static_cast<uint32_t>(module.ServiceTable());
  try {
    module.Write(import_table_ + offsetof(g::ImportTable, services), &table, sizeof table);
  } catch (const ModuleError& e) {
    // With `report` false, as CheckMouseFunctions passes, a failure is not reported a second time
    // for the second instance.
    if (report) Error("ImportTable", Strip(e));
    return false;
  }
  return true;
}

// The order follows a gauge's life: load with reason 1, then reasons 2 and 3, ModuleInit, Install,
// the forwarding routines, updates and value routines, Kill, ModuleDeinit and reason 0. Updates
// and the value sweep run only when Install returned, because they need the state it set up.
void Checker::CheckRoutines() {
  LoadedModule& module = *module_;
  CheckHost host(module);
  if (!Prepare(module, host, true)) return;
  for (uint32_t reason : {2u, 3u}) CheckLibraryMain(module, reason);
  // An empty answer from WhyNotRoutine means the address is one that can be called.
  if (WhyNotRoutine(module_init_).empty()) Invoke(module, "ModuleInit", module_init_, {});

  const bool installed = CheckInstall(module, host);
  for (const char* name : {"Initialize", "Query", "Update", "Generate", "Draw"}) CheckForwarding(module, host, name);
  if (installed) RunUpdates(module, host, "");
  if (installed) CheckValueRoutines(module, host);
  CheckKill(module, host);
  if (WhyNotRoutine(module_deinit_).empty()) Invoke(module, "ModuleDeinit", module_deinit_, {});
  CheckLibraryMain(module, 0);
  // Detaching stops the module from reaching `host`, a local that ends with this function.
  module.SetServiceHandler(nullptr);
}

void Checker::CheckLibraryMain(LoadedModule& module, uint32_t reason) {
  const uint64_t args[3] = {module.ResourceHandle(), reason, 0};
  const std::string what = "the library main routine";
  try {
    const uint32_t r = module.CallInt(module.EntryPoint(), args, what);
    Measure(module, what, "reason " + std::to_string(reason));
    if (r != 1)
      Error("", what + " returned " + std::to_string(r) + " for reason " + std::to_string(reason) + ", not 1");
  } catch (const ModuleError& e) {
    Error("", Strip(e));
  }
}

// Install hands over the elements, then the mouse list with the face size the host has just stored.
bool Checker::CheckInstall(LoadedModule& module, CheckHost& host) {
  auto routine = routines_.find("Install");
  if (routine == routines_.end()) return false;
  const size_t first = host.calls.size();
  // `ran` is false only when Install faulted; the calls it made before the fault are still
  // examined.
  const bool ran = Invoke(module, "Install", routine->second, {module.ResourceHandle()}).has_value();
  const std::vector<ServiceCall32> calls = CallsSince(host, first);
  auto find = [&](int slot) {
    return std::find_if(calls.begin(), calls.end(), [&](const ServiceCall32& c) { return c.slot == slot; });
  };
  const auto elements = find(SLOT_INSTALL_ELEMENTS);
  const auto mouse = find(SLOT_INSTALL_MOUSE_RECTS);
  const auto registered = find(SLOT_REGISTER_MOUSE_RECTS);
  // A missing call counts as an error only when Install ran to its end, since a fault may have cut
  // it short.
  if (elements == calls.end()) {
    if (ran) Error("Install", "did not call InstallElements: the host has no elements to draw");
  } else {
    if (elements->args[0] != root_)
      Error("Install", "passed " + Hex(elements->args[0]) + " to InstallElements, not the root element " + Hex(root_));
    if (elements->args[1] != module.ResourceHandle())
      Error("Install", "passed " + Hex(elements->args[1]) + " to InstallElements, not its resource handle " +
                           Hex(module.ResourceHandle()));
  }
  if (mouse == calls.end()) {
    if (ran) Error("Install", "did not call InstallMouseRects");
  } else {
    // The face size pointer points into the record InstallElements creates, so InstallMouseRects
    // must come later; the iterators compare call order.
    if (elements != calls.end() && mouse < elements)
      Error("Install", "called InstallMouseRects before InstallElements had stored the face's image record");
    if (mouse->args[1] != header_)
      Error("Install", "passed " + Hex(mouse->args[1]) + " to InstallMouseRects, not the GaugeHeader " + Hex(header_));
    // The check is skipped while no root record is known.
    if (host.root_image_record != 0 && mouse->args[2] != host.root_image_record + 4u)
      Error("Install", "passed " + Hex(mouse->args[2]) +
                           " as the face size pointer, not the root's image record plus 4 (" +
                           Hex(host.root_image_record + 4u) + ")");
    // The list is kept so CheckKill can match the list Kill unregisters.
    mouse_list_ = static_cast<uint32_t>(mouse->args[0]);
    CheckMouseList(mouse_list_);
  }
  if (registered == calls.end()) {
    if (ran) Error("Install", "did not call RegisterMouseRects");
  } else if (mouse != calls.end() && (registered->args[0] != mouse->args[0] || registered->args[1] != header_)) {
    Error("Install", "registered another mouse list or gauge than it installed");
  }
  std::set<uint64_t> variables;
  for (const ServiceCall32& c : calls) {
    if (c.slot == SLOT_INITIALIZE_VARIABLE) {
      // insert returns false on a second initialisation of the same address.
      if (!variables.insert(c.args[0]).second)
        Error("Install", "initialised the variable at " + Hex(c.args[0]) + " twice");
      CheckStandAlone(static_cast<uint32_t>(c.args[0]));
    } else if (c.slot != SLOT_INSTALL_ELEMENTS && c.slot != SLOT_INSTALL_MOUSE_RECTS &&
               c.slot != SLOT_REGISTER_MOUSE_RECTS) {
      Warning("Install", std::string("also called ") + SlotName(c.slot));
    }
  }
  // NoteLookups warns about any lookup of an address missing from this set.
  initialised_.insert(variables.begin(), variables.end());
  return ran;
}

void Checker::CheckStandAlone(uint32_t variable) {
  const std::string subject = "the stand-alone variable at " + Hex(variable);
  // The record must be readable data before Get may fetch it.
  if (std::string why = WhyNotData(variable, sizeof(g::ModuleVariable), true); !why.empty()) {
    Error(subject, "the record " + why);
    return;
  }
  const auto v = Get<g::ModuleVariable>(variable);
  if (v.id <= 0) Warning(subject, "names host variable " + std::to_string(v.id));
  if (v.type != 0) Warning(subject, "has type " + std::to_string(v.type) + ", not 0");
}

// Query, Initialize, Update, Generate and Draw each hand the root element to their service.
void Checker::CheckForwarding(LoadedModule& module, CheckHost& host, const std::string& name) {
  auto routine = routines_.find(name);
  // A routine the module lacks is skipped without a finding.
  if (routine == routines_.end()) return;
  struct Expect {
    const char* routine;
    int slot;
  };
  static constexpr Expect kExpect[] = {{"Query", SLOT_QUERY_ELEMENTS},
                                       {"Initialize", SLOT_INITIALIZE_ELEMENTS},
                                       {"Update", SLOT_UPDATE_ELEMENTS},
                                       {"Generate", SLOT_GENERATE_ELEMENTS},
                                       {"Draw", SLOT_DRAW_ELEMENTS}};
  // `name` must be one of the five in kExpect, because the iterator is dereferenced without an end
  // check.
  const int slot =
      std::find_if(std::begin(kExpect), std::end(kExpect), [&](const Expect& e) { return name == e.routine; })->slot;
  const bool generate = name == "Generate";
  const size_t first = host.calls.size();
  std::vector<uint64_t> args;
  // Only Generate takes an argument; the distinctive value shows whether it is handed on
  // unchanged.
  if (generate) args.push_back(kGenerateArgument);
  // A fault has already been reported by Invoke.
  if (!Invoke(module, name, routine->second, args)) return;
  const std::vector<ServiceCall32> calls = CallsSince(host, first);
  const auto forward = std::find_if(calls.begin(), calls.end(),
                                    [&](const ServiceCall32& c) { return c.slot == slot && c.args[0] == root_; });
  if (forward == calls.end()) {
    Error(name, std::string("did not call ") + SlotName(slot) + " with the root element");
    return;
  }
  if (generate && forward->args[1] != kGenerateArgument)
    Error(name, "passed " + Hex(forward->args[1]) + " to GenerateElements instead of its own argument " +
                    Hex(kGenerateArgument));
  // The first matching UpdateElements must be the last call, so even a second UpdateElements after
  // it is reported.
  if (name == "Update" && forward + 1 != calls.end())
    Error(name, "called " + std::string(SlotName((forward + 1)->slot)) + " after UpdateElements, which comes last");
  // Update may also look up variables; any other extra service only draws a warning.
  for (const ServiceCall32& c : calls)
    if (c.slot != slot && !(name == "Update" && c.slot == SLOT_LOOKUP_VARIABLE))
      Warning(name, std::string("also called ") + SlotName(c.slot));
  // This first Update is recorded under its own label, for comparison with the later runs in
  // CheckLookupsOnEveryCall.
  if (name == "Update") NoteLookups(name, calls, "with every variable at 0");
}

// Update again with other values, and after clicks: a lookup that hangs on what the module has read or been
// clicked into shows as one some calls make and others do not.
void Checker::RunUpdates(LoadedModule& module, CheckHost& host, const std::string& after) {
  auto routine = routines_.find("Update");
  if (routine == routines_.end()) return;
  // With no `after` label, Update runs with each variable at 1, -1, 50 and 1000 in turn. After a
  // click it runs once at 0, labelled with what was clicked.
  for (double value : after.empty() ? std::vector<double>{1, -1, 50, 1000} : std::vector<double>{0}) {
    host.variable_value = value;
    const size_t first = host.calls.size();
    // A faulting Update ends the runs, since the module's state may now be unusable.
    if (!Invoke(module, "Update", routine->second, {})) break;
    NoteLookups("Update", CallsSince(host, first),
                after.empty() ? "with every variable at " + FormatNumber(value, 0) : after);
  }
  // Variables are left at 0, so the routines called next see 0.
  host.variable_value = 0;
}

std::string Checker::VariableText(uint64_t address) const {
  const uint32_t at = static_cast<uint32_t>(address);
  // An address past 32 bits, or a record that is not readable, is named by its address alone.
  if (address > UINT32_MAX || !WhyNotData(at, sizeof(g::ModuleVariable), false).empty())
    return "the variable at " + Hex(address);
  return "variable " + std::to_string(Get<g::ModuleVariable>(at).id) + " (the ModuleVariable at " + Hex(address) + ")";
}

void Checker::NoteLookups(const std::string& who, const std::vector<ServiceCall32>& calls, const std::string& input) {
  // A LookupCall is stored even when the call looked nothing up, so such a call counts as missing
  // every variable.
  LookupCall call{input, {}};
  for (const ServiceCall32& c : calls) {
    if (c.slot != SLOT_LOOKUP_VARIABLE) continue;
    if (!initialised_.count(c.args[0]))
      Warning(who, "looked up " + VariableText(c.args[0]) +
                       ", which Install did not initialise: the simulator looks it up all the same, but a gauge "
                       "initialises in Install every variable its routines look up");
    call.variables.insert(c.args[0]);
  }
  lookups_[who].push_back(std::move(call));
}

// For each routine, the union of its looked-up variables is compared with every recorded call. For
// example, if Update read v at 1 but not at 50, the warning quotes both inputs; find(true) always
// finds a call, because v is in the union.
void Checker::CheckLookupsOnEveryCall() {
  for (const auto& entry : lookups_) {
    const auto& who = entry.first;
    const auto& calls = entry.second;  // a plain name: lambdas below may not capture a structured binding
    std::set<uint64_t> any;
    for (const LookupCall& c : calls) any.insert(c.variables.begin(), c.variables.end());
    for (uint64_t v : any) {
      auto find = [&](bool looked_up) {
        return std::find_if(calls.begin(), calls.end(),
                            [&](const LookupCall& c) { return (c.variables.count(v) > 0) == looked_up; });
      };
      const auto missed = find(false);
      if (missed != calls.end())
        Warning(who, "looked up " + VariableText(v) + " on some calls only (" + find(true)->input + ", but not " +
                         missed->input +
                         "): the host learns what a gauge reads from its first update, so look every variable up "
                         "on every call");
    }
  }
}

void Checker::CheckKill(LoadedModule& module, CheckHost& host) {
  auto routine = routines_.find("Kill");
  if (routine == routines_.end()) return;
  const size_t first = host.calls.size();
  if (!Invoke(module, "Kill", routine->second, {})) return;
  const std::vector<ServiceCall32> calls = CallsSince(host, first);
  // An empty list of calls fails both the first-call and the last-call checks.
  if (calls.empty() || calls.front().slot != SLOT_UNREGISTER_MOUSE_RECTS)
    Error("Kill", "did not call UnregisterMouseRects first");
  else if (mouse_list_ != 0 && (calls.front().args[0] != mouse_list_ || calls.front().args[1] != header_))
    Error("Kill", "unregistered another mouse list or gauge than Install registered");
  if (calls.empty() || calls.back().slot != SLOT_KILL_ELEMENTS || calls.back().args[0] != root_)
    Error("Kill", "did not call KillElements with the root element last");
}

// The mouse functions change the module's state, so they run on an instance of their own; the value routines
// are swept again afterwards, on the state the clicks left.
void Checker::CheckMouseFunctions() {
  if (mouse_functions_.empty() || routines_.find("Install") == routines_.end()) return;
  std::unique_ptr<LoadedModule> module;
  try {
    // A fresh instance keeps the clicks from changing the state that CheckRoutines left in the
    // first one.
    module = OpenEmulatedModule(path_);
  } catch (const ModuleError& e) {
    Error("", Strip(e));
    return;
  }
  CheckHost host(*module);
  // Faults here have already been reported by CheckRoutines on the first instance, so none are
  // reported again.
  if (!Prepare(*module, host, false)) return;
  // Indexing is sound here because the early return above made sure Install exists.
  if (!Invoke(*module, "Install", routines_["Install"], {module->ResourceHandle()})) return;
  for (const auto& [index, function] : mouse_functions_) {
    const std::string what = "the mouse function of mouse record " + std::to_string(index);
    // After each click its lookups are recorded and Update runs once on the new state. Clicking
    // stops at a fault, at a nonzero return, or after kClicksPerFunction clicks.
    for (int click = 1; click <= kClicksPerFunction; ++click) {
      const size_t first = host.calls.size();
      const std::optional<uint32_t> r = Invoke(*module, what, function, {kMouseLeftSingle, 0});
      if (!r) break;
      const std::string clicks = std::to_string(click) + (click == 1 ? " click" : " clicks");
      NoteLookups(what, CallsSince(host, first), "on click " + std::to_string(click));
      // Update runs before the return value is judged, so even a click that returns nonzero gets
      // its update.
      RunUpdates(*module, host, "after " + clicks + " on mouse record " + std::to_string(index));
      if (*r != 0) {
        Warning(what, "returned " + std::to_string(*r) + "; a mouse function returns 0");
        break;
      }
    }
  }
  CheckValueRoutines(*module, host);
  module->SetServiceHandler(nullptr);
}

// The host itself, once over: anything it refuses that the checks above did not name.
void Checker::CheckWithEngine() {
  // The full run is tried only when no errors were found, so it names only what the earlier checks
  // did not.
  if (HasErrors()) return;
  try {
    GaugeRun run(OpenEmulatedModule(path_), Variables());
    run.Update();
    run.Draw();
    run.Kill();
  } catch (const ModuleError& e) {
    Error("", "the host cannot draw it: " + Strip(e));
  }
}

// Each label keeps a count of its calls, its largest instruction count and the input that caused
// it; a call with no count leaves everything unchanged.
void Checker::Measure(const LoadedModule& module, const std::string& what, const std::string& input) {
  const std::optional<uint64_t> count = module.InstructionsOfLastCall();
  if (!count) return;
  auto cost = std::find_if(costs_.begin(), costs_.end(), [&](const RoutineCost& c) { return c.routine == what; });
  if (cost == costs_.end()) cost = costs_.insert(costs_.end(), RoutineCost{what, 0, 0});
  ++cost->calls;
  // The first call always sets the maximum, even at zero instructions, so that its input is
  // recorded.
  if (*count > cost->instructions || cost->calls == 1) {
    cost->instructions = *count;
    slowest_input_[what] = input;
  }
}

// Every routine that ran longer in one call than a gauge ever needs (kSlowRoutineInstructions says why so long).
void Checker::CheckCosts() {
  for (const RoutineCost& c : costs_) {
    if (c.instructions <= kSlowRoutineInstructions) continue;
    // operator[] gives an empty input for a label that never recorded one, and the text then
    // leaves out the parentheses.
    const std::string& input = slowest_input_[c.routine];
    Warning(c.routine, "ran " + std::to_string(c.instructions) + " instructions in one call" +
                           (input.empty() ? "" : " (" + input + ")") +
                           ", far more than a gauge needs: the simulator calls a panel's routines 18 times a second; "
                           "keep each call under " +
                           std::to_string(kSlowRoutineInstructions));
  }
}

}  // namespace gaugehost::checking
