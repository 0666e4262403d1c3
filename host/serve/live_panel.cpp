#include "host/serve/live_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "frame/flight_states.h"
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

// JSON has no NaN or infinities: those go as the words JavaScript's Number() reads back.
json JsonNumber(double v) { return std::isfinite(v) ? json(v) : json(FormatNumber(v)); }

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return out;
}

// Which half of its parent an area is ("left half"), or "".
std::string AreaPart(const std::vector<MouseArea>& areas, size_t i) {
  const Rect& b = areas[i].box;
  for (size_t p = i; p-- > 0;) {
    if (areas[p].record.kind != MOUSE_PARENT || areas[p].depth != areas[i].depth - 1) continue;
    const Rect& q = areas[p].box;
    if (b.height() == q.height() && b.width() * 2 <= q.width() + 1)
      return b.x0 + b.x1 < q.x0 + q.x1 ? "left half" : "right half";
    if (b.width() == q.width() && b.height() * 2 <= q.height() + 1)
      return b.y0 + b.y1 < q.y0 + q.y1 ? "upper half" : "lower half";
    return "";
  }
  return "";
}

// What a click on an area does in words, and which way it moves: +1 raising (or up), -1 lowering, 0 neither.
std::pair<std::string, int> AreaWords(const MouseRectRecord& m, const AreaMotion* motion) {
  if (const HostEvent* e = m.event_id ? FindHostEvent(m.event_id) : nullptr)
    return {EventWords(*e), e->step > 0 ? 1 : -1};
  if (motion && !motion->words.empty()) return {motion->words, motion->direction};
  return {AreaDoes(m), 0};
}

// Each failure key in words: what the gauges listing it do while it is in force.
std::map<int32_t, std::string> FailureWords(const Session& session) {
  std::map<int32_t, std::map<std::string, int32_t>> keys;  // key -> gauge -> the strongest action of its elements
  for (size_t w = 0; w < session.window_count(); ++w)
    for (const PanelWindowView::Placed& p : session.window(w).gauges())
      if (p.gauge)
        for (const ElementState& e : p.gauge->elements())
          for (const Failure& f : e.failures) {
            auto [at, added] = keys[f.key].emplace(p.entry.label, f.action);
            if (!added) at->second = std::max(at->second, f.action);
          }
  std::map<int32_t, std::string> words;
  for (const auto& [key, gauges] : keys) {
    std::map<int32_t, std::vector<std::string>> by_action;
    for (const auto& [gauge, action] : gauges) by_action[action].push_back(gauge);
    std::string said;
    for (auto it = by_action.rbegin(); it != by_action.rend(); ++it) {
      const std::vector<std::string>& names = it->second;
      const bool one = names.size() == 1;
      std::string what = it->first == FAILURE_FREEZE ? (one ? " holds its last value" : " hold their last value")
                         : it->first == FAILURE_READS_ZERO
                             ? (one ? " reads 0 for every variable" : " read 0 for every variable")
                             : (one ? " lists it, with no effect" : " list it, with no effect");
      said += (said.empty() ? "" : "; ") + Listed(names) + what;
    }
    words[key] = said;
  }
  return words;
}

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

void LivePanel::PanelFolderChanged(const std::string& file) {
  if (fs::path(file).extension() != ".txt") return;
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
    sliders_.emplace_back(session_->window(w).gauges().size());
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
  std::string panel = session_ ? PanelJson() : JsonText({{"panel", options_.panel}, {"error", load_error_}});
  std::string values = session_ ? ValuesJson() : "{}";
  const bool at_rest = !session_ || (!dirty_ && !moving_ && !session_->playing());
  {
    std::lock_guard lock(snapshot_mutex_);
    panel_json_ = std::move(panel);
    values_json_ = std::move(values);
    at_rest_ = at_rest;
  }
  snapshot_taken_.notify_all();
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
  // The picture first; the sliders' ranges (a spare module driven) after it.
  ProbeShown();
  if (std::exchange(panel_changed_, false)) hub_.PublishPanel(PanelJson());
  hub_.PublishValues(ValuesJson());
}

