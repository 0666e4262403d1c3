// The command as a new user meets it: good runs write pictures, bad input gets one clear line and a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/gau_fixture.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

namespace fs = std::filesystem;

// Each test runs the built command through RunHost or RunShell and checks its exit status and
// output streams. All of its files sit in one temporary folder.
class CliTest : public ::testing::Test {
 protected:
  // The folder is the same for every test in the run. Tests that reuse a name such as p.cfg
  // overwrite each other's file, and tests that need a clean output folder remove it first.
  fs::path dir = fs::path(::testing::TempDir()) / "gaugehost_cli";
  std::string gau = ModulePath("Halvirk_Fuel", true);

  // create_directories succeeds whether or not an earlier test already made the folder.
  void SetUp() override { fs::create_directories(dir); }
  // Returns the full path so it can be spliced into a command line. The temporary stream closes at
  // the end of the statement, so the file is complete before any command reads it.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
};

TEST_F(CliTest, RenderWritesAPictureOfTheAskedWidth) {
  std::string out = (dir / "fuel.png").string();
  HostRun r = RunHost("render " + gau + " --set 304=55 --width 138 -o " + out);
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream png(out, std::ios::binary);
  // A PNG begins with an 8-byte signature, then the IHDR length and type. Width and height follow
  // as big-endian words at bytes 16 and 20, so 24 bytes cover both. Byte 0 is not a letter, so the
  // signature check starts at byte 1.
  char head[24] = {};
  png.read(head, sizeof head);
  EXPECT_EQ(std::string(head + 1, 3), "PNG");
  // The bytes 00 00 00 8A, for example, give 138.
  auto be32 = [&](int at) {
    return uint32_t(uint8_t(head[at])) << 24 | uint8_t(head[at + 1]) << 16 | uint8_t(head[at + 2]) << 8 |
           uint8_t(head[at + 3]);
  };
  EXPECT_EQ(be32(16), 138u);
  // The height matches the width because the face is square (276 x 276, as the info test shows),
  // so halving the width halves the height.
  EXPECT_EQ(be32(20), 138u);
}

TEST_F(CliTest, ValuesThatAreNotNumbersDrawWithoutFault) {
  // A hand or a sprite whose routine passes NaN or infinity on points nowhere: drawn without it, never a fault.
  struct Case {
    const char* module;
    const char* set;
  } cases[] = {{"Druvenna_Altimeter", "74=nan"},
               {"Druvenna_Altimeter", "74=inf"},
               {"Corvale_Attitude", "80=nan"},
               {"Corvale_Attitude", "80=-inf"},
               {"Corvale_Attitude", "78=1e308"}};
  for (const Case& c : cases) {
    HostRun r =
        RunHost("render " + ModulePath(c.module, true) + " --set " + c.set + " -o " + (dir / "nan.png").string());
    EXPECT_EQ(r.status, 0) << c.module << " " << c.set << "\n" << r.err;
  }
}

TEST_F(CliTest, BadInputGetsOneClearLineAndAFailure) {
  std::ifstream in(gau, std::ios::binary);
  // The module's bytes, used to make a truncated copy and a copy that must survive being named as
  // the output.
  std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text = Write("notes.gau", "these are not a module\n");
  // The message for a file cut at 700 bytes is checked only up to the path and a colon.
  std::string truncated = Write("truncated.gau", module.substr(0, 700));
  std::string out = " -o " + (dir / "x.png").string();
  // Named as both the input and the output in one case below; the check after the loop proves its
  // bytes were left unchanged.
  const std::string copy = Write("copy.gau", module);
  struct Case {
    std::string args, says;
  } cases[] = {
      {"render /nonexistent/Fuel.gau" + out, "/nonexistent/Fuel.gau: cannot be opened"},
      {"render " + text + out, text + ": not a gauge module"},
      {"render " + truncated + out, truncated + ": "},
      {"render " + gau + " --set 304" + out, "expected ID=VALUE"},
      {"render " + gau + " --set x=1" + out, "is not a number"},
      {"render " + gau + " --set 304=full" + out, "'full' is not a number"},
      {"render " + gau + " --width 0" + out, "--width"},
      {"render " + gau + " --light dusk" + out, "--light 'dusk': expected day or night"},
      {"render " + gau, "render needs -o"},
      {"render " + gau + out + out, "-o is given twice"},
      {"render " + gau + " -o /nonexistent/dir/x.png", "/nonexistent/dir/x.png: cannot write"},
      {"render " + gau + " -o /proc/version", "/proc/version: cannot write the picture: no file can be made in /proc"},
      {"render " + copy + " -o " + copy, copy + ": is one of the inputs"},
      {"paint " + gau, "unknown command"},
  };
  for (const Case& c : cases) {
    HostRun r = RunHost(c.args);
    EXPECT_NE(r.status, 0) << c.args;
    // rfind at position 0 tests that stderr begins with the prefix. The find below then tests that
    // the expected words appear somewhere in it.
    EXPECT_EQ(r.err.rfind("gaugehost: ", 0), 0u) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
  }
  std::ifstream kept(copy, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), module) << "the module was written over";
}

