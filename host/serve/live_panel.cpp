#include "host/serve/live_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>

#include "frame/gauge_records.h"

namespace gaugehost {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kPanelRate = 18;  // the simulator's updates per second
constexpr auto kFrame = std::chrono::microseconds(1000000 / kPanelRate);
constexpr size_t kLogLines = 40;
constexpr size_t kMaxVariables = 10000;    // distinct variables a page may set
constexpr size_t kMaxClicksKept = 10000;   // clicks per gauge replayed after a rebuild
constexpr size_t kMaxScenarioFiles = 200;  // listed from the panel folder

std::string Number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// JSON has no NaN or infinities: those go as the words JavaScript's Number() reads back.
json JsonNumber(double v) { return std::isfinite(v) ? json(v) : json(Number(v)); }

const char* KindName(int32_t kind) {
  return kind == ELEMENT_STATIC_IMAGE ? "static image" : kind == ELEMENT_NEEDLE ? "needle" : "sprite";
}

// What a click on the area does, for the pointer's hint.
std::string AreaDoes(const MouseRectRecord& m) {
  std::string does = m.mouse_function ? "calls the module's mouse function" : "";
  if (m.event_id) {
    const HostEvent* e = FindHostEvent(m.event_id);
    does += (does.empty() ? "" : "; ") +
            (e ? std::string(e->meaning) : "raises event " + std::to_string(m.event_id) + ", ignored by this host");
  }
  return does.empty() ? "does nothing" : does;
}

// The elements' state that an update can change: when it stays the same, nothing moves.
std::vector<double> Snapshot(const PanelWindowView& view) {
  std::vector<double> s;
  for (const PanelWindowView::Placed& p : view.gauges()) {
    s.push_back(p.gauge ? 1 : 0);
    if (!p.gauge) continue;
    for (const ElementState& e : p.gauge->elements())
      s.insert(s.end(), {e.placed ? 1.0 : 0.0, e.angle, e.dx, e.dy, e.turn, p.gauge->Hidden(e) ? 1.0 : 0.0});
  }
  return s;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

LivePanel::LivePanel(LiveOptions options, Hub& hub, std::function<void(const std::string&)> report)
    : options_(std::move(options)), hub_(hub), report_(std::move(report)) {
  file_ = ReadPanelFile(options_.panel);
  if (!fs::is_directory(options_.gauges)) throw InputError(options_.gauges + ": no such gauge folder");
  if (!options_.scenario.empty()) {
    scenario_ = ReadScenario(options_.scenario);
    scenario_name_ = fs::path(options_.scenario).filename().string();
    scenario_->Apply(0, variables_);
  }
  for (const PanelWindow& w : file_.windows) {
    views_.push_back(std::make_unique<PanelWindowView>(file_, w, options_.gauges, &variables_, options_.lookup,
                                                       ModuleFaults::kSetAside));
    painters_.push_back(std::make_unique<WindowPainter>(*views_.back()));
    notes_.emplace_back(w.gauges.size());
  }
  ReportErrors();
}

LivePanel::~LivePanel() { Stop(); }

void LivePanel::Start() {
  // The first frame is drawn before any request is taken, so that the first state a page asks for already has
  // every slider's range.
  try {
    Tick();
  } catch (const std::exception& e) {
    report_(std::string("a frame failed: ") + e.what());
  }
  last_tick_ = Clock::now();
  thread_ = std::thread([this] { Loop(); });
}

void LivePanel::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Requests that came too late are answered, never left waiting.
  std::lock_guard lock(mutex_);
  for (auto& r : requests_) r(false);
  requests_.clear();
}

template <class F>
std::string LivePanel::Post(F request) {
  auto promise = std::make_shared<std::promise<std::string>>();
  std::future<std::string> done = promise->get_future();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) throw RequestError("the server is stopping");
    requests_.push_back([promise, request](bool run) {
      try {
        if (!run) throw RequestError("the server is stopping");
        promise->set_value(request());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
  }
  wake_.notify_all();
  return done.get();
}

void LivePanel::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Asleep until a request comes, or until the next frame is due while something moves: nothing is computed
    // while nothing changes.
    if (requests_.empty()) {
      if (dirty_ || moving_ || playing_)
        wake_.wait_until(lock, last_tick_ + kFrame, [&] { return stopping_ || !requests_.empty(); });
      else
        wake_.wait(lock, [&] { return stopping_ || !requests_.empty(); });
    }
    if (stopping_) return;
    while (!requests_.empty()) {
      std::function<void(bool)> r = std::move(requests_.front());
      requests_.pop_front();
      lock.unlock();
      r(true);
      lock.lock();
    }
    const Clock::time_point now = Clock::now();
    if ((dirty_ || moving_ || playing_) && now >= last_tick_ + kFrame) {
      // A steady rate while frames follow each other; after a pause the next frame comes at once.
      last_tick_ = now - last_tick_ > 2 * kFrame ? now : last_tick_ + kFrame;
      lock.unlock();
      try {
        Tick();
      } catch (const std::exception& e) {
        // Module faults are set aside gauge by gauge; anything else is reported, and the panel keeps going.
        report_(std::string("a frame failed: ") + e.what());
      }
      lock.lock();
    }
  }
}