std::string LivePanel::ReloadGauge(size_t window, size_t index) {
  const std::string line = session_->Reload(window, index);
  sliders_[window][index] = Sliders();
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

void LivePanel::ProbeShown() {
  for (size_t w : session_->shown_windows()) {
    const PanelWindowView& view = session_->window(w);
    for (size_t i = 0; i < view.gauges().size(); ++i) {
      const PanelWindowView::Placed& p = view.gauges()[i];
      Sliders& sliders = sliders_[w][i];
      if (!p.gauge || p.gauge->variables_read() == sliders.probed) continue;
      sliders.probed = p.gauge->variables_read();
      SetActivity("finding the slider ranges of " + p.entry.module);
      ProbedRanges probed = ProbeRanges(p.module_path, sliders.probed, view.space(),
                                        {options_.budgets.probe, options_.budgets.probe_call});
      if (sliders.clicks.empty()) {
        sliders.clicks = ProbeClicks(p.module_path, view.space());
        session_->SetClickMotions(w, i, sliders.clicks);
      }
      SetActivity("");
      sliders.ranges = std::move(probed.ranges);
      if (!probed.failure.empty()) {
        report_(p.entry.module + ": " + probed.failure);
        session_->Log(p.entry.module + ": " + probed.failure);
      }
      panel_changed_ = true;
    }
  }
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

std::string LivePanel::PanelJson() const {
  const Session& session = *session_;
  const std::vector<Placed> layout = Layout();
  json windows = json::array();
  int64_t width = 0, height = 1;
  for (size_t w = 0; w < session.window_count(); ++w) {
    const PanelWindowView& v = session.window(w);
    auto at = std::find_if(layout.begin(), layout.end(), [&](const Placed& p) { return p.window == w; });
    windows.push_back({{"section", v.window().section},
                       {"title", v.window().title},
                       {"x", at == layout.end() ? json(nullptr) : json(at->x)},
                       {"y", at == layout.end() ? json(nullptr) : json(0)},
                       {"width", v.window().width},
                       {"height", v.height()}});
    if (at != layout.end()) {
      width = at->x + v.window().width;
      height = std::max<int64_t>(height, v.height());
    }
  }
  std::map<int32_t, std::vector<std::string>> readers;  // variable -> the gauges shown that read it
  for (const Placed& at : layout)
    for (const PanelWindowView::Placed& p : session.window(at.window).gauges())
      if (p.gauge)
        for (int32_t id : p.gauge->variables_read()) readers[id].push_back(p.entry.label);
  json gauges = json::array();
  for (const Placed& at : layout) {
    const PanelWindowView& view = session.window(at.window);
    for (size_t i = 0; i < view.gauges().size(); ++i) {
      const PanelWindowView::Placed& p = view.gauges()[i];
      const double gx = double(at.x) + p.origin.x;
      json g = {{"module", p.entry.module},
                {"name", p.entry.label},
                {"window", view.window().section},
                {"x", gx},
                {"y", p.origin.y},
                {"width", p.width},
                {"height", p.height},
                {"error", p.error}};
      json areas = json::array(), variables = json::array();
      if (p.gauge) {
        const Sliders& sliders = sliders_[at.window][i];
        const std::vector<MouseArea>& all = p.gauge->mouse_areas();
        for (size_t k = 0; k < all.size(); ++k) {
          const MouseArea& a = all[k];
          if (a.record.kind != MOUSE_CHILD || !(a.record.mouse_flags & kMouseLeftSingle)) continue;
          const double x0 = gx + a.box.x0 * p.scale_x, y0 = p.origin.y + a.box.y0 * p.scale_y;
          auto [says, direction] = AreaWords(a.record, k < sliders.clicks.size() ? &sliders.clicks[k] : nullptr);
          areas.push_back({{"x", x0},
                           {"y", y0},
                           {"width", a.box.width() * p.scale_x},
                           {"height", a.box.height() * p.scale_y},
                           {"does", AreaDoes(a.record)},
                           {"part", AreaPart(all, k)},
                           {"says", says},
                           {"direction", direction}});
        }
        for (int32_t id : p.gauge->variables_read()) {
          auto r = sliders.ranges.find(id);
          VariableRange range = r == sliders.ranges.end() ? VariableRange() : r->second;
          const VariableWords* named = FindVariableWords(id);
          variables.push_back({{"id", id},
                               {"min", range.min},
                               {"max", range.max},
                               {"found", range.found},
                               {"name", named ? named->meaning : "variable " + std::to_string(id)},
                               {"unit", named ? named->unit : ""},
                               {"read_by", readers[id]}});
        }
      }
      g["areas"] = areas;
      g["variables"] = variables;
      gauges.push_back(g);
    }
  }
  json failures = json::array();
  std::map<int32_t, std::string> words = FailureWords(session);
  for (auto& [key, what] : session.FailureEffects())
    failures.push_back({{"key", key}, {"effects", what}, {"does", words[key]}});
  // The catalogue's flight states, the first (on the ground) the one a page opens in.
  json states = json::array();
  for (int k = 0; k < kSampleFlightStateCount; ++k) {
    json values = json::object();
    for (const SampleFlightValues& v : kSampleFlightValues) values[std::to_string(v.id)] = v.value[k];
    states.push_back({{"key", kSampleFlightStates[k].key},
                      {"title", kSampleFlightStates[k].title},
                      {"what", kSampleFlightStates[k].what},
                      {"variables", values}});
  }
  return JsonText({{"panel", options_.panel},
                   {"gauge_dir", options_.gauges},
                   {"windows", windows},
                   {"window", ShownName()},
                   {"width", width},
                   {"height", height},
                   {"scale", Zoom()},
                   {"gauges", gauges},
                   {"failures", failures},
                   {"states", states},
                   {"start_state", options_.state},
                   {"scenarios", scenario_files_}});
}

std::string LivePanel::ValuesJson() const {
  const Session& session = *session_;
  json values = json::object();
  for (size_t w : session.shown_windows())
    for (const PanelWindowView::Placed& p : session.window(w).gauges())
      if (p.gauge)
        for (int32_t id : p.gauge->variables_read())
          values[std::to_string(id)] = JsonNumber(session.variables().Get(id));
  for (const auto& [id, value] : session.variables().all()) values[std::to_string(id)] = JsonNumber(value);
  json scenario = nullptr;
  if (session.scenario())
    scenario = {{"name", session.scenario_name()},
                {"duration", session.scenario()->duration},
                {"time", session.time()},
                {"playing", session.playing()}};
  return JsonText({{"variables", values},
                   {"failures", session.failures()},
                   {"light", session.light() == Lighting::kNight ? "night" : "day"},
                   {"window", ShownName()},
                   {"scenario", scenario},
                   {"state", state_.empty() ? json(nullptr) : json{{"key", state_}, {"changed", state_changed_}}},
                   {"log", session.log()},
                   {"notice", notice_},
                   {"at_rest", !dirty_ && !moving_ && !session.playing()}});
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
    std::string line = "flight state: " + key;
    for (const SampleFlightState& s : kSampleFlightStates)
      if (key == s.key) line = std::string("flight state ") + s.title + ": " + s.what;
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
  snapshot_taken_.wait_for(lock, options_.budgets.request, [&] { return !panel_json_.empty(); });
  const std::string busy = BusyLocked();
  if (panel_json_.empty()) {
    return JsonText({{"panel", options_.panel},
                     {"gauges", json::array()},
                     {"values", json::object()},
                     {"at_rest", false},
                     {"busy", busy.empty() ? "the panel thread has not drawn its first frame yet" : busy}});
  }
  json state = json::parse(panel_json_);
  state["values"] = json::parse(values_json_);
  // Whether every frame asked for has been drawn and sent, and nothing moves (each values event says it too); a
  // panel inside a module's routine is not at rest.
  state["at_rest"] = at_rest_ && busy.empty();
  state["busy"] = busy.empty() ? json(nullptr) : json(busy);
  return JsonText(state);
}

}  // namespace gaugehost