// Native code runs only when the user names a native module, found at the path given.
TEST_F(CliTest, ANativeModuleIsLoadedOnlyByItsName) {
  const std::string so = std::string(GAUGE_NATIVE_MODULE_DIR) + "/Halvirk_Fuel.so";
  // The same shared object goes in under two names: once as disguised.gau and once as
  // Halvirk_Fuel.so under its own name.
  fs::copy_file(so, dir / "disguised.gau", fs::copy_options::overwrite_existing);
  fs::copy_file(so, dir / "Halvirk_Fuel.so", fs::copy_options::overwrite_existing);
  HostRun disguised = RunHost("info " + (dir / "disguised.gau").string());
  EXPECT_NE(disguised.status, 0);
  EXPECT_NE(disguised.err.find("a native shared object, not a .gau"), std::string::npos) << disguised.err;
  // GAUGEHOST_PATH is joined to the adjacent string literals at compile time. The cd lets the
  // module be named with no folder, and 2>&1 folds stderr into the checked output.
  ShellResult bare = RunShell("cd " + ShellQuoted(dir) + " && " GAUGEHOST_PATH " info Halvirk_Fuel.so 2>&1");
  EXPECT_EQ(bare.status, 0) << bare.output;
  EXPECT_NE(bare.output.find("\"Fuel Indicator\""), std::string::npos) << bare.output;
}