void LivePanel::Tick() {
  PanelWindowView& view = shown();
  if (playing_) AdvanceScenario();
  const std::vector<double> before = Snapshot(view);
  view.Update();
  moving_ = !SameBits(before, Snapshot(view));
  dirty_ = false;
  // The window painter redraws what changed since the last tick and says where: only that is sent.
  WindowPainter& painter = *painters_[shown_];
  painter.SetLighting(light_);
  std::vector<Box> changed;
  for (const Rect& r : painter.Paint()) changed.push_back({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
  ReportErrors();
  const Picture& drawn = painter.picture();
  const bool whole = !last_picture_ || options_.whole_frames || last_picture_->width != drawn.width ||
                     last_picture_->height != drawn.height;
  if (whole || !changed.empty()) {
    auto picture = std::make_shared<const Picture>(drawn);
    hub_.PublishFrame(picture, whole ? std::vector<Box>{} : changed, whole);
    last_picture_ = picture;
  }
  // The picture first; the sliders' ranges (a spare module driven) after it.
  ProbeShown();
  if (std::exchange(panel_changed_, false)) hub_.PublishPanel(PanelJson());
  hub_.PublishValues(ValuesJson());
}

void LivePanel::AdvanceScenario() {
  time_ = std::min(scenario_->duration, time_ + 1.0 / kPanelRate);
  scenario_->Apply(time_, variables_);
  for (; next_click_ < scenario_->clicks.size() && scenario_->clicks[next_click_].time <= time_; ++next_click_) {
    const ScenarioClick& c = scenario_->clicks[next_click_];
    size_t window = shown_;
    if (!c.window.empty()) {
      // Matched as the panel file's sections are, case aside.
      const PanelWindow* found = FindWindow(file_, c.window);
      if (!found) {
        Log(scenario_name_ + ": a click on " + c.window + ", which the panel has not");
        continue;
      }
      window = static_cast<size_t>(found - file_.windows.data());
    }
    ClickAt(window, c.at.x, c.at.y);
  }
  if (time_ >= scenario_->duration) playing_ = false;
}

std::string LivePanel::ClickAt(size_t window, int x, int y) {
  PanelWindowView& view = *views_[window];
  std::string line = "click (" + std::to_string(x) + "," + std::to_string(y) + "): ";
  std::optional<PanelWindowView::Hit> hit = view.GaugeAt(x, y);
  if (!hit) {
    Log(line + "no gauge there");
    return line + "no gauge there";
  }
  const std::map<int32_t, double> before = variables_.all();
  line += view.ClickGauge(hit->gauge, hit->face);
  std::vector<Point>& clicks = notes_[window][hit->gauge].clicks;
  if (clicks.size() < kMaxClicksKept) clicks.push_back(hit->face);
  for (const auto& [id, value] : variables_.all()) {
    auto was = before.find(id);
    double old = was == before.end() ? 0.0 : was->second;
    if (std::memcmp(&old, &value, sizeof value) != 0)
      line += "; variable " + std::to_string(id) + ": " + Number(old) + " -> " + Number(value);
  }
  Log(line);
  dirty_ = true;
  ReportErrors();
  return line;
}

std::string LivePanel::ReloadGauge(size_t window, size_t index) {
  PanelWindowView& view = *views_[window];
  // The variables stay as they are: what the replayed clicks do to them has already been done.
  const Variables kept = variables_;
  const bool running = view.Reload(index);
  GaugeNotes& notes = notes_[window][index];
  if (running) {
    ApplyFailures();
    for (Point c : notes.clicks) view.ClickGauge(index, c);
  }
  variables_ = kept;
  notes.probed.clear();
  notes.ranges.clear();
  const PanelWindowView::Placed& p = view.gauges()[index];
  std::string line = p.entry.module + ": " + (p.gauge ? "reloaded from " + p.module_path : p.error);
  if (p.gauge) report_(line), Log(line);
  notes.reported.clear();  // an error is said again, even the same one: this is a new attempt
  ReportErrors();
  panel_changed_ = dirty_ = true;
  if (window == shown_) last_picture_.reset();  // its size may have changed
  return line;
}

void LivePanel::ApplyFailures() {
  const std::vector<int32_t> keys(failures_.begin(), failures_.end());
  for (auto& view : views_)
    for (PanelWindowView::Placed& p : view->gauges())
      if (p.gauge) p.gauge->SetFailures(keys);
}

void LivePanel::ReportErrors() {
  for (size_t w = 0; w < views_.size(); ++w) {
    for (size_t i = 0; i < views_[w]->gauges().size(); ++i) {
      const PanelWindowView::Placed& p = views_[w]->gauges()[i];
      std::string& reported = notes_[w][i].reported;
      if (p.error == reported) continue;
      reported = p.error;
      panel_changed_ = true;
      if (p.error.empty()) continue;
      report_(p.entry.module + ": " + p.error);
      Log(p.entry.module + ": " + p.error);
    }
  }
}

void LivePanel::ProbeShown() {
  for (size_t i = 0; i < shown().gauges().size(); ++i) {
    const PanelWindowView::Placed& p = shown().gauges()[i];
    GaugeNotes& notes = notes_[shown_][i];
    if (!p.gauge || p.gauge->variables_read() == notes.probed) continue;
    notes.probed = p.gauge->variables_read();
    notes.ranges = ProbeRanges(p.module_path, notes.probed, shown().space());
    panel_changed_ = true;
  }
}

std::vector<std::string> LivePanel::ScenarioFiles() const {
  // Plain files of the panel's own folder, nothing reached through a link to elsewhere.
  std::vector<std::string> names;
  std::error_code ec;
  const fs::path dir = fs::canonical(fs::absolute(options_.panel).parent_path(), ec);
  if (ec) return names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (names.size() == kMaxScenarioFiles) break;
    std::error_code entry_ec;
    if (e.path().extension() != ".txt" || !e.is_regular_file(entry_ec)) continue;
    fs::path real = fs::canonical(e.path(), entry_ec);
    if (entry_ec || real.parent_path() != dir || fs::file_size(real, entry_ec) > (1u << 20)) continue;
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void LivePanel::Log(const std::string& line) {
  log_.push_back(line);
  if (log_.size() > kLogLines) log_.pop_front();
}

std::string LivePanel::PanelJson() const {
  const PanelWindowView& view = *views_[shown_];
  json windows = json::array();
  for (size_t w = 0; w < views_.size(); ++w)
    windows.push_back({{"section", file_.windows[w].section},
                       {"title", file_.windows[w].title},
                       {"width", file_.windows[w].width},
                       {"height", views_[w]->height()}});
  json gauges = json::array();
  // Each failure key: what it does, gauge by gauge and action by action, naming the elements.
  std::map<int32_t, std::vector<std::string>> effects;
  for (size_t w = 0; w < views_.size(); ++w) {
    for (const PanelWindowView::Placed& p : views_[w]->gauges()) {
      if (!p.gauge) continue;
      std::map<std::pair<int32_t, int32_t>, std::string> elements;  // (key, action): elements
      for (const ElementState& e : p.gauge->elements())
        for (const Failure& f : e.failures) {
          std::string& list = elements[{f.key, f.action}];
          list += (list.empty() ? "" : ", ") + std::string(KindName(e.record.kind)) + " " +
                  std::to_string(e.record.resource_id);
        }
      for (const auto& [key_action, list] : elements)
        effects[key_action.first].push_back(p.entry.gauge_name + ": " + FailureActionName(key_action.second) + " (" +
                                            list + ")");
    }
  }
  for (size_t i = 0; i < view.gauges().size(); ++i) {
    const PanelWindowView::Placed& p = view.gauges()[i];
    json g = {{"module", p.entry.module}, {"name", p.entry.gauge_name}, {"x", p.origin.x}, {"y", p.origin.y},
              {"width", p.width},         {"height", p.height},         {"error", p.error}};
    json areas = json::array(), variables = json::array();
    if (p.gauge) {
      for (const MouseArea& a : p.gauge->mouse_areas()) {
        if (a.record.kind != MOUSE_CHILD || !(a.record.mouse_flags & kMouseLeftSingle)) continue;
        const double x0 = p.origin.x + a.box.x * p.scale_x, y0 = p.origin.y + a.box.y * p.scale_y;
        areas.push_back({{"x", x0},
                         {"y", y0},
                         {"width", a.box.width * p.scale_x},
                         {"height", a.box.height * p.scale_y},
                         {"does", AreaDoes(a.record)}});
      }
      const GaugeNotes& notes = notes_[shown_][i];
      for (int32_t id : p.gauge->variables_read()) {
        auto r = notes.ranges.find(id);
        VariableRange range = r == notes.ranges.end() ? VariableRange() : r->second;
        variables.push_back({{"id", id}, {"min", range.min}, {"max", range.max}, {"found", range.found}});
      }
    }
    g["areas"] = areas;
    g["variables"] = variables;
    gauges.push_back(g);
  }
  json failures = json::array();
  for (auto& [key, what] : effects) failures.push_back({{"key", key}, {"effects", what}});
  json scenarios = json::array();
  if (!options_.scenario.empty()) scenarios.push_back(fs::path(options_.scenario).filename().string());
  for (const std::string& name : ScenarioFiles())
    if (std::find(scenarios.begin(), scenarios.end(), name) == scenarios.end()) scenarios.push_back(name);
  return json{{"panel", options_.panel},
              {"gauge_dir", options_.gauges},
              {"windows", windows},
              {"window", file_.windows[shown_].section},
              {"width", view.window().width},
              {"height", view.height()},
              {"gauges", gauges},
              {"failures", failures},
              {"scenarios", scenarios}}
      .dump();
}

std::string LivePanel::ValuesJson() const {
  json values = json::object();
  for (const PanelWindowView::Placed& p : views_[shown_]->gauges())
    if (p.gauge)
      for (int32_t id : p.gauge->variables_read()) values[std::to_string(id)] = JsonNumber(variables_.Get(id));
  for (const auto& [id, value] : variables_.all()) values[std::to_string(id)] = JsonNumber(value);
  json scenario = nullptr;
  if (scenario_)
    scenario = {{"name", scenario_name_}, {"duration", scenario_->duration}, {"time", time_}, {"playing", playing_}};
  return json{{"variables", values},
              {"failures", failures_},
              {"light", light_ == Lighting::kNight ? "night" : "day"},
              {"window", file_.windows[shown_].section},
              {"scenario", scenario},
              {"log", log_}}
      .dump();
}

std::string LivePanel::Set(int32_t id, double value) {
  return Post([=, this] {
    if (variables_.all().size() >= kMaxVariables && !variables_.all().count(id))
      throw RequestError("too many different variables set (" + std::to_string(kMaxVariables) + ")");
    variables_.Set(id, value);
    dirty_ = true;
    return std::string();
  });
}

std::string LivePanel::Click(int x, int y) {
  return Post([=, this] {
    const PanelWindowView& view = shown();
    if (x < 0 || y < 0 || x >= view.window().width || y >= view.height())
      throw RequestError("click (" + std::to_string(x) + "," + std::to_string(y) + ") is outside the window (" +
                         std::to_string(view.window().width) + " x " + std::to_string(view.height()) + ")");
    return ClickAt(shown_, x, y);
  });
}

std::string LivePanel::Fail(int32_t key, bool on) {
  return Post([=, this] {
    bool listed = false;
    for (auto& view : views_)
      for (const PanelWindowView::Placed& p : view->gauges())
        if (p.gauge)
          for (const ElementState& e : p.gauge->elements())
            for (const Failure& f : e.failures) listed |= f.key == key;
    if (!listed && !failures_.count(key))
      throw RequestError("no gauge of the panel lists failure key " + std::to_string(key));
    if (on)
      failures_.insert(key);
    else
      failures_.erase(key);
    ApplyFailures();
    dirty_ = true;
    std::string line = "failure " + std::to_string(key) + (on ? " in force" : " cleared");
    Log(line);
    return line;
  });
}

std::string LivePanel::Light(Lighting lighting) {
  return Post([=, this] {
    light_ = lighting;
    dirty_ = true;
    return std::string();
  });
}

std::string LivePanel::ShowWindow(const std::string& section) {
  return Post([=, this] {
    for (size_t w = 0; w < file_.windows.size(); ++w) {
      if (file_.windows[w].section != section) continue;
      if (w != shown_) {
        shown_ = w;
        last_picture_.reset();
        panel_changed_ = dirty_ = true;
      }
      return std::string();
    }
    throw RequestError("the panel has no window '" + section + "'");
  });
}

std::string LivePanel::LoadScenario(const std::string& name) {
  return Post([=, this] {
    std::string path;
    if (!options_.scenario.empty() && name == fs::path(options_.scenario).filename().string()) {
      path = options_.scenario;
    } else {
      // Only a file the panel folder lists: no path, whatever the name says, reaches anywhere else.
      std::vector<std::string> files = ScenarioFiles();
      if (std::find(files.begin(), files.end(), name) == files.end())
        throw RequestError("'" + name + "' is not a scenario file of the panel's folder");
      path = (fs::absolute(options_.panel).parent_path() / name).string();
    }
    try {
      scenario_ = ReadScenario(path);
    } catch (const InputError& e) {
      throw RequestError(e.what());
    }
    scenario_name_ = name;
    time_ = 0;
    playing_ = false;
    next_click_ = 0;
    scenario_->Apply(0, variables_);
    dirty_ = true;
    std::string line = "scenario " + name + ": " + Number(scenario_->duration) + " s";
    Log(line);
    return line;
  });
}

std::string LivePanel::Play(bool playing) {
  return Post([=, this] {
    if (!scenario_) throw RequestError("no scenario is loaded");
    if (playing && time_ >= scenario_->duration) {
      time_ = 0;
      next_click_ = 0;
      scenario_->Apply(0, variables_);
    }
    playing_ = playing;
    dirty_ = true;
    return std::string();
  });
}

std::string LivePanel::Seek(double time) {
  return Post([=, this] {
    if (!scenario_) throw RequestError("no scenario is loaded");
    if (!(time >= 0 && time <= scenario_->duration))
      throw RequestError("time " + Number(time) + " is not within the scenario (0 to " + Number(scenario_->duration) +
                         " s)");
    time_ = time;
    scenario_->Apply(time_, variables_);
    // Scrubbing clicks nothing: the clicks after this time come when it plays on.
    next_click_ = 0;
    while (next_click_ < scenario_->clicks.size() && scenario_->clicks[next_click_].time <= time_) ++next_click_;
    dirty_ = true;
    return std::string();
  });
}

std::string LivePanel::Reload(const std::string& module) {
  return Post([=, this] {
    std::string lines;
    for (size_t w = 0; w < views_.size(); ++w)
      for (size_t i = 0; i < views_[w]->gauges().size(); ++i)
        if (module.empty() || views_[w]->gauges()[i].entry.module == module)
          lines += (lines.empty() ? "" : "\n") + ReloadGauge(w, i);
    if (lines.empty()) throw RequestError("no gauge of the panel uses a module '" + module + "'");
    return lines;
  });
}

void LivePanel::FileChanged(const std::string& file) {
  const fs::path name(file);
  if (name.extension() != ".gau" && name.extension() != ".so") return;
  const std::string module = name.stem().string();
  try {
    Post([=, this] {
      for (size_t w = 0; w < views_.size(); ++w)
        for (size_t i = 0; i < views_[w]->gauges().size(); ++i)
          if (views_[w]->gauges()[i].entry.module == module) ReloadGauge(w, i);
      return std::string();
    });
  } catch (const RequestError&) {
    // Stopping: the change no longer matters.
  }
}

std::string LivePanel::State() {
  return Post([this] {
    json state = json::parse(PanelJson());
    state["values"] = json::parse(ValuesJson());
    // Whether every frame asked for has been drawn and sent, and nothing moves.
    state["at_rest"] = !dirty_ && !moving_ && !playing_;
    return state.dump();
  });
}

}  // namespace gaugehost
