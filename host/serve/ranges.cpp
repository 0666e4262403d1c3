#include "host/serve/ranges.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "frame/gauge_records.h"
#include "host/load/names.h"
#include "host/scene/gauge.h"
#include "host/scene/needle.h"
#include "host/scene/session.h"

namespace gaugehost {

namespace {

enum Kind { kValue, kAngle, kShift, kLamp };
using State = std::vector<double>;

// Equal values, NaN equal to NaN: a routine that gives NaN gives the same picture each time.
bool Same(const State& a, const State& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

constexpr double kLarge = 1e6;  // in the second sweep, the value of a variable the first found no range for
constexpr int kBisections = 64;

struct Probe {
  std::unique_ptr<GaugeRun> run;
  std::vector<Kind> kinds;
  double half_face = 100;

  std::map<int32_t, double> others;  // the other variables' values during a sweep
  std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max();
  std::chrono::milliseconds total{0};

  State At(int32_t id, double x) {
    if (std::chrono::steady_clock::now() > until)
      throw ModuleError("the sweeps took longer than " + std::to_string(total.count()) + " ms");
    Variables& variables = run->variables();
    variables = Variables();
    for (auto [other, value] : others) variables.Set(other, value);
    variables.Set(id, x);
    const std::vector<ElementReading> readings = run->Update();
    State s;
    for (size_t i = 0; i < readings.size(); ++i) {
      const ElementRecord& r = run->gauge().elements()[i].record;
      const ElementReading& e = readings[i];
      // A needle's value rather than its angle: the angle steps towards it over several updates.
      if (r.kind == ELEMENT_NEEDLE) s.push_back(ValueOnScale(r.table, e.value));
      if (r.kind == ELEMENT_SPRITE) s.insert(s.end(), {e.dx, e.dy, e.turn});
      s.push_back(e.hidden ? 1 : 0);
    }
    return s;
  }
};

struct Edge {
  double at;
  bool sudden;  // the picture jumps there (a lamp) rather than reaching a limit smoothly
};

struct Sweep {
  bool effect = false;
  bool bounded_low = false, bounded_high = false;
  std::vector<Edge> edges;
  double turn = 0;  // inputs that turn the slowest element half a turn (or move it half the face)
};

std::vector<double> Grid() {
  std::vector<double> up;
  for (double decade = 1e-2; decade < 2e9; decade *= 10)
    for (double m : {1.0, 2.0, 5.0}) up.push_back(m * decade);
  std::vector<double> grid;
  for (auto it = up.rbegin(); it != up.rend(); ++it) grid.push_back(-*it);
  grid.push_back(0);
  grid.insert(grid.end(), up.begin(), up.end());
  return grid;
}

// Between `same` (where the picture is `reference`) and `other` (where it is not): the last input still giving
// `reference`, and whether the picture jumps there.
Edge Bisect(Probe& probe, int32_t id, const State& reference, double same, double other) {
  for (int i = 0; i < kBisections; ++i) {
    double mid = same + (other - same) / 2;
    if (mid == same || mid == other) break;
    (Same(probe.At(id, mid), reference) ? same : other) = mid;
  }
  State a = probe.At(id, same), b = probe.At(id, other);
  double jump = 0;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::isfinite(a[k]) && std::isfinite(b[k])) jump = std::max(jump, std::abs(a[k] - b[k]));
  return {same, jump > 1e-3};
}

Sweep SweepVariable(Probe& probe, int32_t id) {
  static const std::vector<double> grid = Grid();
  std::vector<State> states;
  for (double x : grid) states.push_back(probe.At(id, x));
  Sweep s;
  const size_t last = grid.size() - 1;
  for (size_t i = 1; i <= last; ++i) s.effect |= !Same(states[i], states[0]);
  if (!s.effect) return s;
  s.bounded_low = Same(states[0], states[1]);
  s.bounded_high = Same(states[last], states[last - 1]);
  if (s.bounded_low) {
    size_t i = 1;
    while (Same(states[i], states[0])) ++i;
    s.edges.push_back(Bisect(probe, id, states[0], grid[i - 1], grid[i]));
  }
  if (s.bounded_high) {
    size_t j = last - 1;
    while (Same(states[j], states[last])) --j;
    s.edges.push_back(Bisect(probe, id, states[last], grid[j + 1], grid[j]));
  }
  // How fast each turning or moving element goes near 0, for a variable without limits.
  State at0 = probe.At(id, 0), at1 = probe.At(id, 1);
  for (size_t k = 0; k < at0.size(); ++k) {
    double rate = std::abs(at1[k] - at0[k]);
    if (!(rate > 0) || !std::isfinite(rate)) continue;
    if (probe.kinds[k] == kAngle) s.turn = std::max(s.turn, 180 / rate);
    if (probe.kinds[k] == kShift) s.turn = std::max(s.turn, probe.half_face / rate);
  }
  return s;
}

// Rounded to a multiple of 10^digits: by dividing by a whole power of ten for the decimals, which keeps 3497.1
// from becoming 3497.1000000000004.
double Rounded(double v, int digits) {
  if (digits >= 0) return std::round(v / std::pow(10.0, digits)) * std::pow(10.0, digits);
  const double scale = std::pow(10.0, -digits);
  return std::round(v * scale) / scale;
}

}  // namespace

ProbedRanges ProbeRanges(const std::string& path, const std::set<int32_t>& variables,
                         const std::shared_ptr<EmulatedSpace>& space, ProbeBudget budget) {
  std::optional<CallTimeScope> bounds;
  if (budget.per_call.count() > 0) {
    CallTimeLimits limits = CurrentCallTimeLimits() ? *CurrentCallTimeLimits() : CallTimeLimits();
    limits.per_call = budget.per_call;
    limits.per_gauge_frame = {};
    bounds.emplace(std::move(limits));
  }
  ProbedRanges probed;
  std::map<int32_t, VariableRange>& ranges = probed.ranges;
  for (int32_t id : variables) ranges[id] = VariableRange();
  Probe probe;
  if (budget.total.count() > 0)
    probe.until = std::chrono::steady_clock::now() + budget.total, probe.total = budget.total;
  try {
    probe.run = std::make_unique<GaugeRun>(OpenSpare(path, space), Variables());
    const Gauge& gauge = probe.run->gauge();
    for (const ElementState& e : gauge.elements()) {
      if (e.record.kind == ELEMENT_NEEDLE) probe.kinds.push_back(e.record.table.empty() ? kAngle : kValue);
      if (e.record.kind == ELEMENT_SPRITE) probe.kinds.insert(probe.kinds.end(), {kShift, kShift, kAngle});
      probe.kinds.push_back(kLamp);
    }
    probe.half_face = std::max(gauge.face_size().x, gauge.face_size().y) / 2.0;
  } catch (const std::exception& e) {
    probed.failure =
        "the sliders keep their default ranges: a spare copy of " + path + " could not be run: " + e.what();
    return probed;
  }
  int32_t swept = 0;
  try {
    // First each variable with the others at 0; then those that showed nothing, or a single sudden change, again
    // with the others where they act: in the middle of their ranges, or large where they have none (a gate).
    std::map<int32_t, Sweep> first;
    for (int32_t id : variables) {
      swept = id;
      probe.others.clear();
      for (int32_t other : variables) probe.others[other] = 0;
      first[id] = SweepVariable(probe, id);
    }
    // Whether the picture changes over a span of inputs, rather than at one (a gate) or without end.
    auto spans = [](const Sweep& s) {
      if (!s.effect || !s.bounded_low || !s.bounded_high) return false;
      const double lo = s.edges[0].at, hi = s.edges[1].at;
      return hi - lo > 1e-6 * std::max(1.0, std::abs(hi));
    };
    auto middle = [&](const Sweep& s) { return spans(s) ? (s.edges[0].at + s.edges[1].at) / 2 : kLarge; };
    for (int32_t id : variables) {
      swept = id;
      std::vector<Sweep> sweeps = {first[id]};
      const Sweep& s = first[id];
      if (!s.effect || (s.bounded_low && s.bounded_high && !spans(s))) {
        for (int32_t other : variables) probe.others[other] = middle(first[other]);
        sweeps.push_back(SweepVariable(probe, id));
      }
      double lo = HUGE_VAL, hi = -HUGE_VAL, turn = 0;
      bool lo_sudden = false, hi_sudden = false, open_low = false, open_high = false, effect = false;
      for (const Sweep& sweep : sweeps) {
        if (!sweep.effect) continue;
        effect = true;
        open_low |= !sweep.bounded_low;
        open_high |= !sweep.bounded_high;
        turn = std::max(turn, sweep.turn);
        for (const Edge& e : sweep.edges) {
          if (e.at < lo) lo = e.at, lo_sudden = e.sudden;
          if (e.at > hi) hi = e.at, hi_sudden = e.sudden;
        }
      }
      if (!effect) continue;
      VariableRange r;
      if (open_low || open_high) {
        if (!(turn > 0)) turn = 100;
        r.found = "turn";
        if (open_low && open_high) {
          r.min = std::min(-turn, lo), r.max = std::max(turn, hi);
        } else if (open_low) {
          r.max = std::isfinite(hi) ? hi : 0, r.min = r.max - 2 * turn;
        } else {
          r.min = std::isfinite(lo) ? lo : 0, r.max = r.min + 2 * turn;
        }
      } else {
        r.found = "limits";
        // A single sudden change (a lamp that one value switches): from 0 to beyond it.
        if (hi - lo <= 1e-6 * std::max(1.0, std::abs(hi))) {
          if (hi > 0) lo = 0, lo_sudden = false;
          if (lo < 0) hi = 0, hi_sudden = false;
        }
        if (hi - lo <= 1e-6) lo -= 1, hi += 1;
        const double span = hi - lo;
        r.min = lo - (lo_sudden ? span / 100 : 0);
        r.max = hi + (hi_sudden ? span / 100 : 0);
      }
      const int digits = static_cast<int>(std::floor(std::log10(r.max - r.min))) - 4;
      r.min = Rounded(r.min, digits), r.max = Rounded(r.max, digits);
      if (std::isfinite(r.min) && std::isfinite(r.max) && r.min < r.max) ranges[id] = r;
    }
  } catch (const std::exception& e) {
    // The copy is not to be trusted further: the variables not yet swept keep the default range.
    probed.failure = "sweeping variable " + std::to_string(swept) + " of a spare copy of " + path +
                     " failed, the sliders not yet found keep their default ranges: " + e.what();
  }
  return probed;
}

}  // namespace gaugehost