// A panel replaces its pictures together or not at all; fly finds a bad output before flying.
TEST_F(CliTest, AFailedPanelLeavesTheOldPicturesWhole) {
  const fs::path out = dir / "panel_out";
  // Removed and remade, so the folder holds only the two old files written next.
  fs::remove_all(out);
  fs::create_directories(out);
  for (const char* name : {"Window00.png", "Window01.png"}) std::ofstream(out / name) << "old";
  const std::string cfg = Write("two.cfg",
                                "[Window00]\nsize_mm=300\ngauge00=Halvirk_Fuel!Fuel Indicator, 0, 0\n"
                                "[Window01]\nsize_mm=300\ngauge00=Halvirk_Fuel!No Such Gauge, 0, 0\n");
  const std::string gauges = " --gauges " + fs::path(gau).parent_path().string();
  HostRun r = RunHost("panel " + cfg + gauges + " -o " + out.string());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("line 6: Halvirk_Fuel has no gauge"), std::string::npos) << r.err;
  for (const char* name : {"Window00.png", "Window01.png"}) {
    std::ifstream in(out / name);
    // Window00's gauge is valid, yet its picture is not replaced either, because the second window
    // failed.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old") << name;
  }
  // Exactly the two old files: a picture or temporary file written before the failure would raise
  // the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2) << "a partial file remains";
  // The output folder is two levels deep and does not exist yet; after the failure neither level
  // may remain.
  HostRun fresh = RunHost("panel " + cfg + gauges + " -o " + (dir / "new_out" / "panel").string());
  EXPECT_NE(fresh.status, 0);
  EXPECT_FALSE(fs::exists(dir / "new_out")) << "the folders made for a failed run are left behind";

  // Where the modules are not, or are not what they say: each named as it is.
  const std::string so = std::string(GAUGE_NATIVE_MODULE_DIR) + "/Halvirk_Fuel.so";
  fs::create_directories(dir / "disguised");
  fs::copy_file(so, dir / "disguised" / "Halvirk_Fuel.gau", fs::copy_options::overwrite_existing);
  // A missing folder, a file given as the folder, and a folder holding a shared object under a
  // .gau name.
  const std::pair<std::string, std::string> folders[] = {
      {"/nonexistent", "the gauge folder /nonexistent does not exist"},
      {cfg, "the gauge folder " + cfg + " is a file, not a folder"},
      {(dir / "disguised").string(), "a native shared object, not a .gau"},
  };
  for (const auto& [folder, says] : folders) {
    HostRun r = RunHost("panel " + cfg + " --gauges " + folder + " -o " + out.string());
    EXPECT_NE(r.err.find(says), std::string::npos) << folder << "\n" << r.err;
  }

  // At time 0 variable 304 is set to 10; at time 1 window00 is clicked at 5,5.
  const std::string flight = Write("flight.txt", "0 304=10\n1 click window00 5,5\n");
  HostRun missing = RunHost("fly " + flight + " --panel " + cfg + gauges + " -o /nonexistent/f.webp");
  // The message is matched only up to "does not", so its ending is free.
  EXPECT_NE(missing.err.find("/nonexistent/f.webp: cannot write the animation: the folder /nonexistent does not"),
            std::string::npos)
      << missing.err;
  HostRun over = RunHost("fly " + flight + " --panel " + cfg + gauges + " -o " + cfg);
  EXPECT_NE(over.err.find(cfg + ": is one of the inputs"), std::string::npos) << over.err;
  HostRun flown =
      RunHost("fly " + flight + " --panel " + cfg + gauges + " --window WINDOW00 -o " + (dir / "f.webp").string());
  // This run succeeds although the flight writes window00 and the option says WINDOW00, so both
  // must name the panel's [Window00].
  EXPECT_EQ(flown.status, 0) << flown.err;
}

// A named pipe where any file is read (a module of either kind, a panel file, a module a panel names, a
// background, a scenario) is refused at once, by name. Run under a timeout: were it waited on, the test ends.
TEST_F(CliTest, ANamedPipeIsRefusedWhereverAFileIsRead) {
  const fs::path pipes = dir / "pipes";
  fs::remove_all(pipes);
  fs::create_directories(pipes / "gauges");
  for (const char* name :
       {"pipe.gau", "pipe.so", "pipe.cfg", "pipe.txt", "pipe.bmp", "gauges/Halvirk_Fuel.gau", "gauges/Halvirk_Fuel.so"})
    ASSERT_EQ(mkfifo((pipes / name).c_str(), 0600), 0) << name;
  const std::string p = pipes.string() + "/";
  const std::string cfg = Write("pipes.cfg", "[Window00]\nsize_mm=300\ngauge00=Halvirk_Fuel!Fuel Indicator, 0, 0\n");
  // bg.cfg lives in the pipes folder, and the expected message names pipes/pipe.bmp. The
  // background's file is therefore found next to the panel file.
  const std::string bg = Write("pipes/bg.cfg", "[Window00]\nsize_mm=300\nfile=pipe.bmp\n");
  const std::string flight = Write("pipes.txt", "0 304=10\n");
  const std::string gauges = " --gauges " + fs::path(gau).parent_path().string();
  const std::string out = (dir / "pipes_out").string();
  const std::pair<std::string, std::string> cases[] = {
      {"info " + p + "pipe.gau", p + "pipe.gau"},
      {"info " + p + "pipe.so", p + "pipe.so"},
      {"check " + p + "pipe.gau", p + "pipe.gau"},
      {"render " + p + "pipe.gau -o " + out + ".png", p + "pipe.gau"},
      {"doc " + p + "pipe.gau -o " + out, p + "pipe.gau"},
      {"panel " + p + "pipe.cfg" + gauges + " -o " + out, p + "pipe.cfg"},
      {"panel " + bg + gauges + " -o " + out, p + "pipe.bmp"},
      {"panel " + cfg + " --gauges " + p + "gauges -o " + out, p + "gauges/Halvirk_Fuel.gau"},
      {"panel " + cfg + " --native --gauges " + p + "gauges -o " + out, p + "gauges/Halvirk_Fuel.so"},
      {"fly " + p + "pipe.txt --panel " + cfg + gauges + " -o " + out + ".webp", p + "pipe.txt"},
      {"fly " + flight + " --panel " + p + "pipe.cfg" + gauges + " -o " + out + ".webp", p + "pipe.cfg"},
  };
  for (const auto& [args, pipe] : cases) {
    // Opening a pipe that no one writes to waits forever, so timeout kills any command that blocks
    // after 120 s. Its exit status then differs from the 1 expected.
    const ShellResult r = RunShell("timeout -s KILL 120 " GAUGEHOST_PATH " " + args + " 2>&1");
    EXPECT_EQ(r.status, 1) << args << "\n" << r.output;
    EXPECT_NE(r.output.find(pipe + ": "), std::string::npos) << args << "\n" << r.output;
    EXPECT_NE(r.output.find("is not a regular file but a named pipe"), std::string::npos) << args << "\n" << r.output;
  }
  // Every case fails before writing, so the output folder is never made.
  EXPECT_FALSE(fs::exists(out)) << "a folder was left behind";
}

