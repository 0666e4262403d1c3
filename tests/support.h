// Shared helpers: the two builds of a module, and a gauge ready to drive.
#ifndef TESTS_SUPPORT_H
#define TESTS_SUPPORT_H
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "host/draw/layers.h"
#include "host/scene/gauge.h"

namespace gaugehost::testing {

// The native build (.so) and the deliverable (.gau, emulated): every behaviour test runs on both.
inline std::string ModulePath(const std::string& name, bool emulated) {
  return emulated ? std::string(GAUGE_WIN32_MODULE_DIR) + "/" + name + ".gau"
                  : std::string(GAUGE_NATIVE_MODULE_DIR) + "/" + name + ".so";
}

inline const char* BuildName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "gau" : "native"; }

struct LoadedGauge {
  Variables variables;
  std::unique_ptr<Gauge> gauge;

  LoadedGauge(const std::string& name, bool emulated) {
    gauge = std::make_unique<Gauge>(OpenModule(ModulePath(name, emulated)), &variables);
    gauge->Load();
  }
  Gauge* operator->() { return gauge.get(); }
  Gauge& operator*() { return *gauge; }
  // Install and Initialize, as the simulator does before the first update; returns the gauge.
  Gauge& Installed() {
    gauge->Install();
    gauge->Initialize();
    return *gauge;
  }
};

// Angle in [0, 360).
inline double Reduced(double degrees) {
  double a = std::fmod(degrees, 360.0);
  return a < 0 ? a + 360.0 : a;
}

}  // namespace gaugehost::testing

#endif
