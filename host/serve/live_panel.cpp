#include "host/serve/live_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "frame/gauge_records.h"
#include "host/load/names.h"
#include "host/serve/json_text.h"

namespace gaugehost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr auto kFrame = std::chrono::microseconds(1000000 / kPanelRate);
constexpr size_t kMaxVariables = 10000;  // distinct variables a page may set
constexpr int kWindowGap = 24;           // panel units between windows shown side by side
constexpr double kMinScale = 1.0 / 16, kMaxScale = 16;
// The pictures a page is sent: a large screen's worth. Drawing and encoding more would hold the panel thread for
// seconds, and no page shows more.
constexpr int64_t kMaxLivePixels = int64_t{8} << 20;
// The panel's folder listed again at most this often while its files change.
constexpr auto kListEvery = std::chrono::seconds(1);
// Work that holds the panel thread this long, naming nothing, is said to be holding it.
constexpr auto kNotAnswering = std::chrono::seconds(1);

}  // namespace

LivePanel::LivePanel(LiveOptions options, Hub& hub, std::function<void(const std::string&)> report)
    : options_(std::move(options)), hub_(hub) {
  // What a stop cuts short (every call then fails) is not news.
  report_ = [this, report = std::move(report)](const std::string& line) {
    if (!stop_calls_) report(line);
  };
  ReadPanelFile(options_.panel);  // read again by the panel thread: here only to refuse it before serving
  if (!fs::is_directory(options_.gauges)) throw InputError(options_.gauges + ": no such gauge folder");
  if (!options_.scenario.empty()) scenario_ = ReadScenario(options_.scenario);
}

LivePanel::~LivePanel() { Stop(); }

void LivePanel::Start() {
  SetActivity("loading the panel's gauges");
  owner_.Start([this] { Run(); });
}

void LivePanel::Stop() {
  owner_.Stop([this] { stop_calls_ = true; });
}

void LivePanel::Run() {
  const LiveBudgets& b = options_.budgets;
  CallTimeLimits limits;
  limits.per_call = b.call;
  limits.per_gauge_frame = b.gauge_frame;
  limits.instructions = b.instructions;
  limits.stop = &stop_calls_;
  limits.busy = [this](const std::string& call) {
    std::lock_guard lock(snapshot_mutex_);
    in_call_ = call;
  };
  const CallTimeScope bounds(std::move(limits));
  // The first frame is drawn before any request is taken, so that the first state a page asks for already has
  // every slider's range.
  owner_.Turn("loading the panel", [this] {
    ListScenarios();
    Load();
    if (session_) Tick();
  });
  SetActivity("");
  owner_.Turn("taking the panel's state", [this] { Snapshot(); });
  last_tick_ = Clock::now();
  Loop();
}

void LivePanel::ListScenarios() {
  scenarios_stale_ = false;
  scenarios_listed_ = Clock::now();
  std::vector<std::string> files;
  if (!options_.scenario.empty()) files.push_back(fs::path(options_.scenario).filename().string());
  for (std::string& name : ScenarioFilesBeside(options_.panel))
    if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(std::move(name));
  if (files == scenario_files_) return;
  scenario_files_ = std::move(files);
  panel_changed_ = dirty_ = true;
}

// Any file may be a scenario: they are told apart by their content, so any change lists the folder again.
void LivePanel::PanelFolderChanged(const std::string&) {
  // One request however many files change before the panel thread comes to it.
  if (folder_changed_.exchange(true)) return;
  owner_.Queue([this](bool run) {
    folder_changed_ = false;
    if (run) scenarios_stale_ = true;
  });
}