// No command writes over a file it reads, whatever the file is to it and whatever name reaches it.
TEST_F(CliTest, NoCommandWritesOverItsInputs) {
  const fs::path in = dir / "inputs";
  fs::remove_all(in);
  fs::create_directories(in / "gauges");
  fs::copy_file(gau, in / "gauges" / "Halvirk_Fuel.gau");
  // A background named as the window's picture is, and copies of the module named as catalogue files are.
  testing_fixture::WriteFile((in / "Window00.png").string(),
                             testing_fixture::BmpFile(testing_fixture::Dib(4, 2, 8, {0x000000, 0xff0000}, 1)));
  for (const char* name : {"X.md", "A.gau", "A-parked.png"}) fs::copy_file(gau, in / name);
  // Hard links give one file a second name. The command must therefore recognise an input by the
  // file itself, not by its path.
  for (const char* name : {"linked.webp", "README.md"})
    fs::create_hard_link(in / "gauges" / "Halvirk_Fuel.gau", in / name);
  const std::string p = in.string() + "/";
  std::ofstream(in / "p.cfg") << "[Window00]\nsize_mm=300\nfile=Window00.png\n"
                                 "gauge00=Halvirk_Fuel!Fuel Indicator, 0, 0\n";
  std::ofstream(in / "f.txt") << "0 304=10\n";
  // Ends at -o, so each case appends its own output path.
  const std::string fly = "fly " + p + "f.txt --panel " + p + "p.cfg --gauges " + p + "gauges -o ";
  const std::pair<std::string, std::string> cases[] = {
      {"panel " + p + "p.cfg --gauges " + p + "gauges -o " + p, p + "Window00.png"},
      {fly + p + "Window00.png", p + "Window00.png"},
      {fly + p + "f.txt", p + "f.txt"},
      {fly + p + "p.cfg", p + "p.cfg"},
      {fly + p + "linked.webp", p + "linked.webp"},
      {"doc " + p + "X.md -o " + p, p + "X.md"},
      {"doc " + p + "gauges/Halvirk_Fuel.gau -o " + p, p + "README.md"},
      {"doc " + p + "A.gau " + p + "A-parked.png -o " + p, p + "A-parked.png"},
  };
  // A snapshot of every regular file's contents. Comparing the maps afterwards catches both a
  // changed input and a new file left behind.
  std::map<std::string, std::string> before;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(in))
    if (e.is_regular_file()) before[e.path().string()] = ReadFile(e.path());
  for (const auto& [args, output] : cases) {
    const HostRun r = RunHost(args);
    EXPECT_EQ(r.status, 1) << args << "\n" << r.err;
    EXPECT_NE(r.err.find(output + ": is one of the inputs"), std::string::npos) << args << "\n" << r.err;
  }
  std::map<std::string, std::string> after;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(in))
    if (e.is_regular_file()) after[e.path().string()] = ReadFile(e.path());
  EXPECT_EQ(after, before) << "an input was written over, or a file left behind";
}

