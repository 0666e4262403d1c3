// What is handed out: the release bundle, the same bytes when built twice and checked by its own sums, and an
// installed gaugehost run on the installed modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support.h"

namespace gaugehost::testing {
namespace {

namespace fs = std::filesystem;

// The host binary's path, passed to the bundle script so both builds bundle the same program.
const std::string kHost = GAUGEHOST_PATH;

TEST(Bundle, TwoBuildsAreTheSameBytesAndCarryTheirChecksums) {
  fs::path dir = FreshDir();
  const std::string script = std::string(GAUGE_SOURCE_DIR) + "/scripts/bundle --host " + kHost;
  // The second run starts from copies with other times and modes, under another umask.
  fs::create_directories(dir / "copies");
  // Only files with the .gau extension are copied, so the second build sees the same modules from
  // a different folder.
  for (const auto& e : fs::directory_iterator(GAUGE_WIN32_MODULE_DIR))
    if (e.path().extension() == ".gau") fs::copy_file(e.path(), dir / "copies" / e.path().filename());
  // Output and errors are merged so that a failed build shows everything it printed in the
  // assertion message.
  ShellResult first =
      RunShell(script + " --gauges " GAUGE_WIN32_MODULE_DIR " -o " + ShellQuoted(dir / "one") + " 2>&1");
  ASSERT_EQ(first.status, 0) << first.output;
  // chmod 600, a fixed past timestamp and umask 077 change file modes, times and new-file
  // permissions; an archive that recorded any of these would differ from the first.
  ShellResult second =
      RunShell("cd " + ShellQuoted(dir / "copies") + " && chmod 600 *.gau && touch -d 2001-02-03 *.gau" +
               " && umask 077 && " + script + " --gauges . -o " + ShellQuoted(dir / "two") + " 2>&1");
  ASSERT_EQ(second.status, 0) << second.output;
  const std::string name = std::string("cockpit-gauges-") + GAUGE_VERSION + ".tar.gz";
  const std::string one = ReadFile(dir / "one" / name), two = ReadFile(dir / "two" / name);
  // The lower bound on size catches both runs producing the same tiny or empty archive, which
  // would otherwise pass the equality check.
  ASSERT_GT(one.size(), 100000u);
  // Compared with == inside EXPECT_TRUE, so a mismatch prints a short message rather than two
  // large binary strings.
  EXPECT_TRUE(one == two) << "the two archives differ";

  // The .sha256 file sits beside the archive and is checked from that folder, so the name inside
  // it is relative.
  ShellResult sum = RunShell("cd " + ShellQuoted(dir / "one") + " && sha256sum -c " + name + ".sha256 2>&1");
  EXPECT_EQ(sum.status, 0) << sum.output;
  fs::create_directories(dir / "x");
  ShellResult unpack =
      RunShell("tar -xzf " + ShellQuoted(dir / "one" / name) + " -C " + ShellQuoted(dir / "x") + " 2>&1");
  ASSERT_EQ(unpack.status, 0) << unpack.output;
  const fs::path root = dir / "x" / (std::string("cockpit-gauges-") + GAUGE_VERSION);
  // Checks every file listed in SHA256SUMS inside the unpacked tree; --quiet reports only
  // failures.
  ShellResult check = RunShell("cd " + ShellQuoted(root) + " && sha256sum -c --quiet SHA256SUMS 2>&1");
  EXPECT_EQ(check.status, 0) << check.output;
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) files += e.is_regular_file();
  const std::string sums = ReadFile(root / "SHA256SUMS");
  // SHA256SUMS has one line per summed file, and every regular file except SHA256SUMS itself
  // should be listed: for example, 12 regular files must give 11 lines.
  EXPECT_EQ(static_cast<size_t>(std::count(sums.begin(), sums.end(), '\n')), files - 1) << "every other file summed";
  for (const char* f : {"README.txt", "LICENSE", "panels/sample_panel.cfg", "catalogue/README.md"})
    EXPECT_TRUE(fs::exists(root / f)) << f;
  // GAUGE_MODULE_NAMES is a comma-separated list; each name needs both its module and its
  // catalogue page in the bundle.
  std::stringstream names(GAUGE_MODULE_NAMES);
  for (std::string module; std::getline(names, module, ',');) {
    EXPECT_TRUE(fs::exists(root / "gauges" / (module + ".gau"))) << module;
    EXPECT_TRUE(fs::exists(root / "catalogue" / (module + ".md"))) << module;
  }
}

// ---- Installing.

TEST(Install, TheInstalledHostRunsTheInstalledModules) {
  // A fresh prefix means files left over from earlier runs cannot satisfy the existence checks.
  fs::path prefix = FreshDir() / "prefix";
  ShellResult install = RunShell(std::string("'") + GAUGE_CMAKE + "' --install '" GAUGE_BINARY_DIR "' --prefix " +
                                 ShellQuoted(prefix) + " 2>&1");
  ASSERT_EQ(install.status, 0) << install.output;
  const fs::path host = prefix / "bin" / "gaugehost", share = prefix / "share" / "cockpit-gauges";
  for (const fs::path& p :
       {share / "panels" / "sample_panel.cfg", prefix / "share/doc/cockpit-gauges/LICENSE",
        prefix / "share/doc/cockpit-gauges/gauges/README.md", prefix / "share/bash-completion/completions/gaugehost"})
    EXPECT_TRUE(fs::exists(p)) << p;

  std::string modules;
  std::stringstream names(GAUGE_MODULE_NAMES);
  for (std::string module; std::getline(names, module, ',');)
    modules += " " + ShellQuoted(share / "gauges" / (module + ".gau"));
  ShellResult check = RunShell(ShellQuoted(host) + " check" + modules + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.output;
  // Every output line must end in ": ok", so the newline count equals the number of matches; any
  // other line, such as a warning, breaks the equality.
  EXPECT_EQ(static_cast<size_t>(std::count(check.output.begin(), check.output.end(), '\n')),
            AllMatches(check.output, ": ok\n").size())
      << check.output;
  // --set 74=5280 gives variable 74 a value before drawing; the sample panel's first window is
  // expected at 1040 by 500 pixels.
  ShellResult panel =
      RunShell(ShellQuoted(host) + " panel " + ShellQuoted(share / "panels" / "sample_panel.cfg") + " --gauges " +
               ShellQuoted(share / "gauges") + " --set 74=5280 -o " + ShellQuoted(prefix / "panel") + " 2>&1");
  ASSERT_EQ(panel.status, 0) << panel.output;
  EXPECT_EQ(PngSize(prefix / "panel" / "Window00.png"), std::make_pair(1040u, 500u));
  // Without --gauges, run where there is no dist/, the installed program finds the installed modules.
  ShellResult found = RunShell("cd " + ShellQuoted(prefix) + " && " + ShellQuoted(host) + " panel " +
                               ShellQuoted(share / "panels" / "sample_panel.cfg") + " -o found 2>&1");
  // Run from the prefix with a relative -o, so the output lands in prefix/found.
  ASSERT_EQ(found.status, 0) << found.output;
  EXPECT_EQ(PngSize(prefix / "found" / "Window00.png"), std::make_pair(1040u, 500u));
}

}  // namespace
}  // namespace gaugehost::testing