void LivePanel::Load() {
  Session::Options o;
  o.gauge_dir = options_.gauges;
  o.lookup = options_.lookup;
  o.faults = ModuleFaults::kSetAside;
  // The scenario's values at 0 s, or the start state's, are there before the gauges' first routines run: every
  // page opened later shows the server as it is, and none resets what another has set.
  if (scenario_) {
    ApplyScenario(*scenario_, 0, o.variables);
  } else if (ApplyFlightState(options_.state, o.variables)) {
    state_ = options_.state;
  }
  try {
    session_ = std::make_unique<Session>(ReadPanelFile(options_.panel), std::move(o));
  } catch (const std::exception& e) {
    load_error_ = std::string("the panel could not be loaded: ") + e.what();
    report_(load_error_);
    return;
  }
  if (scenario_)
    session_->LoadScenario(*std::exchange(scenario_, std::nullopt), fs::path(options_.scenario).filename().string());
  session_->ShowAllWindows();
  for (size_t w = 0; w < session_->window_count(); ++w) {
    painters_.push_back(std::make_unique<WindowPainter>(session_->window(w)));
  }
  ReportErrors();
}

void LivePanel::SetActivity(const std::string& activity) {
  std::lock_guard lock(snapshot_mutex_);
  activity_ = activity;
}

std::string LivePanel::Busy() const {
  std::lock_guard lock(snapshot_mutex_);
  return BusyLocked();
}

std::string LivePanel::BusyLocked() const {
  if (!in_call_.empty()) return "in " + in_call_;
  if (!activity_.empty()) return activity_;
  // Work that names nothing (a native module's routine has no bound to say it): said once it holds the thread.
  const std::optional<OwnerThread::Doing> doing = owner_.Held();
  if (!doing || doing->held < kNotAnswering) return "";
  return doing->what + (" for " + FormatNumber(std::chrono::duration<double>(doing->held).count(), 2) +
                        " s: the panel thread is not answering");
}

void LivePanel::Snapshot() {
  // The panel's structure is built again only when it has changed; its values once for each frame or request.
  const bool at_rest = !session_ || (!dirty_ && !moving_ && !session_->playing());
  json panel, values = json::object();
  const bool structure = !session_ || std::exchange(panel_changed_, false) || panel_json_.is_null();
  if (session_) {
    const PanelShown shown = Shown();
    if (structure)
      panel = PanelJson(*session_, {options_.panel, options_.gauges, options_.state, scenario_files_}, shown);
    values = ValuesJson(*session_, shown, {state_, state_changed_, notice_, at_rest});
  } else {
    panel = {{"panel", options_.panel}, {"error", load_error_}};
  }
  {
    std::lock_guard lock(snapshot_mutex_);
    if (structure) panel_json_ = panel;
    values_json_ = values;
    at_rest_ = at_rest;
  }
  snapshot_taken_.notify_all();
  if (!session_) return;
  if (structure) hub_.PublishPanel(JsonText(panel));
  hub_.PublishValues(JsonText(values));
}

template <class F>
std::string LivePanel::Post(F request) {
  try {
    return owner_.Call(
        [this, request] {
          if (!session_) throw RequestError(load_error_);
          std::string line = request();
          Snapshot();  // so that a read after this reply sees what it did
          return line;
        },
        options_.budgets.request);
  } catch (const OwnerThread::Refused& refused) {
    if (refused.stopping) throw RequestError("the server is stopping");
    const std::string busy = Busy();
    throw PanelBusy("the panel is busy" + (busy.empty() ? std::string() : " " + busy) + "; try again");
  }
}

void LivePanel::Loop() {
  // Asleep until a request comes, the next frame is due while something moves, or the panel's folder may be
  // listed again: nothing is computed while nothing changes.
  auto due = [this] {
    std::optional<Clock::time_point> until;
    if (session_ && (dirty_ || moving_ || session_->playing())) until = last_tick_ + kFrame;
    if (scenarios_stale_) until = std::min(until.value_or(Clock::time_point::max()), scenarios_listed_ + kListEvery);
    return until;
  };
  owner_.Serve(due, [this](Clock::time_point now) {
    if (scenarios_stale_ && now >= scenarios_listed_ + kListEvery) {
      owner_.Turn("listing the panel's folder", [this] {
        ListScenarios();
        if (!dirty_) Snapshot();  // else the frame below takes it
      });
    }
    if (session_ && (dirty_ || moving_ || session_->playing()) && now >= last_tick_ + kFrame) {
      // A steady rate while frames follow each other; after a pause the next frame comes at once.
      last_tick_ = now - last_tick_ > 2 * kFrame ? now : last_tick_ + kFrame;
      // Module faults are set aside gauge by gauge; anything else is said, and the panel keeps going.
      owner_.Turn("updating the gauges and drawing a frame", [this] { Tick(); });
      owner_.Turn("taking the panel's state", [this] { Snapshot(); });
    }
  });
}