// Where the mistake is in what the user named, the message says what it is and where.
TEST_F(CliTest, MessagesSayWhatIsWrongAndWhere) {
  const std::string cfg = Write("said.cfg",
                                "[Window00]\nsize_mm=300\ngauge00=Halvirk_Fuel!Fuel Indicator, 0, 0\n"
                                "[Window01]\nsize_mm=300\n");
  const std::string gauges = " --gauges " + fs::path(gau).parent_path().string();
  const std::string fly = "fly " + Write("said.txt", "0 304=10\n0.50 click Window07 5,5\n1 click window01 1,1\n") +
                          " --panel " + cfg + gauges + " -o " + (dir / "said.webp").string();
  const std::string fly_other = "fly " + Write("other.txt", "0 304=10\n1e0 click window01 1,1\n") + " --panel " + cfg +
                                gauges + " -o " + (dir / "said.webp").string();
  const std::pair<std::string, std::string> cases[] = {
      {"panel " + cfg + gauges + " -o " + cfg, cfg + ": the output is there already and is not a folder"},
      {"doc " + gau + " -o /dev/full", "/dev/full: the output is there already and is not a folder"},
      {fly, "said.txt: line 2: a click at 0.5 s is on Window07, a window " + cfg + " does not have"},
      {fly_other, "other.txt: line 2: a click at 1 s is on window01, not on the window being flown (Window00)"},
  };
  for (const auto& [args, says] : cases) {
    const HostRun r = RunHost(args);
    EXPECT_EQ(r.status, 1) << args << "\n" << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << args << "\n" << r.err;
  }
  // With no --gauges, where neither default folder is: said once, naming both, not as a fault of a panel line.
  const ShellResult none = RunShell("cd " + ShellQuoted(dir) + " && " GAUGEHOST_PATH " panel " + cfg + " -o " +
                                    (dir / "x").string() + " 2>&1");
  EXPECT_EQ(none.status, 1) << none.output;
  EXPECT_EQ(none.output.rfind("gaugehost: no gauge folder: neither dist nor ", 0), 0u) << none.output;
  EXPECT_NE(none.output.find("share/cockpit-gauges/gauges is there; name one with --gauges"), std::string::npos)
      << none.output;
  // Exactly one newline: the message is said once and not repeated for each panel line.
  EXPECT_EQ(std::count(none.output.begin(), none.output.end(), '\n'), 1) << none.output;
}

// A gauge that faults in Kill, the last routine every command calls: the picture is written, then the fault is
// one clear line and a failure.
TEST_F(CliTest, AFaultInKillFailsEveryCommandThatDraws) {
  // Shadows the fixture's gau with the gauge from tests/data/broken that faults in Kill.
  const std::string gau = testing_fixture::BrokenGauge("KILL_FAULT");
  const std::string panel = Write("kill.cfg", "[Window00]\nsize_mm=64\ngauge00=Broken_KILL_FAULT!Broken Gauge, 0, 0\n");
  const std::string flight = Write("kill.txt", "0 500=10\n1 500=90\n");
  const std::string gauges = " --gauges " + fs::path(gau).parent_path().string();
  for (const std::string& args :
       {"render " + gau + " -o " + (dir / "kill.png").string(),
        "panel " + panel + gauges + " -o " + (dir / "kill").string(),
        "fly " + flight + " --panel " + panel + gauges + " -o " + (dir / "kill.webp").string()}) {
    const HostRun r = RunHost(args);
    EXPECT_EQ(r.status, 1) << args << "\n" << r.err;
    // Each command's stderr must begin with this exact text and hold only this one line.
    const std::string says = "gaugehost: " + gau + ": Kill: 4-byte write to unmapped memory at 0x00000010";
    EXPECT_EQ(r.err.rfind(says, 0), 0u) << args << "\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << "\n" << r.err;
  }
  // After the failed panel run, its picture is still there, since Kill runs after the drawing.
  EXPECT_TRUE(fs::exists(dir / "kill" / "Window00.png"));
}

