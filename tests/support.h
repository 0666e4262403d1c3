// Shared helpers: the two builds of a module, a gauge ready to drive, and the gaugehost command.
#ifndef TESTS_SUPPORT_H
#define TESTS_SUPPORT_H
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// What a run of the gaugehost command printed, and how it ended.
struct HostRun {
  int status;  // exit code, or -1 for a signal
  std::string out, err;
};

// Runs gaugehost with `args`, words of a shell command line.
inline HostRun RunHost(const std::string& args) {
  const std::string err_file = ::testing::TempDir() + "gaugehost_stderr." + std::to_string(::getpid());
  FILE* pipe = popen((std::string(GAUGEHOST_PATH) + " " + args + " 2>" + err_file).c_str(), "r");
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  const int status = pclose(pipe);
  std::ifstream in(err_file, std::ios::binary);
  std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(err_file);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
}

// Angle in [0, 360).
inline double Reduced(double degrees) {
  double a = std::fmod(degrees, 360.0);
  return a < 0 ? a + 360.0 : a;
}

}  // namespace gaugehost::testing

#endif
