// What the page reads of a live panel, as JSON: its structure (windows, gauges, and each gauge's variables, mouse
// areas and failures in the words of the panel's facts) and its values. Presents the session; works nothing out.
#ifndef HOST_SERVE_PANEL_JSON_H
#define HOST_SERVE_PANEL_JSON_H
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/scene/session.h"

namespace gaugehost {

// JSON has no NaN or infinities: those go as the words JavaScript's Number() reads back.
nlohmann::json JsonNumber(double v);

// How the live panel shows the session.
struct PanelShown {
  struct Placed {
    size_t window;
    int x;  // in panel units, the windows side by side
  };
  std::vector<Placed> layout;  // the windows shown
  std::string window;          // the one shown alone, or "" when all are
  double scale = 1;            // picture pixels per panel unit
};

struct PanelSetting {
  std::string panel, gauge_dir;        // the files it runs
  std::string start_state;             // the flight state it started in
  std::vector<std::string> scenarios;  // the scenario files the page may load
};
nlohmann::json PanelJson(const Session& session, const PanelSetting& setting, const PanelShown& shown);

struct PanelValues {
  std::string state;  // the flight state the values started from, or "" for a scenario's
  bool state_changed = false;
  std::string notice;
  bool at_rest = false;
};
nlohmann::json ValuesJson(const Session& session, const PanelShown& shown, const PanelValues& values);

}  // namespace gaugehost

#endif