TEST_F(CliTest, EveryDrawingCommandDrawsByNightToo) {
  const std::string panel = Write("p.cfg", "[Window00]\nsize_mm=300\ngauge00=Halvirk_Fuel!Fuel Indicator, 0, 0\n");
  const std::string flight = Write("f.txt", "0 304=10\n0.1 304=20\n");
  const std::string gauges = " --gauges " + fs::path(gau).parent_path().string();
  struct Case {
    // For panel, -o names a folder and the picture is Window00.png inside it; for the other two,
    // target and output are the same file.
    std::string args, target, output;  // -o target, and the picture it gives
  } cases[] = {
      {"render " + gau + " --set 304=50", "fuel.png", "fuel.png"},
      {"panel " + panel + gauges, "panel", "panel/Window00.png"},
      {"fly " + flight + " --panel " + panel + gauges, "flight.webp", "flight.webp"},
  };
  for (const Case& c : cases) {
    std::string bytes[2];
    for (int night = 0; night < 2; ++night) {
      const std::string out = (dir / (night ? "night" : "day")).string();
      fs::create_directories(out);
      HostRun r = RunHost(c.args + " -o " + out + "/" + c.target + (night ? " --light night" : " --light day"));
      ASSERT_EQ(r.status, 0) << c.args << "\n" << r.err;
      std::ifstream in(out + "/" + c.output, std::ios::binary);
      bytes[night].assign(std::istreambuf_iterator<char>(in), {});
      EXPECT_FALSE(bytes[night].empty()) << c.args;
    }
    // The day and night files must differ in their bytes.
    EXPECT_NE(bytes[0], bytes[1]) << c.args;
  }
}

