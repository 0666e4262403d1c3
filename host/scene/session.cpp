/*
 * Runs gauge modules the way a simulator panel does. GaugeRun builds one gauge over its own
 * Variables and drives its clicks and frames. Session owns a panel's window views, the variables
 * they share, the failure keys in force, facts cached by module file, per-gauge notes of clicks
 * and reported errors, a bounded log, and a scenario clock. Step sets scenario values and due
 * clicks while playing, then updates every shown window before drawing. Reload uses the click
 * notes to replay a gauge's clicks, then restores the variables and drops its cached facts.
 */
#include "host/scene/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "frame/gauge_records.h"
#include "host/load/names.h"

namespace gaugehost {

namespace {

// Log keeps at most this many lines and drops the oldest beyond it.
constexpr size_t kLogLines = 40;
// Clicks past this count still run but are not stored, so they are not replayed after a Reload.
constexpr size_t kMaxClicksKept = 10000;  // clicks per gauge replayed after a rebuild

}  // namespace

void ApplyScenario(const Scenario& scenario, double time, Variables& variables) {
  scenario.ForEachValueAt(time, [&](int32_t id, double value) { variables.Set(id, value); });
}

// Only ids present in `after` are listed. The bitwise memcmp means a NaN that keeps its bits is no
// change, while 0 turning into -0 is one.
std::string VariableChanges(const Variables& before, const Variables& after) {
  std::string changes;
  for (const auto& [id, value] : after.all()) {
    const double old = before.Get(id);
    if (std::memcmp(&old, &value, sizeof value) == 0) continue;
    // "76 barometric pressure setting: 29.92 -> 29.93 inHg", as the page names its sliders.
    const VariableFacts v = DescribeVariable(id);
    changes += "; " + v.Name() + ": " + FormatNumber(old) + " -> " + v.Amount(value);
  }
  return changes;
}

namespace {

// What a click at `face` does, in the words of the gauge's facts where they are known; made before the click.
std::string ClickWords(const Gauge& gauge, const ModuleFacts* facts, Point face) {
  // A negative area, or one beyond what the facts list, gives "", and callers then fall back to
  // the gauge's own description.
  const int k = gauge.AreaAt(face.x, face.y);
  if (!facts || k < 0 || static_cast<size_t>(k) >= facts->areas.size()) return "";
  return facts->areas[k].Says();
}

}  // namespace

// ---- One gauge alone.

GaugeRun::GaugeRun(std::unique_ptr<LoadedModule> module, Variables variables)
    : GaugeRun(std::move(module), std::move(variables), Options()) {}

// variables_ is declared before gauge_, so it exists when the gauge takes its address. Recording
// is switched on before Load so the load's calls are kept, and failures are set before Initialize
// so they hold from the first frame.
GaugeRun::GaugeRun(std::unique_ptr<LoadedModule> module, Variables variables, Options options)
    : variables_(std::move(variables)), gauge_(std::make_unique<Gauge>(std::move(module), &variables_)) {
  gauge_->RecordCalls(options.record_calls);
  gauge_->Load();
  gauge_->Install();
  gauge_->SetFailures(std::move(options.failures));
  gauge_->Initialize();
}

std::string GaugeRun::Click(Point at, const ModuleFacts* facts) {
  // A copy taken before the click, so that VariableChanges can diff against it.
  const Variables before = variables_;
  const std::string said = ClickWords(*gauge_, facts, at);
  const std::string does = gauge_->Click(at.x, at.y);  // before the changes are looked for
  // Words from the facts, when found, replace what the gauge itself says about the click.
  return (said.empty() ? does : said) + VariableChanges(before, variables_);
}

std::vector<ElementReading> GaugeRun::Update() {
  gauge_->Update();
  return ReadElements(*gauge_);
}

// ---- A panel.

Session::Session(PanelFile file, Options options)
    : file_(std::move(file)), options_(std::move(options)), variables_(options_.variables) {
  // When a window is named, only the one FindWindow matches gets a view. notes_ gets one
  // GaugeNotes per gauge of each kept window, so notes_[w] lines up with views_[w].
  for (const PanelWindow& w : file_.windows) {
    if (!options_.window.empty() && FindWindow(file_, options_.window) != &w) continue;
    views_.push_back(
        std::make_unique<PanelWindowView>(file_, w, options_.gauge_dir, &variables_, options_.lookup, options_.faults));
    notes_.emplace_back(w.gauges.size());
  }
  // This also catches a named window that matched nothing.
  if (views_.empty()) throw InputError(file_.path + ": no window " + options_.window);
}

void Session::SetLight(Lighting light) {
  // An unchanged light forces no redraw.
  if (light == light_) return;
  light_ = light;
  for (auto& view : views_) view->DrawAllNext();
}

bool Session::ShowWindow(const std::string& section) {
  for (size_t w = 0; w < views_.size(); ++w)
    if (views_[w]->window().section == section) {
      // Picking one window ends the show-all mode.
      shown_ = w;
      all_shown_ = false;
      return true;
    }
  return false;
}

bool Session::ListsFailure(int32_t key) const {
  for (const auto& view : views_)
    for (const PanelWindowView::Placed& p : view->gauges())
      if (p.gauge)
        for (const ElementState& e : p.gauge->elements())
          for (const Failure& f : e.failures)
            if (f.key == key) return true;
  return false;
}

std::string Session::Fail(int32_t key, bool on) {
  // failures_ is a set, so putting a key in force twice or clearing an absent key changes nothing;
  // every gauge then gets the whole list.
  if (on)
    failures_.insert(key);
  else
    failures_.erase(key);
  ApplyFailures();
  const std::string line = "failure " + std::to_string(key) + (on ? " in force" : " cleared");
  Log(line);
  return line;
}

void Session::ApplyFailures() {
  // Each running gauge receives the full sorted key list, not just the key that changed; gauges
  // that are set aside are skipped.
  const std::vector<int32_t> keys(failures_.begin(), failures_.end());
  for (auto& view : views_)
    for (PanelWindowView::Placed& p : view->gauges())
      if (p.gauge) p.gauge->SetFailures(keys);
}

std::vector<Session::FailureEffect> Session::FailureEffects() const {
  struct Listing {
    std::map<int32_t, std::vector<std::string>> by_action;  // the gauges, by the strongest action of theirs
    std::vector<std::string> gauges;
  };
  std::map<int32_t, Listing> keys;
  for (size_t w = 0; w < views_.size(); ++w) {
    const std::vector<PanelWindowView::Placed>& gauges = views_[w]->gauges();
    for (size_t i = 0; i < gauges.size(); ++i) {
      const PanelWindowView::Placed& p = gauges[i];
      if (!p.gauge) continue;
      const ModuleFacts* facts = this->facts(w, i);
      std::map<int32_t, int32_t> actions;  // what the gauge's own records say, before its facts are known
      for (const ElementState& e : p.gauge->elements())
        for (const Failure& f : e.failures) {
          // For each key, the gauge keeps the highest action among its elements.
          auto [at, added] = actions.emplace(f.key, f.action);
          if (!added) at->second = std::max(at->second, f.action);
        }
      for (const auto& [key, action] : actions) {
        const FailureFacts* known = facts ? facts->Failure(key) : nullptr;
        Listing& l = keys[key];
        l.by_action[action].push_back(p.entry.label);
        l.gauges.push_back(p.entry.label + ": " + (known ? known->words : FailureSays(action)));
      }
    }
  }
  std::vector<FailureEffect> effects;
  for (auto& [key, l] : keys) {
    std::string does;
    // Going from the highest action down makes the strongest effect lead the line. With three
    // labels the names join as "A", then ", B", then " and C".
    for (auto it = l.by_action.rbegin(); it != l.by_action.rend(); ++it) {
      std::string names;
      for (size_t k = 0; k < it->second.size(); ++k)
        names += (k == 0 ? "" : k + 1 == it->second.size() ? " and " : ", ") + it->second[k];
      does += (does.empty() ? "" : "; ") + names + " " + FailureSays(it->first, it->second.size());
    }
    effects.push_back({key, does, std::move(l.gauges)});
  }
  return effects;
}

const ModuleFacts* Session::facts(size_t window, size_t index) const {
  const PanelWindowView::Placed& p = views_.at(window)->gauges().at(index);
  if (!p.gauge) return nullptr;
  // Facts are cached by module path, so gauges that share a module share its facts.
  auto found = facts_.find(p.module_path);
  if (found == facts_.end()) return nullptr;
  // Stale once the gauge reads a variable its study did not find (a lookup on a path the study did not take).
  for (int32_t id : p.gauge->variables_read())
    if (std::none_of(found->second->variables.begin(), found->second->variables.end(),
                     [&](const VariableFacts& v) { return v.id == id; }))
      return nullptr;
  return found->second.get();
}

const ModuleFacts* Session::Study(size_t window, size_t index, StudyBudget budget) {
  // The cache is used unless a range sweep is asked for and has not yet been done.
  if (const ModuleFacts* known = facts(window, index); known && (known->swept || !budget.ranges)) return known;
  const PanelWindowView::Placed& p = views_.at(window)->gauges().at(index);
  if (!p.gauge) return nullptr;
  try {
    auto studied = StudyModule(p.module_path, views_[window]->space(), budget, p.gauge->variables_read());
    if (!studied->failure.empty()) Log(p.entry.module + ": " + studied->failure);
    facts_[p.module_path] = std::move(studied);
  } catch (const std::exception& e) {
    // Known as far as it went: what the records say, with no words from driving it.
    auto known = std::make_shared<ModuleFacts>();
    known->path = p.module_path;
    for (int32_t id : p.gauge->variables_read()) known->variables.push_back(DescribeVariable(id));
    known->swept = true;  // not studied again until the module is reloaded
    known->failure = std::string("a spare copy could not be studied: ") + e.what();
    Log(p.entry.module + ": " + known->failure);
    facts_[p.module_path] = std::move(known);
  }
  // Both branches have just set this entry.
  return facts_[p.module_path].get();
}

bool Session::StudyShown(StudyBudget budget, const std::function<void(const std::string&)>& studying) {
  bool changed = false;
  for (size_t w : shown_windows())
    for (size_t i = 0; i < views_[w]->gauges().size(); ++i) {
      const PanelWindowView::Placed& p = views_[w]->gauges()[i];
      const ModuleFacts* known = facts(w, i);
      // This is the same skip test Study uses, so `changed` is true only when a study actually
      // ran.
      if (!p.gauge || (known && (known->swept || !budget.ranges))) continue;
      if (studying) studying(p.entry.module);
      Study(w, i, budget);
      changed = true;
    }
  return changed;
}

std::string Session::Click(size_t window, int x, int y) {
  PanelWindowView& view = *views_.at(window);
  std::string line = "click (" + std::to_string(x) + "," + std::to_string(y) + "): ";
  std::optional<PanelWindowView::Hit> hit = view.GaugeAt(x, y);
  if (!hit) {
    line += "no gauge there";
  } else {
    std::string said;
    if (const Gauge* gauge = view.gauges()[hit->gauge].gauge.get())
      said = ClickWords(*gauge, Study(window, hit->gauge, {.ranges = false}), hit->face);
    const Variables before = variables_;
    const std::string does = view.ClickGauge(hit->gauge, hit->face);
    const PanelWindowView::Placed& p = view.gauges()[hit->gauge];
    // The label prefix is used only when the facts gave words and the gauge is still running after
    // the click.
    line += said.empty() || !p.gauge ? does : p.entry.label + ": " + said;
    GaugeNotes& notes = notes_[window][hit->gauge];
    line += VariableChanges(before, variables_);
    // The face point is stored so Reload can replay the click.
    if (notes.clicks.size() < kMaxClicksKept) notes.clicks.push_back(hit->face);
  }
  Log(line);
  return line;
}

void Session::LoadScenario(Scenario scenario, std::string name) {
  scenario_ = std::move(scenario);
  scenario_name_ = std::move(name);
  // Loading a scenario stops playback, and Rewind then sets the values for 0 s.
  playing_ = false;
  Rewind();
}

void Session::Rewind() {
  Seek(0);
  // Seek(0) counts clicks at 0 s as already made; resetting the index lets the first Step make
  // them.
  next_click_ = 0;  // played from the start, its clicks at 0 s are made too
}

double Session::time() const {
  if (!scenario_) return 0;
  // For example, with start_ at 2 s and 36 frames at 18 a second, the time is 4 s, capped at the
  // duration.
  return std::min(scenario_->duration, start_ + static_cast<double>(frames_) / kPanelRate);
}

bool Session::Play(bool playing) {
  if (!scenario_) return false;
  // Pressing play at or past the end restarts from 0.
  if (playing && time() >= scenario_->duration) Rewind();
  playing_ = playing;
  return true;
}

bool Session::Seek(double time) {
  // The negated test rejects NaN as well as times outside 0 to the duration.
  if (!scenario_ || !(time >= 0 && time <= scenario_->duration)) return false;
  start_ = time;
  frames_ = 0;
  // applied_ marks this time as set, so Step only moves values on from here.
  applied_ = time;
  ApplyScenario(*scenario_, time, variables_);
  // Scrubbing clicks nothing: the clicks after this time come when it plays on.
  next_click_ = 0;
  while (next_click_ < scenario_->clicks.size() && scenario_->clicks[next_click_].time <= time) ++next_click_;
  return true;
}

Session::Frame Session::Step() {
  Frame frame;
  if (playing_ && scenario_) {
    const double t = time();
    // Sets the values between the last applied time and now.
    scenario_->ForEachValueMoving(applied_, t, [&](int32_t id, double value) { variables_.Set(id, value); });
    applied_ = t;
    // Several clicks can fall due within one frame, and all of them are made.
    for (; next_click_ < scenario_->clicks.size() && scenario_->clicks[next_click_].time <= t; ++next_click_) {
      const ScenarioClick& c = scenario_->clicks[next_click_];
      size_t window = shown_;
      if (!c.window.empty()) {
        // Matched as the panel file's sections are, case aside.
        const PanelWindow* found = FindWindow(file_, c.window);
        auto view = std::find_if(views_.begin(), views_.end(),
                                 [&](const auto& v) { return found && v->window().section == found->section; });
        if (view == views_.end()) {
          Log(scenario_name_ + ": line " + std::to_string(c.line) + ": a click on " + c.window +
              ", which the panel has not");
          // A click on an unknown window is logged and skipped, and the rest still play.
          continue;
        }
        window = static_cast<size_t>(view - views_.begin());
      }
      frame.clicks.emplace_back(c.time, Click(window, c.at.x, c.at.y));
    }
    // On the frame that reaches the duration, playback stops and frames_ stays put, so time()
    // holds at the end.
    if (t >= scenario_->duration)
      playing_ = false;
    else
      ++frames_;
  }
  // Every gauge updates, then those showing something new draw: the drawing stage paints what they show.
  const std::vector<size_t> shown = shown_windows();
  // Every shown window updates before any of them draws.
  for (size_t w : shown) views_[w]->Update();
  for (size_t w : shown) frame.moved |= views_[w]->Draw();
  return frame;
}

std::vector<size_t> Session::shown_windows() const {
  // Only the selected window is shown unless all windows are.
  if (!all_shown_) return {shown_};
  std::vector<size_t> all(views_.size());
  for (size_t w = 0; w < all.size(); ++w) all[w] = w;
  return all;
}

std::string Session::Reload(size_t window, size_t index) {
  PanelWindowView& view = *views_.at(window);
  // The variables stay as they are: what the replayed clicks do to them has already been done.
  const Variables kept = variables_;
  // Failures and clicks are replayed only when the reloaded gauge runs.
  const bool running = view.Reload(index);
  GaugeNotes& notes = notes_[window][index];
  if (running) {
    ApplyFailures();
    for (Point c : notes.clicks) view.ClickGauge(index, c);
  }
  variables_ = kept;
  const PanelWindowView::Placed& p = view.gauges()[index];
  // The facts are dropped even when the reload failed.
  facts_.erase(p.module_path);  // studied again: the module has changed
  const std::string line = p.entry.module + ": " + (p.gauge ? "reloaded from " + p.module_path : p.error);
  if (p.gauge) Log(line);
  notes.reported.clear();  // an error is said again, even the same one: this is a new attempt
  return line;
}

Session::ErrorNews Session::NewErrors() {
  ErrorNews news;
  for (size_t w = 0; w < views_.size(); ++w) {
    for (size_t i = 0; i < views_[w]->gauges().size(); ++i) {
      const PanelWindowView::Placed& p = views_[w]->gauges()[i];
      std::string& reported = notes_[w][i].reported;
      // News arises only when a gauge's error differs from the one last said; an error that clears
      // marks `changed` but adds no line.
      if (p.error == reported) continue;
      reported = p.error;
      news.changed = true;
      if (p.error.empty()) continue;
      news.lines.push_back(p.entry.module + ": " + p.error);
      Log(news.lines.back());
    }
  }
  return news;
}

void Session::Log(const std::string& line) {
  log_.push_back(line);
  if (log_.size() > kLogLines) log_.pop_front();
}

void Session::Kill() {
  // Every view is killed even when one throws ModuleError, and the first such fault is rethrown
  // afterwards. Any other exception type leaves at once.
  std::exception_ptr first;
  for (auto& view : views_) {
    try {
      view->Kill();
    } catch (const ModuleError&) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace gaugehost
