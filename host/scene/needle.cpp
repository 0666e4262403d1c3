#include "host/scene/needle.h"

#include <algorithm>
#include <cmath>

namespace gaugehost {

double Direction(Point from, Point to) {
  // In doubles: the points are the module's, anywhere in the 32-bit range.
  double a = std::atan2(static_cast<double>(to.y) - from.y, static_cast<double>(to.x) - from.x) * 180.0 / M_PI;
  return a < 0 ? a + 360.0 : a;
}

std::vector<double> ScaleAngles(Point pivot, const std::vector<TablePoint>& table) {
  std::vector<double> angles;
  for (const TablePoint& p : table) {
    double a = Direction(pivot, p.point);
    if (!angles.empty()) {
      double delta = std::remainder(a - angles.back(), 360.0);  // in [-180, 180]
      a = angles.back() + delta;
    }
    angles.push_back(a);
  }
  return angles;
}

double AngleForValue(const std::vector<TablePoint>& table, const std::vector<double>& angles, double value) {
  if (table.empty()) return value;
  size_t last = table.size() - 1;
  bool increasing = table.size() < 2 || table[last].value >= table[0].value;
  auto before_start = [&](double v) { return increasing ? v <= table[0].value : v >= table[0].value; };
  if (std::isnan(value) || before_start(value)) return angles[0];
  for (size_t i = 0; i < last; ++i) {
    double v0 = table[i].value, v1 = table[i + 1].value;
    if ((v0 <= value && value <= v1) || (v1 <= value && value <= v0)) {
      // Halved first, so that table values near the ends of the double range cannot overflow to infinity.
      double t = v1 == v0 ? 0.0 : (value / 2 - v0 / 2) / (v1 / 2 - v0 / 2);
      return std::lerp(angles[i], angles[i + 1], std::clamp(t, 0.0, 1.0));
    }
  }
  return angles[last];
}

double ValueOnScale(const std::vector<TablePoint>& table, double value) {
  if (table.empty()) return value;
  auto [lo, hi] = std::minmax_element(table.begin(), table.end(),
                                      [](const TablePoint& a, const TablePoint& b) { return a.value < b.value; });
  if (value < lo->value) return lo->value;
  if (value > hi->value) return hi->value;
  return value;
}

double StepTowards(double current, double target, int max_step) {
  // A needle whose angle is not a number or infinite has no place yet: it is placed afresh, not stepped from there.
  if (max_step <= 0 || !std::isfinite(current)) return target;
  double step = static_cast<double>(max_step);
  if (target > current + step) return current + step;
  if (target < current - step) return current - step;
  return target;
}

}  // namespace gaugehost