// A flight state is its values given as --set, any --set on top of it; without one every variable reads 0.
TEST_F(CliTest, AFlightStateIsItsValuesWithSetOnTop) {
  const std::string panel = Write("s.cfg", "[Window00]\nsize_mm=300\ngauge00=Halvirk_Fuel!Fuel Indicator, 0, 0\n");
  const std::string gauges = " --gauges " + fs::path(gau).parent_path().string();
  // The output folder is removed and remade on each call, so a picture left by an earlier call can
  // never be read.
  auto picture = [&](const std::string& command, const std::string& args) {
    const std::string out = (dir / "state").string();
    fs::remove_all(out);
    fs::create_directories(out);
    const bool whole = command == "panel";
    HostRun r =
        RunHost(command + " " + (whole ? panel + gauges : gau) + args + " -o " + out + (whole ? "" : "/fuel.png"));
    EXPECT_EQ(r.status, 0) << command << args << "\n" << r.err;
    std::ifstream in(out + (whole ? "/Window00.png" : "/fuel.png"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const std::string command : {"render", "panel"}) {
    const std::string cruise = picture(command, " --state cruise");
    // cruise must draw the same picture as setting 303 to 15, 304 to 25 and 305 to 15.
    EXPECT_EQ(cruise, picture(command, " --set 303=15 --set 304=25 --set 305=15")) << command;
    // A --set given after --state replaces that state's value for the same variable.
    EXPECT_EQ(picture(command, " --state cruise --set 304=5"),
              picture(command, " --set 303=15 --set 304=5 --set 305=15"))
        << command;
    EXPECT_EQ(picture(command, ""), picture(command, " --set 303=0 --set 304=0 --set 305=0")) << command;
    // The all-zero picture must differ from cruise, or the equalities above would prove nothing.
    EXPECT_NE(picture(command, ""), cruise) << command;
  }
  HostRun r = RunHost("render " + gau + " --state taxi -o " + (dir / "x.png").string());
  // An unknown state name exits with status 2, not the 1 that the file and module failures above
  // give; the message must name the state.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("taxi"), std::string::npos) << r.err;
}

// The undercarriage indicator reads its two positions only through lookups in its Update: info runs it to say so.
TEST_F(CliTest, InfoListsTheVariablesRoutinesLookUp) {
  HostRun r = RunHost("info " + ModulePath("Corvale_Gear", true));
  ASSERT_EQ(r.status, 0) << r.err;
  // The heading must be followed directly, on the next line, by variable 331.
  EXPECT_NE(r.out.find("variables read (the elements' own and those its routines look up)\n  331 undercarriage "
                       "position"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n  333 undercarriage position"), std::string::npos) << r.out;
}

// The words of a variable quote the constants its gauge computes with, each number as short as it reads.
TEST_F(CliTest, InfoWordsQuoteTheGaugesConstants) {
  const struct {
    const char* module;
    const char* line;
  } cases[] = {
      {"Halvirk_VSI", "\n  65 vertical speed, raw units, 1.2544 to a foot per minute\n"},
      {"Druvenna_Turn", "\n  69 side slip, raw units, times 0.1575 on the slip scale of 20 either way\n"},
      {"Druvenna_Turn", "\n  70 rate of turn, raw units, times 0.003663 on the turn scale of 4 either way\n"},
      {"Corvale_OilTemp", "\n  147 oil temperature, fixed point: 0 reads 16 on the dial, 16384 reads 104\n"},
      {"Corvale_Boost", "\n  128 boost raising factor, 5460 doubles the pressure\n"},
      {"Corvale_Boost", "\n  136 boost raise gate: the raise applies from 3000, raw units\n"},
      {"Corvale_Gear", "\n  331 undercarriage position: above 16382 down, below 10 up, raw units\n"},
      {"Corvale_Gear", "\n  333 undercarriage position: above 16382 down, below 10 up, raw units\n"},
  };
  for (const auto& c : cases) {
    HostRun r = RunHost("info " + ModulePath(c.module, true));
    ASSERT_EQ(r.status, 0) << r.err;
    // Each line is matched whole, with its leading newline and indent, so a longer number or extra
    // words would fail it.
    EXPECT_NE(r.out.find(c.line), std::string::npos) << c.line << r.out;
  }
}

TEST_F(CliTest, InfoListsWhatTheModuleDeclares) {
  HostRun r = RunHost("info " + gau);
  ASSERT_EQ(r.status, 0);
  const std::string& text = r.out;
  // Each fragment is searched for anywhere in info's output, in no particular order.
  for (const char* expected : {"\"Fuel Indicator\"", "default 276, face 276 x 276", "table 55 at (138,60): 270.00",
                               "key 10 action 1", "help 42500"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// What a module or a file names reaches the terminal escaped: an escape sequence or a new line in a gauge's name,
// a file's name or a scenario never acts on the user's terminal.
TEST_F(CliTest, TextFromModulesAndFilesReachesTheTerminalEscaped) {
  std::ifstream in(gau, std::ios::binary);
  std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t name = module.find("Fuel Indicator");
  ASSERT_NE(name, std::string::npos);
  // The replacement keeps the length of the bytes it replaces, so nothing after the name in the
  // module moves.
  module.replace(name, 5, "\x1b[2J\n");  // as long as "Fuel "
  const std::string renamed = Write("renamed.gau", module);
  // The file name carries an escape sequence ending in a BEL, and the value written to 304 carries
  // another.
  const std::string flight = Write("bad\x1b]0;x\a.txt", "0 304=\x1b[31m\n");
  const std::string cfg = Write("p.cfg", "[Window00]\nsize_mm=300\ngauge00=Halvirk_Fuel!Fuel Indicator, 0, 0\n");
  const std::string gauges = " --gauges " + fs::path(gau).parent_path().string();
  for (const std::string& args :
       {"info " + renamed, "render " + ShellQuoted(Write("x\x1b[1m.gau", "junk")) + " -o " + (dir / "x.png").string(),
        "fly " + ShellQuoted(flight) + " --panel " + cfg + gauges + " -o " + (dir / "f.webp").string()}) {
    HostRun r = RunHost(args);
    // No raw ESC may appear in either stream, and the escaped form \x1B must appear in at least
    // one.
    EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos) << args << "\n" << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("\\x1B"), std::string::npos) << args << "\n" << r.out << r.err;
  }
}

}  // namespace
}  // namespace gaugehost::testing
