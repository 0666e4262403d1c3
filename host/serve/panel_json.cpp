/*
 * Turns a live session into the JSON the page reads: PanelJson gives the panel's structure, and
 * ValuesJson gives its current values. Both walk `shown.layout` and reach each window's gauges
 * through `session.window`, so every window index in the layout must be a valid window of the
 * session. PanelJson first gathers, over every shown gauge, the labels of the gauges that read
 * each variable, and only then builds each gauge through GaugeJson, which looks its variables up
 * in that map. Numbers that may be NaN or infinite go through JsonNumber.
 */
#include "host/serve/panel_json.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "frame/gauge_records.h"
#include "host/load/input.h"

namespace gaugehost {

using nlohmann::json;

// Finite values stay JSON numbers; NaN and the infinities go as FormatNumber's text, which the
// page turns back with Number().
json JsonNumber(double v) { return std::isfinite(v) ? json(v) : json(FormatNumber(v)); }

namespace {

// `x` is the window's place in the side-by-side layout, and `readers` must hold every variable
// this gauge reads, since `at` throws for a missing id.
json GaugeJson(const Session& session, size_t w, size_t i, double x, const std::map<int32_t, json>& readers) {
  const PanelWindowView& view = session.window(w);
  const PanelWindowView::Placed& p = view.gauges()[i];
  // The gauge's x in panel units is the window's x plus the gauge's origin; y is not shifted,
  // because every shown window starts at y 0.
  const double gx = x + p.origin.x;
  json g = {{"module", p.entry.module},
            {"name", p.entry.label},
            {"window", view.window().section},
            {"x", gx},
            {"y", p.origin.y},
            {"width", p.width},
            {"height", p.height},
            {"error", p.error}};
  json areas = json::array(), variables = json::array();
  // A gauge whose module did not load (null `gauge`) is still listed, with its error and with
  // empty areas and variables.
  if (p.gauge) {
    const ModuleFacts* facts = session.facts(w, i);
    const std::vector<MouseArea>& all = p.gauge->mouse_areas();
    for (size_t k = 0; k < all.size(); ++k) {
      const MouseArea& a = all[k];
      // Only child areas that take a single left click are given to the page.
      if (a.record.kind != MOUSE_CHILD || !(a.record.mouse_flags & kMouseLeftSingle)) continue;
      // Facts are matched to areas by position in `mouse_areas`, skipped areas included. Without
      // facts, or past their end, part is empty, says falls back to AreaDoes and direction is 0.
      const AreaFacts* f = facts && k < facts->areas.size() ? &facts->areas[k] : nullptr;
      const std::string does = AreaDoes(a.record);
      // The area's box is scaled by the gauge's scale: x0 10 at scale_x 0.5 on a gauge at gx 200
      // gives x 205.
      areas.push_back({{"x", gx + a.box.x0 * p.scale_x},
                       {"y", p.origin.y + a.box.y0 * p.scale_y},
                       {"width", a.box.width() * p.scale_x},
                       {"height", a.box.height() * p.scale_y},
                       {"does", does},
                       {"part", f ? f->part : ""},
                       {"says", f ? f->Says() : does},
                       {"direction", f ? f->direction : 0}});
    }
    for (int32_t id : p.gauge->variables_read()) {
      // Without facts for this gauge, the variable is described by its id alone.
      const VariableFacts v = facts ? facts->Variable(id) : DescribeVariable(id);
      json positions = json::array();
      for (const VariableFacts::Position& at : v.positions)
        positions.push_back({{"words", at.words}, {"below", JsonNumber(at.below)}});
      json everyday = nullptr;
      // It stays null when the variable has no everyday unit.
      if (!v.everyday_unit.empty()) everyday = {{"unit", v.everyday_unit}, {"factor", v.factor}, {"offset", v.offset}};
      variables.push_back({{"id", id},
                           {"min", v.min},
                           {"max", v.max},
                           {"found", v.found},
                           {"name", v.meaning},
                           {"unit", v.unit},
                           {"everyday", everyday},
                           {"positions", positions},
                           {"not_modelled", v.not_modelled},
                           {"read_by", readers.at(id)}});
    }
  }
  g["areas"] = areas;
  g["variables"] = variables;
  return g;
}

}  // namespace

json PanelJson(const Session& session, const PanelSetting& setting, const PanelShown& shown) {
  json windows = json::array();
  // Height starts at 1, so an empty layout still gives 1. Width is overwritten by each shown
  // window in session order: x 300 with width 200 gives 500.
  int64_t width = 0, height = 1;
  for (size_t w = 0; w < session.window_count(); ++w) {
    const PanelWindowView& v = session.window(w);
    auto at = std::find_if(shown.layout.begin(), shown.layout.end(),
                           [&](const PanelShown::Placed& p) { return p.window == w; });
    const bool is_shown = at != shown.layout.end();
    windows.push_back({{"section", v.window().section},
                       {"title", v.window().title},
                       {"x", is_shown ? json(at->x) : json(nullptr)},
                       {"y", is_shown ? json(0) : json(nullptr)},
                       {"width", v.window().width},
                       {"height", v.height()}});
    if (is_shown) {
      width = at->x + v.window().width;
      height = std::max<int64_t>(height, v.height());
    }
  }
  // Each shown gauge that reads a variable adds its label once for each time it is listed in
  // `variables_read`.
  std::map<int32_t, json> readers;  // variable -> the gauges shown that read it
  for (const PanelShown::Placed& at : shown.layout)
    for (const PanelWindowView::Placed& p : session.window(at.window).gauges())
      if (p.gauge)
        for (int32_t id : p.gauge->variables_read()) readers[id].push_back(p.entry.label);
  json gauges = json::array();
  for (const PanelShown::Placed& at : shown.layout)
    for (size_t i = 0; i < session.window(at.window).gauges().size(); ++i)
      gauges.push_back(GaugeJson(session, at.window, i, at.x, readers));
  json failures = json::array();
  for (const Session::FailureEffect& f : session.FailureEffects())
    failures.push_back({{"key", f.key}, {"effects", f.gauges}, {"does", f.does}});
  // The flight states, the first (on the ground) the one a page opens in.
  json states = json::array();
  for (const FlightState& s : FlightStates()) {
    json values = json::object();
    // JSON object keys are strings, so ids are written as decimal text.
    for (const auto& [id, value] : s.values.all()) values[std::to_string(id)] = value;
    states.push_back({{"key", s.key}, {"title", s.title}, {"what", s.what}, {"variables", values}});
  }
  return {{"panel", setting.panel},
          {"gauge_dir", setting.gauge_dir},
          {"windows", windows},
          {"window", shown.window},
          {"width", width},
          {"height", height},
          {"scale", shown.scale},
          {"gauges", gauges},
          {"failures", failures},
          {"states", states},
          {"start_state", setting.start_state},
          {"scenarios", setting.scenarios}};
}

json ValuesJson(const Session& session, const PanelShown& shown, const PanelValues& v) {
  json values = json::object();
  // First every variable a shown gauge reads, then every value the session holds; both are keyed
  // by decimal id.
  for (const PanelShown::Placed& at : shown.layout)
    for (const PanelWindowView::Placed& p : session.window(at.window).gauges())
      if (p.gauge)
        for (int32_t id : p.gauge->variables_read())
          values[std::to_string(id)] = JsonNumber(session.variables().Get(id));
  for (const auto& [id, value] : session.variables().all()) values[std::to_string(id)] = JsonNumber(value);
  // Null while no scenario is loaded.
  json scenario = nullptr;
  if (session.scenario())
    scenario = {{"name", session.scenario_name()},
                {"duration", session.scenario()->duration},
                {"time", session.time()},
                {"playing", session.playing()}};
  return {{"variables", values},
          {"failures", session.failures()},
          {"light", session.light() == Lighting::kNight ? "night" : "day"},
          {"window", shown.window},
          {"scenario", scenario},
          {"state", v.state.empty() ? json(nullptr) : json{{"key", v.state}, {"changed", v.state_changed}}},
          {"log", session.log()},
          {"notice", v.notice},
          {"at_rest", v.at_rest}};
}

}  // namespace gaugehost
