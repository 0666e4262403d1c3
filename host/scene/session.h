// A panel running as the simulator runs it: its windows' gauges, the variables they read, the failures in force,
// the lighting, the clicks and what they did, a scenario played at the panel rate. Every command that runs gauges
// drives one (a session of a panel file, or a single gauge's run) and only presents what it shows. A session is
// used from one thread, the one that owns it: module code runs only there.
#ifndef HOST_SCENE_SESSION_H
#define HOST_SCENE_SESSION_H
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/load/module.h"
#include "host/load/panel_file.h"
#include "host/load/scenario_file.h"
#include "host/scene/facts.h"
#include "host/scene/gauge.h"
#include "host/scene/panel.h"

namespace gaugehost {

// The simulator's panel rate: gauge updates a second.
constexpr int kPanelRate = 18;

// Sets every variable a scenario gives to its value at `time`.
void ApplyScenario(const Scenario& scenario, double time, Variables& variables);

// What a click changed of the variables: "; variable 76: 29.92 -> 29.93" for each, or "".
std::string VariableChanges(const Variables& before, const Variables& after);

// One gauge of one module running alone (render, doc, check): loaded, installed and initialised as the simulator
// does before its first frame, with `failures` in force from the start.
class GaugeRun {
 public:
  struct Options {
    std::vector<int32_t> failures;
    bool record_calls = false;  // keeps the service calls (the variables a module looks up are read from them)
  };
  GaugeRun(std::unique_ptr<LoadedModule> module, Variables variables);
  GaugeRun(std::unique_ptr<LoadedModule> module, Variables variables, Options options);
  GaugeRun(const GaugeRun&) = delete;  // the gauge reads the run's own variables
  GaugeRun& operator=(const GaugeRun&) = delete;

  Gauge& gauge() const { return *gauge_; }
  Variables& variables() { return variables_; }
  // A click at face pixel `at`: what its area does (in the words of `facts` when given), and what it changed of the
  // variables.
  std::string Click(Point at, const ModuleFacts* facts = nullptr);
  // One simulator frame, and what each element shows after it.
  std::vector<ElementReading> Update();
  void Draw() { gauge_->Draw(); }
  void Kill() { gauge_->Kill(); }

 private:
  Variables variables_;
  std::unique_ptr<Gauge> gauge_;
};

class Session {
 public:
  struct Options {
    std::string gauge_dir = "dist";
    ModuleLookup lookup = ModuleLookup::kGau;
    ModuleFaults faults = ModuleFaults::kThrow;
    std::string window;   // the one window to run (a section, matched as the panel file's are), or every one
    Variables variables;  // as they stand before the first frame
  };
  // Loads the windows' gauges. With ModuleFaults::kThrow a gauge that cannot run is an error; with kSetAside it is
  // set aside with its error (NewErrors says so).
  Session(PanelFile file, Options options);
  ~Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const PanelFile& file() const { return file_; }
  const std::string& gauge_dir() const { return options_.gauge_dir; }
  size_t window_count() const { return views_.size(); }
  PanelWindowView& window(size_t index) { return *views_.at(index); }
  const PanelWindowView& window(size_t index) const { return *views_.at(index); }
  // The window shown: the one a click without a window reaches, and the first a frame updates.
  size_t shown() const { return shown_; }
  // Shows the window of that section alone, exactly as named; false if the session has none.
  bool ShowWindow(const std::string& section);
  // Shows every window at once: each frame updates them all.
  void ShowAllWindows() { all_shown_ = true; }
  bool all_shown() const { return all_shown_; }
  // The windows a frame updates, in the panel file's order.
  std::vector<size_t> shown_windows() const;

  Variables& variables() { return variables_; }
  const Variables& variables() const { return variables_; }
  Lighting light() const { return light_; }
  // Every gauge draws again at its window's next frame when the light changes.
  void SetLight(Lighting light);

