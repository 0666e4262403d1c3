#include "host/scene/ranges.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "frame/gauge_records.h"
#include "host/scene/needle.h"

namespace gaugehost {

namespace {

enum Kind { kValue, kAngle, kShift, kLamp };
// What of a reading the sweeps look at: a needle's value rather than its angle (the angle steps towards it over
// several updates), a sprite's movements, and whether each element is hidden.
using State = std::vector<ElementReading>;

constexpr double kLarge = 1e6;  // in the second sweep, the value of a variable the first found no range for
constexpr int kBisections = 64;

struct Probe {
  GaugeRun* run = nullptr;
  std::vector<std::pair<size_t, Kind>> numbers;  // each number of a state: its element, and what it is
  double half_face = 100;

  std::map<int32_t, double> others;  // the other variables' values during a sweep
  std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max();

  State At(int32_t id, double x) {
    if (std::chrono::steady_clock::now() > until) throw ModuleError("the sweeps ran out of time");
    Variables& variables = run->variables();
    variables = Variables();
    for (auto [other, value] : others) variables.Set(other, value);
    variables.Set(id, x);
    State s = run->Update();
    for (size_t i = 0; i < s.size(); ++i) {
      const ElementRecord& r = run->gauge().elements()[i].record;
      if (r.kind == ELEMENT_NEEDLE) s[i].value = ValueOnScale(r.table, s[i].value), s[i].angle = 0;
    }
    return s;
  }
  // One number of a state, as `numbers` lists them.
  double Number(const State& s, size_t k) const {
    const auto [e, kind] = numbers[k];
    const ElementReading& r = s[e];
    if (kind == kLamp) return r.hidden ? 1 : 0;
    if (kind == kValue || (kind == kAngle && run->gauge().elements()[e].record.kind == ELEMENT_NEEDLE)) return r.value;
    if (kind == kAngle) return r.turn;
    return k > 0 && numbers[k - 1].first == e && numbers[k - 1].second == kShift ? r.dy : r.dx;
  }
};

bool Same(const State& a, const State& b) { return SameReadings(a, b); }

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
  for (size_t k = 0; k < probe.numbers.size(); ++k) {
    const double x = probe.Number(a, k), y = probe.Number(b, k);
    if (std::isfinite(x) && std::isfinite(y)) jump = std::max(jump, std::abs(x - y));
  }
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
  for (size_t k = 0; k < probe.numbers.size(); ++k) {
    double rate = std::abs(probe.Number(at1, k) - probe.Number(at0, k));
    if (!(rate > 0) || !std::isfinite(rate)) continue;
    if (probe.numbers[k].second == kAngle) s.turn = std::max(s.turn, 180 / rate);
    if (probe.numbers[k].second == kShift) s.turn = std::max(s.turn, probe.half_face / rate);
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

ProbedRanges ProbeRanges(GaugeRun& run, const std::set<int32_t>& variables,
                         std::chrono::steady_clock::time_point until) {
  ProbedRanges probed;
  std::map<int32_t, VariableRange>& ranges = probed.ranges;
  for (int32_t id : variables) ranges[id] = VariableRange();
  Probe probe;
  probe.run = &run;
  probe.until = until;
  const Gauge& gauge = run.gauge();
  for (size_t i = 0; i < gauge.elements().size(); ++i) {
    const ElementRecord& r = gauge.elements()[i].record;
    if (r.kind == ELEMENT_NEEDLE) probe.numbers.push_back({i, r.table.empty() ? kAngle : kValue});
    if (r.kind == ELEMENT_SPRITE) probe.numbers.insert(probe.numbers.end(), {{i, kShift}, {i, kShift}, {i, kAngle}});
    probe.numbers.push_back({i, kLamp});
  }
  probe.half_face = std::max(gauge.face_size().x, gauge.face_size().y) / 2.0;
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
    probed.failure = "sweeping variable " + std::to_string(swept) +
                     " of a spare copy failed, the sliders not yet found keep their default ranges: " + e.what();
  }
  return probed;
}

}  // namespace gaugehost
