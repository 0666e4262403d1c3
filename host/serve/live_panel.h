// A panel file running live: its windows' gauges updated at the simulator's panel rate while anything moves, and
// still while nothing does; variables, clicks, failures, lighting, a scenario and rebuilt modules as requests.
// Everything that touches a module runs on the panel's own thread, one request at a time between two updates,
// each routine call bounded in time: the page's reads answer from the last finished frame, and a request that
// waits for the panel waits a bounded time.
#ifndef HOST_SERVE_LIVE_PANEL_H
#define HOST_SERVE_LIVE_PANEL_H
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/draw/composition.h"
#include "host/draw/layers.h"
#include "host/draw/painter.h"
#include "host/scene/panel.h"
#include "host/scene/session.h"
#include "host/serve/hub.h"
#include "host/serve/owner_thread.h"
#include "host/serve/panel_json.h"

namespace gaugehost {

// A request that cannot be carried out as asked; its message says why.
class RequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The panel thread did not come to a request in time: it is inside a module (or loading the panel).
class PanelBusy : public RequestError {
 public:
  using RequestError::RequestError;
};

// How long module code may hold the panel thread.
struct LiveBudgets {
  std::chrono::milliseconds call{50};          // one routine call
  std::chrono::milliseconds gauge_frame{100};  // one gauge's calls in one frame
  std::chrono::milliseconds probe{2000};       // finding one module's slider ranges, as its facts are studied
  std::chrono::milliseconds probe_call{5};     // one call of the spare copy (a real gauge's take microseconds)
  std::chrono::milliseconds request{2000};     // a request's wait for the panel thread
  uint64_t instructions = 0;                   // one routine call's instruction budget; 0: the host's usual
};

struct LiveOptions {
  std::string panel;             // the panel file
  std::string gauges = "dist";   // the gauge folder
  std::string scenario;          // a scenario named on the command line, or empty
  std::string state = "parked";  // the flight state (frame/flight_states.h) the server starts in
  ModuleLookup lookup = ModuleLookup::kGau;
  bool whole_frames = false;  // send every picture whole (to measure what sending changes only saves)
  LiveBudgets budgets;
};

class LivePanel {
 public:
  // Reads the panel file and the scenario; `report` receives lines for the terminal. Throws InputError for a panel
  // file, gauge folder or scenario that cannot be used.
  LivePanel(LiveOptions options, Hub& hub, std::function<void(const std::string&)> report);
  ~LivePanel();
  LivePanel(const LivePanel&) = delete;
  LivePanel& operator=(const LivePanel&) = delete;

  // Starts the panel thread: it loads every window's gauges (a module that fails is set aside with its error),
  // draws the first frame, then takes requests. Stop ends it, a routine call in progress included.
  void Start();
  void Stop();

  // Requests. Each returns what it did (a line of the log, or empty) or throws RequestError.
  std::string Set(int32_t id, double value);
  std::string FlightState(const std::string& key);  // every variable of a catalogue flight state
  std::string Click(int x, int y);                  // in the panel's units as laid out (PanelJson's windows' x and y)
  std::string Fail(int32_t key, bool on);
  std::string Light(Lighting lighting);
  std::string ShowWindow(const std::string& section);  // one window alone, or every window when empty
  // The pictures' pixels per panel unit: the size the page shows the panel at, so that it is drawn sharp. Answers
  // at once: the panel thread takes the last scale asked when it comes to it.
  std::string View(double scale);
  std::string LoadScenario(const std::string& name);  // the command line's scenario or a file of the panel folder
  std::string Play(bool playing);
  std::string Seek(double time);
  std::string Reload(const std::string& module);  // one module by name, or every one when empty
  // Text the page shows until it is replaced (a build's errors); empty for none. Does not wait for the panel.
  void Notice(std::string text);
  // A file of the gauge folder has changed: the gauges using it are reloaded (without waiting for it).
  void FileChanged(const std::string& file);
  // A file of the panel's folder has changed: its scenario files are listed again, at most once a second (a folder
  // may hold many thousand files, and listing it is not for every frame).
  void PanelFolderChanged(const std::string& file);
  // The panel's structure and values as of the last finished frame or request, one JSON object, with `busy`
  // naming what the panel thread is inside when it is busy. Waits only for the first frame, a bounded time.
  std::string State();

  const std::string& gauge_dir() const { return options_.gauges; }

 private:
  using Clock = std::chrono::steady_clock;

  // A request carried out on the panel thread, waited for a bounded time; the state taken after it.
  template <class F>
  std::string Post(F request);
  void Run();
  void Load();
  // The panel thread's rhythm: requests as they come, frames while anything moves, the folder listed when stale.
  void Loop();
  void ListScenarios();
  // The state requests read: taken after every frame and request on the panel thread.
  void Snapshot();
  // What the panel thread is doing at length, or "" (said by requests that find it busy, and by State).
  void SetActivity(const std::string& activity);
  std::string Busy() const;
  std::string BusyLocked() const;  // snapshot_mutex_ held
  void Tick();
  std::string ReloadGauge(size_t window, size_t index);
  void ReportErrors();
  // The facts of the shown gauges' modules not yet studied.
  void StudyShown();
  PanelShown Shown() const;
  // The shown windows side by side, in panel units: where each stands.
  struct Placed {
    size_t window;
    int x;
  };
  std::vector<Placed> Layout() const;
  std::string ShownName() const;  // the window shown alone, or "" when all are
  // The pictures' zoom: the scale asked for, made smaller where the panel would be too large a picture.
  double Zoom() const;

  LiveOptions options_;
  Hub& hub_;
  std::function<void(const std::string&)> report_;
  std::optional<Scenario> scenario_;  // until the session takes it
  std::unique_ptr<Session> session_;  // made on the panel thread; null until then, or if the panel failed
  std::string load_error_;
  std::vector<std::unique_ptr<WindowPainter>> painters_;  // one per window, drawing only what changed
  double scale_ = 1;                                      // as the page asked
  Composition composition_;                               // the shown windows side by side

  // The flight state the values started from (empty for a scenario's), and whether anything changed them since.
  std::string state_;
  bool state_changed_ = false;
  std::string notice_;

  // The panel thread's rhythm.
  bool dirty_ = true;    // something asks for a new frame
  bool moving_ = false;  // the last update moved something
  bool panel_changed_ = true;
  Clock::time_point last_tick_;
  std::vector<std::string> scenario_files_;  // the command line's scenario, then those of the panel's folder
  bool scenarios_stale_ = false;             // the panel's folder has changed since scenarios_listed_
  Clock::time_point scenarios_listed_;

  // Asked from other threads.
  std::atomic<double> asked_scale_{1};  // the last scale a page asked for, and whether the panel thread is to take it
  std::atomic<bool> scale_queued_{false};
  std::atomic<bool> folder_changed_{false};  // the panel's folder has changed, and the panel thread is to hear it
  std::atomic<bool> stop_calls_{false};      // ends the routine call in progress

  // What other threads read.
  mutable std::mutex snapshot_mutex_;
  std::condition_variable snapshot_taken_;
  nlohmann::json panel_json_, values_json_;  // null until the first frame
  bool at_rest_ = false;
  std::string activity_, in_call_;  // what the thread does, and the routine call running long

  // The panel thread: last, so that it stops before what it works on goes.
  OwnerThread owner_{[this](const std::string& line) { report_(line); }};
};

}  // namespace gaugehost

#endif