  // Failure keys in force; every running gauge reacts to them.
  const std::set<int32_t>& failures() const { return failures_; }
  // Whether a running gauge lists the key.
  bool ListsFailure(int32_t key) const;
  // Puts a failure in force or clears it; returns the log's line.
  std::string Fail(int32_t key, bool on);
  // Each failure key a running gauge lists, and what it does: in one line ("Airspeed and VSI hold their last
  // value"), and gauge by gauge ("Airspeed: holds its last value (needle 300)"), in the words of the gauges' facts.
  struct FailureEffect {
    int32_t key;
    std::string does;
    std::vector<std::string> gauges;
  };
  std::vector<FailureEffect> FailureEffects() const;

  // What the gauge's module means, once studied (StudyShown, or a click on it); null until then and while the
  // gauge is set aside.
  const ModuleFacts* facts(size_t window, size_t index) const;
  // Studies the module of every shown gauge not yet studied (each module once; again after a reload, or when a
  // gauge reads a variable its study did not find), on spare copies in the window's space. `studying` is told of
  // each module first. Returns whether any facts changed; a study that fails in part is said in the log.
  bool StudyShown(StudyBudget budget = {}, const std::function<void(const std::string&)>& studying = {});

  // A click at pixel (x, y) of a window: what it did, said in the log.
  std::string Click(size_t window, int x, int y);

  // The scenario: loaded (its variables at 0 s set), played frame by frame, or moved to a time.
  void LoadScenario(Scenario scenario, std::string name);
  const std::optional<Scenario>& scenario() const { return scenario_; }
  const std::string& scenario_name() const { return scenario_name_; }
  double time() const;
  bool playing() const { return playing_; }
  // Plays from where it stands, or from the start when it has ended; false without a scenario.
  bool Play(bool playing);
  // Moves to `time` (0 to its duration) without clicking what lies between; false when beyond it.
  bool Seek(double time);

  struct Frame {
    bool moved = false;                                  // whether anything a shown window draws changed
    std::vector<std::pair<double, std::string>> clicks;  // the scenario's clicks made: their time and line
  };
  // One panel frame of the shown windows: the scenario's variables and clicks at the present time while it plays
  // (the clock then moves a frame on), then every gauge's Update, then the Draw of each gauge that shows something
  // new (PanelWindowView::Draw).
  Frame Step();

  // Loads the gauge's module again (a rebuilt module), its failures and past clicks replayed while the variables
  // stay as they are; returns the line said.
  std::string Reload(size_t window, size_t index);

  // The gauges whose error has changed since last asked, each error said in the log; `changed` when any did.
  struct ErrorNews {
    bool changed = false;
    std::vector<std::string> lines;
  };
  ErrorNews NewErrors();

  // The last lines of what was done.
  const std::deque<std::string>& log() const { return log_; }
  void Log(const std::string& line);

  // Every window's gauges' Kill; the first fault after every gauge has had its own.
  void Kill();

 private:
  struct GaugeNotes {
    std::vector<Point> clicks;  // face pixels clicked, replayed into a reloaded module
    std::string reported;       // the error last said
  };
  void ApplyFailures();
  // The gauge's facts, studied now if they are not yet (or are stale); null when it is set aside or the study
  // failed (said in the log).
  const ModuleFacts* Study(size_t window, size_t index, StudyBudget budget);
  void Rewind();

  PanelFile file_;
  Options options_;
  Variables variables_;
  std::vector<std::unique_ptr<PanelWindowView>> views_;
  std::vector<std::vector<GaugeNotes>> notes_;                       // by window, by gauge
  std::map<std::string, std::shared_ptr<const ModuleFacts>> facts_;  // by module file
  size_t shown_ = 0;
  bool all_shown_ = false;
  std::set<int32_t> failures_;
  Lighting light_ = Lighting::kDay;
  std::optional<Scenario> scenario_;
  std::string scenario_name_;
  double start_ = 0;    // the scenario's time at the last seek
  double applied_ = 0;  // the scenario's time whose values were last set
  int64_t frames_ = 0;  // frames played since
  bool playing_ = false;
  size_t next_click_ = 0;
  std::deque<std::string> log_;
};

}  // namespace gaugehost

#endif