void LivePanel::Tick() {
  Session::Frame frame = session_->Step();
  moving_ = frame.moved;
  dirty_ = false;
  // Each window painter redraws what changed since the last tick and says where: only that is sent. The shown
  // windows stand side by side in one picture, drawn at the size the page shows them.
  const double zoom = Zoom();
  bool whole = options_.whole_frames;
  std::vector<Composition::Part> parts;
  for (const Placed& at : Layout()) {
    std::unique_ptr<WindowPainter>& painter = painters_[at.window];
    if (painter->zoom() != zoom) {
      painter = std::make_unique<WindowPainter>(session_->window(at.window), zoom);
      whole = true;
    }
    painter->SetLighting(session_->light());
    const std::vector<Rect>& changed = painter->Paint();
    parts.push_back({&painter->picture(), std::llround(at.x * zoom), &changed});
  }
  ReportErrors();
  if (std::optional<Composition::Frame> f = composition_.Compose(parts, whole))
    hub_.PublishFrame(std::move(f->picture), f->changed, f->whole);
  // The picture first; the facts (a spare module driven) after it.
  StudyShown();
}

std::string LivePanel::ReloadGauge(size_t window, size_t index) {
  const std::string line = session_->Reload(window, index);
  if (session_->window(window).gauges()[index].gauge) report_(line);
  ReportErrors();
  panel_changed_ = dirty_ = true;
  // Its size may have changed.
  painters_[window] = std::make_unique<WindowPainter>(session_->window(window), painters_[window]->zoom());
  composition_.Invalidate();
  return line;
}

void LivePanel::ReportErrors() {
  const Session::ErrorNews news = session_->NewErrors();
  panel_changed_ |= news.changed;
  for (const std::string& line : news.lines) report_(line);
}

void LivePanel::StudyShown() {
  const size_t said = session_->log().size();
  if (session_->StudyShown({options_.budgets.probe, options_.budgets.probe_call},
                           [this](const std::string& module) { SetActivity("studying " + module); }))
    panel_changed_ = true;
  SetActivity("");
  // What a study could not finish goes to the terminal as well as the log.
  const std::deque<std::string>& log = session_->log();
  for (size_t k = std::min(said, log.size()); k < log.size(); ++k) report_(log[k]);
}

std::vector<LivePanel::Placed> LivePanel::Layout() const {
  std::vector<Placed> placed;
  int64_t x = 0;
  for (size_t w : session_->shown_windows()) {
    placed.push_back({w, static_cast<int>(std::min<int64_t>(x, INT32_MAX))});
    x += session_->window(w).window().width + kWindowGap;
  }
  return placed;
}

std::string LivePanel::ShownName() const {
  return session_->all_shown() ? "" : session_->window(session_->shown()).window().section;
}

double LivePanel::Zoom() const {
  int64_t width = 0, height = 1;
  for (const Placed& at : Layout()) {
    const PanelWindowView& v = session_->window(at.window);
    width = at.x + v.window().width;
    height = std::max<int64_t>(height, v.height());
  }
  // However large the page shows it, the picture stays within what a picture may be.
  width = std::max<int64_t>(width, 1);
  const double fit = std::min({double(kMaxPictureSide) / width, double(kMaxPictureSide) / height,
                               std::sqrt(double(kMaxLivePixels) / (double(width) * height))});
  return std::min(std::clamp(scale_, kMinScale, kMaxScale), fit);
}

