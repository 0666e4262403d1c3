// Checks shared by the dial gauges' suites: a one-needle dial to drive, where a drawn needle points, where a painted
// mark stands, the tan needle picture that three gauges carry, and the service calls a routine made.
#ifndef TESTS_DIAL_CHECKS_H
#define TESTS_DIAL_CHECKS_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/draw/layers.h"
#include "host/draw/picture.h"
#include "host/load/bitmap.h"
#include "tests/support.h"

namespace gaugehost::testing {

// A dial whose one needle, element 1, reads one host variable, loaded in the build the test's parameter names
// (true: the .gau).
class OneNeedleDialTest : public ::testing::TestWithParam<bool> {
 protected:
  OneNeedleDialTest(const char* module, int32_t variable) : gauge{module, GetParam()}, variable_(variable) {}

  // The needle after one update with the variable at `value`.
  const ElementState& Read(double value) {
    gauge.variables.Set(variable_, value);
    gauge->Update();
    return gauge->elements().at(1);
  }

  LoadedGauge gauge;

 private:
  int32_t variable_;
};

// Names of the services called since the last ClearCalls.
inline std::vector<std::string> ServiceNames(const Gauge& gauge) {
  std::vector<std::string> names;
  for (const ServiceCall& c : gauge.calls()) names.push_back(c.name);
  return names;
}

// A bitmap of the module, as the host reads it through the resource handle.
inline IndexedBitmap ModuleBitmap(const std::string& name, bool emulated, uint32_t id) {
  const auto module = OpenModule(ModulePath(name, emulated));
  const auto bytes = module->Bitmap(module->ResourceHandle(), id);
  if (!bytes) throw std::runtime_error(name + ": no bitmap " + std::to_string(id));
  return ParseBitmap(*bytes, name + ": bitmap " + std::to_string(id));
}

// Degrees clockwise from 3 o'clock, in [0, 360), of the mean of unit vectors from the pivot to the chosen pixels.
// The pivot is a Point, or any place with x and y between pixels.
template <class Place, class Chosen>
double MeanDirection(int width, int height, Place pivot, Chosen chosen) {
  double sx = 0, sy = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x - pivot.x, dy = y - pivot.y, r = std::hypot(dx, dy);
      if (r > 0 && chosen(x, y, r, Reduced(std::atan2(dy, dx) * 180 / M_PI))) sx += dx / r, sy += dy / r;
    }
  }
  return Reduced(std::atan2(sy, sx) * 180 / M_PI);
}

// Smallest difference between two directions, in degrees.
inline double AngleBetween(double a, double b) { return std::abs(std::remainder(a - b, 360.0)); }

// Where the pointer of a drawn needle points: the pixels the needle changes beyond `min_radius` from the pivot,
// past the counterweight behind it. A pointer whose axis passes beside the pivot is seen from the place it passes.
struct Place {
  double x, y;
};
inline double PointerDirection(const Picture& face, const Picture& drawn, Place pivot, double min_radius) {
  return MeanDirection(face.width, face.height, pivot, [&](int x, int y, double r, double) {
    const uint8_t *a = face.At(x, y), *b = drawn.At(x, y);
    return r > min_radius && std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60;
  });
}
inline double PointerDirection(const Picture& face, const Picture& drawn, Point pivot, double min_radius) {
  return PointerDirection(face, drawn, Place{static_cast<double>(pivot.x), static_cast<double>(pivot.y)}, min_radius);
}

// A host variable and the value it is set to.
struct Setting {
  int32_t id;
  double value;
};

// A freshly installed gauge drawn after one update with the settings in force: the value and angle of its needle
// `element` (its index in the element tree), and the direction in which its pointer is drawn, from the pixels it
// changes over the gauge drawn without it beyond `min_radius` from the pivot (past the counterweight behind it).
// A pointer painted `beside` rows below its pivot row in its bitmap has its axis that far clockwise of the pivot.
struct DrawnNeedle {
  double value, angle, direction;
};
inline DrawnNeedle DrawOnce(const std::string& module, bool emulated, const std::vector<Setting>& settings,
                            size_t element, Point pivot, double min_radius = 60, double beside = 0) {
  LoadedGauge fresh{module, emulated};
  fresh.Installed();
  for (const Setting& s : settings) fresh.variables.Set(s.id, s.value);
  fresh->Update();
  fresh->Draw();
  const Picture drawn = Compose(*fresh, 1.0);
  PictureStore store;
  std::vector<Layer> others = GaugeLayers(*fresh, store, 1.0, 1.0);
  std::erase_if(others, [&](const Layer& layer) { return layer.element == element; });
  Picture without(drawn.width, drawn.height);
  DrawLayers(without, others);
  const ElementState& needle = fresh->elements().at(element);
  const double a = needle.angle * M_PI / 180;
  const Place axis{pivot.x - beside * std::sin(a), pivot.y + beside * std::cos(a)};
  return {needle.value, needle.angle, PointerDirection(without, drawn, axis, min_radius)};
}
// The gauge's first needle with one host variable set.
inline DrawnNeedle DrawOnce(const std::string& module, bool emulated, int32_t id, double value, Point pivot) {
  return DrawOnce(module, emulated, {{id, value}}, 1, pivot);
}

