// Shared helpers: the two builds of a module, a gauge ready to drive, and the gaugehost command.
#ifndef TESTS_SUPPORT_H
#define TESTS_SUPPORT_H
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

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

// Runs a shell command: its exit status (-1 when it did not exit) and what it wrote to the pipe.
struct ShellResult {
  int status;
  std::string output;
};
inline ShellResult RunShell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "cannot run " + command};
  std::string text;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) text.append(buf, n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A path in single quotes for the shell.
inline std::string ShellQuoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// A fresh, empty folder for the running test, named after it (ctest runs tests side by side).
inline std::filesystem::path FreshDir() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  std::replace(name.begin(), name.end(), '/', '_');
  // The process id keeps two test runs on one machine apart.
  std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("gaugetest_" + name + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Width and height of a PNG file, or (0,0) for anything else.
inline std::pair<uint32_t, uint32_t> PngSize(const std::filesystem::path& path) {
  std::string head = ReadFile(path).substr(0, 24);
  if (head.size() < 24 || head.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(head[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

// Every match of `pattern` in `text`, each as its groups (the whole match first).
inline std::vector<std::vector<std::string>> AllMatches(const std::string& text, const std::string& pattern) {
  std::vector<std::vector<std::string>> all;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    all.emplace_back(it->begin(), it->end());
  return all;
}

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