PanelShown LivePanel::Shown() const {
  PanelShown shown{{}, ShownName(), Zoom()};
  for (const Placed& at : Layout()) shown.layout.push_back({at.window, at.x});
  return shown;
}

std::string LivePanel::Set(int32_t id, double value) {
  return Post([=, this] {
    const Variables& variables = session_->variables();
    if (variables.all().size() >= kMaxVariables && !variables.all().count(id))
      throw RequestError("too many different variables set (" + std::to_string(kMaxVariables) + ")");
    session_->variables().Set(id, value);
    dirty_ = state_changed_ = true;
    return std::string();
  });
}

std::string LivePanel::FlightState(const std::string& key) {
  return Post([=, this] {
    if (!ApplyFlightState(key, session_->variables())) throw RequestError("no flight state '" + key + "'");
    state_ = key;
    state_changed_ = false;
    dirty_ = true;
    const gaugehost::FlightState* s = FindFlightState(key);
    const std::string line = std::string("flight state ") + s->title + ": " + s->what;
    session_->Log(line);
    return line;
  });
}

std::string LivePanel::Click(int x, int y) {
  return Post([=, this] {
    const std::vector<Placed> layout = Layout();
    auto at = std::find_if(layout.begin(), layout.end(), [&](const Placed& p) {
      const PanelWindowView& v = session_->window(p.window);
      return x >= p.x && x - p.x < v.window().width && y >= 0 && y < v.height();
    });
    if (at == layout.end()) {
      const PanelWindowView& v = session_->window(layout.front().window);
      throw RequestError("click (" + std::to_string(x) + "," + std::to_string(y) + ") is outside " +
                         (layout.size() == 1 ? "the window (" + std::to_string(v.window().width) + " x " +
                                                   std::to_string(v.height()) + ")"
                                             : std::string("every window shown")));
    }
    const std::string line = session_->Click(at->window, x - at->x, y);
    state_changed_ = true;
    dirty_ = true;
    ReportErrors();
    return line;
  });
}

std::string LivePanel::Fail(int32_t key, bool on) {
  return Post([=, this] {
    if (!session_->ListsFailure(key) && !session_->failures().count(key))
      throw RequestError("no gauge of the panel lists failure key " + std::to_string(key));
    dirty_ = state_changed_ = true;
    return session_->Fail(key, on);
  });
}

std::string LivePanel::Light(Lighting lighting) {
  return Post([=, this] {
    session_->SetLight(lighting);
    dirty_ = true;
    return std::string();
  });
}

std::string LivePanel::ShowWindow(const std::string& section) {
  return Post([=, this] {
    const std::string was = ShownName();
    if (section.empty())
      session_->ShowAllWindows();
    else if (!session_->ShowWindow(section))
      throw RequestError("the panel has no window '" + section + "'");
    if (ShownName() != was) {
      composition_.Invalidate();
      panel_changed_ = dirty_ = true;
    }
    return std::string();
  });
}

void LivePanel::Notice(std::string text) {
  owner_.Queue([this, text = std::move(text)](bool run) {
    if (!run || notice_ == text) return;
    notice_ = text;
    dirty_ = true;
    Snapshot();
  });
}

std::string LivePanel::View(double scale) {
  if (!(scale > 0) || !std::isfinite(scale))
    throw RequestError("scale " + FormatNumber(scale) + " is not a size: give pixels per panel unit, such as 1.5");
  // Not waited for: pages that show the panel at different sizes each ask for theirs, and each asking is worth only
  // the last one's picture. One turn of the panel thread takes the latest scale asked, however many came.
  asked_scale_ = scale;
  if (!scale_queued_.exchange(true))
    owner_.Queue([this](bool run) {
      scale_queued_ = false;  // before the scale is read: one asked after this is queued anew
      const double scale = asked_scale_;
      if (!run || !session_) return;
      const double was = Zoom();
      scale_ = scale;
      if (Zoom() == was) return;
      panel_changed_ = dirty_ = true;
      Snapshot();
    });
  return std::string();
}