// Where a painted mark stands: the bright pixels between the two radii within `window` degrees of `near`.
inline double MarkDirection(const IndexedBitmap& face, Point pivot, double inner, double outer, double near,
                            double window = 4) {
  return MeanDirection(face.width, face.height, pivot, [&](int x, int y, double r, double degrees) {
    return r >= inner && r <= outer && AngleBetween(degrees, near) <= window && face.At(x, y).r > 150;
  });
}

// True when no bright marking lies between the two radii in the sector from `from` clockwise to `to`.
inline bool SectorIsBare(const IndexedBitmap& face, Point pivot, double inner, double outer, double from, double to) {
  const double sweep = Reduced(to - from);
  for (int y = 0; y < face.height; ++y) {
    for (int x = 0; x < face.width; ++x) {
      const double dx = x - pivot.x, dy = y - pivot.y, r = std::hypot(dx, dy);
      if (r < inner || r > outer || Reduced(std::atan2(dy, dx) * 180 / M_PI - from) > sweep) continue;
      if (face.At(x, y).r > 60) return false;
    }
  }
  return true;
}

// The bounds (x0, y0, x1, y1) of the bright ink of a numeral or legend painted over the inclusive box, looked for
// one pixel beyond it; pixels farther than `max_radius` from the pivot (a scale mark's end) are passed over.
inline std::vector<int> InkBox(const IndexedBitmap& face, std::vector<int> box, Point pivot = {0, 0},
                               double max_radius = 1e9) {
  int x0 = 999, y0 = 999, x1 = -1, y1 = -1;
  for (int y = box[1] - 1; y <= box[3] + 1; ++y) {
    for (int x = box[0] - 1; x <= box[2] + 1; ++x) {
      if (face.At(x, y).r <= 120 || std::hypot(x - pivot.x, y - pivot.y) > max_radius) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  return {x0, y0, x1, y1};
}

// The tan needle of the airspeed, oil temperature and boost gauges: 179 by 19, pure black at palette entry 54
// and white, used by no pixel, at entry 0; the pointer over rows 4 to 14 from x 69 to its point at x 178 on rows
// 8 to 10, the counterweight from x 0 to 68, near-black with grey edges.
inline void ExpectTanNeedle(const IndexedBitmap& needle) {
  ASSERT_EQ(needle.width, 179);
  ASSERT_EQ(needle.height, 19);
  EXPECT_EQ(needle.palette[54], (Rgb{0, 0, 0}));
  EXPECT_EQ(needle.palette[0], (Rgb{255, 255, 255}));
  // Where each pointer row ends as it narrows to the point.
  const int last_x[19] = {-1, -1, -1, -1, 168, 171, 173, 177, 178, 178, 178, 176, 172, 170, 167, -1, -1, -1, -1};
  int near_black = 0;
  for (int y = 0; y < 19; ++y) {
    for (int x = 0; x < 179; ++x) {
      const uint8_t index = needle.pixels[static_cast<size_t>(y) * 179 + x];
      EXPECT_NE(index, 0) << "pixel " << x << "," << y << " uses entry 0";
      const Rgb c = needle.At(x, y);
      const bool black = c == Rgb{0, 0, 0};
      EXPECT_EQ(black, index == 54) << "pixel " << x << "," << y;
      if (x >= 69) {
        EXPECT_EQ(!black, x <= last_x[y]) << "pointer pixel " << x << "," << y;
        if (!black) {
          EXPECT_TRUE(c.r >= 165 && c.r > c.g && c.g > c.b) << "tan at " << x << "," << y;
        }
      } else if (!black) {
        EXPECT_TRUE(c.r == c.g && c.g == c.b && c.r <= 99) << "grey counterweight at " << x << "," << y;
        near_black += c == Rgb{8, 8, 8};
      }
    }
  }
  EXPECT_GT(near_black, 400);
  // The counterweight: full height at its far end and about the pivot, the pointer's 11 rows between them.
  for (int x : {8, 55}) {
    EXPECT_NE(needle.At(x, 0), (Rgb{0, 0, 0})) << x;
    EXPECT_NE(needle.At(x, 18), (Rgb{0, 0, 0})) << x;
  }
  EXPECT_EQ(needle.At(30, 3), (Rgb{0, 0, 0}));
  EXPECT_NE(needle.At(30, 4), (Rgb{0, 0, 0}));
  EXPECT_EQ(needle.At(30, 15), (Rgb{0, 0, 0}));
  // Lightest along the middle, the lower edge darkest.
  EXPECT_GT(needle.At(120, 9).r, needle.At(120, 4).r);
  EXPECT_LT(needle.At(120, 14).r, needle.At(120, 4).r);
}

}  // namespace gaugehost::testing

#endif