std::string LivePanel::LoadScenario(const std::string& name) {
  return Post([=, this] {
    std::string path;
    if (!options_.scenario.empty() && name == fs::path(options_.scenario).filename().string()) {
      path = options_.scenario;
    } else {
      // Only a file the panel folder lists: no path, whatever the name says, reaches anywhere else.
      std::vector<std::string> files = ScenarioFilesBeside(options_.panel);
      if (std::find(files.begin(), files.end(), name) == files.end())
        throw RequestError("'" + name + "' is not a scenario file of the panel's folder");
      path = (fs::absolute(options_.panel).parent_path() / name).string();
    }
    try {
      session_->LoadScenario(ReadScenario(path), name);
    } catch (const InputError& e) {
      throw RequestError(e.what());
    }
    dirty_ = state_changed_ = true;
    std::string line = "scenario " + name + ": " + FormatNumber(session_->scenario()->duration) + " s";
    session_->Log(line);
    return line;
  });
}

std::string LivePanel::Play(bool playing) {
  return Post([=, this] {
    if (!session_->Play(playing)) throw RequestError("no scenario is loaded");
    dirty_ = state_changed_ = true;
    return std::string();
  });
}

std::string LivePanel::Seek(double time) {
  return Post([=, this] {
    if (!session_->scenario()) throw RequestError("no scenario is loaded");
    if (!session_->Seek(time))
      throw RequestError("time " + FormatNumber(time) + " is not within the scenario (0 to " +
                         FormatNumber(session_->scenario()->duration) + " s)");
    dirty_ = state_changed_ = true;
    return std::string();
  });
}

std::string LivePanel::Reload(const std::string& module) {
  return Post([=, this] {
    std::string lines;
    for (size_t w = 0; w < session_->window_count(); ++w)
      for (size_t i = 0; i < session_->window(w).gauges().size(); ++i)
        if (module.empty() || session_->window(w).gauges()[i].entry.module == module)
          lines += (lines.empty() ? "" : "\n") + ReloadGauge(w, i);
    if (lines.empty()) throw RequestError("no gauge of the panel uses a module '" + module + "'");
    return lines;
  });
}

void LivePanel::FileChanged(const std::string& file) {
  const fs::path name(file);
  if (name.extension() != ".gau" && name.extension() != ".so") return;
  const std::string module = name.stem().string();
  // Not waited for: the watch goes on watching while the panel thread is busy.
  owner_.Queue([=, this](bool run) {
    if (!run || !session_) return;  // stopping, or nothing loaded to reload
    for (size_t w = 0; w < session_->window_count(); ++w)
      for (size_t i = 0; i < session_->window(w).gauges().size(); ++i)
        if (session_->window(w).gauges()[i].entry.module == module) ReloadGauge(w, i);
    Snapshot();
  });
}

std::string LivePanel::State() {
  std::unique_lock lock(snapshot_mutex_);
  // Only the first frame is waited for, and not for long: a slow module must not hold a page's first look.
  snapshot_taken_.wait_for(lock, options_.budgets.request, [&] { return !panel_json_.is_null(); });
  const std::string busy = BusyLocked();
  if (panel_json_.is_null()) {
    return JsonText({{"panel", options_.panel},
                     {"gauges", json::array()},
                     {"values", json::object()},
                     {"at_rest", false},
                     {"busy", busy.empty() ? "the panel thread has not drawn its first frame yet" : busy}});
  }
  json state = panel_json_;
  state["values"] = values_json_;
  // Whether every frame asked for has been drawn and sent, and nothing moves (each values event says it too); a
  // panel inside a module's routine is not at rest.
  state["at_rest"] = at_rest_ && busy.empty();
  state["busy"] = busy.empty() ? json(nullptr) : json(busy);
  return JsonText(state);
}

}  // namespace gaugehost
