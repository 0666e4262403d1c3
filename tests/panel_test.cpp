// Panel files, gauges placed on a window, and scenarios flown through them.
#include "host/scene/panel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/draw/layers.h"
#include "host/scene/session.h"
#include "tests/gau_fixture.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

const std::string kHeader = "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=400,300\n";

TEST(PanelFileTest, ReadsWindowsAndGaugesIgnoringTheSimulatorsOtherKeys) {
  PanelFile f = ParsePanelFile(
      "// comment\n[Window Titles]\nWindow00=Main Panel\nWindow01=Engines\n\n[VIEWS]\nVIEW_FORWARD_DIR=0\n"
      "[WINDOW00]\nfile=panel.bmp\nsize_mm=800\nposition=7\nBACKGROUND_COLOR=1,2,3\n"
      "gauge00=Halvirk_Fuel!Fuel Indicator, 10, 20  // with a comment\n"
      "gauge01=Corvale_Gear!Corvale Gear Indicator, -5, 30, 120, 60\n"
      "[Window01]\n; comment\nsize_mm=300\ngauge00=Halvirk_VSI!Druvenna VSI Gauge,1,2,90\n",
      "p.cfg");
  ASSERT_EQ(f.windows.size(), 2u);
  const PanelWindow& w = f.windows[0];
  EXPECT_EQ(w.section, "WINDOW00");
  EXPECT_EQ(w.title, "Main Panel");
  EXPECT_EQ(w.background_file, "panel.bmp");
  EXPECT_EQ(w.width, 800);
  EXPECT_FALSE(w.height);
  EXPECT_EQ(w.background, (Rgb{1, 2, 3}));
  ASSERT_EQ(w.gauges.size(), 2u);
  EXPECT_EQ(w.gauges[0].module, "Halvirk_Fuel");
  EXPECT_EQ(w.gauges[0].gauge_name, "Fuel Indicator");
  EXPECT_EQ(w.gauges[0].position.x, 10);
  EXPECT_EQ(w.gauges[0].line, 13);
  EXPECT_FALSE(w.gauges[0].width);
  EXPECT_EQ(*w.gauges[1].width, 120);
  EXPECT_EQ(*w.gauges[1].height, 60);
  EXPECT_EQ(f.windows[1].title, "Engines");
  EXPECT_EQ(f.windows[1].gauges[0].width, 90);
}

// A panel file is UTF-8 when all of it is; otherwise it was written in a Windows code page, 1252, and its titles and
// gauge labels are shown in UTF-8. The gauge name keeps the file's bytes: the module's own name is matched against
// them.
TEST(PanelFileTest, TextThatIsNotUtf8IsReadAsWindows1252) {
  struct Case {
    std::string title, gauge;        // as the file holds them
    std::string shown_title, label;  // as shown
  } cases[] = {
      {"Fen\xC3\xAAtre", "Jauge \xC3\xA9t\xC3\xA9", "Fen\xC3\xAAtre", "Jauge \xC3\xA9t\xC3\xA9"},  // UTF-8
      {"Fen\xEAtre", "Jauge \xE9t\xE9", "Fen\xC3\xAAtre", "Jauge \xC3\xA9t\xC3\xA9"},              // Latin-1
      // The bytes where 1252 differs from Latin-1 (euro sign, curly quotes), and one it leaves unassigned.
      {"\x80 \x93q\x94", "x\x81y", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D", "x\xEF\xBF\xBDy"},
      // One line that is not UTF-8 makes the whole file 1252: the UTF-8 title is then read as two 1252 letters.
      {"\xC3\xAA", "\xE9", "\xC3\x83\xC2\xAA", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    const PanelFile f = ParsePanelFile("[Window Titles]\nWindow00=" + c.title +
                                           "\n[Window00]\nsize_mm=400\ngauge00=Halvirk_Fuel!" + c.gauge + ",1,2\n",
                                       "p.cfg");
    EXPECT_EQ(f.windows[0].title, c.shown_title) << c.title;
    EXPECT_EQ(f.windows[0].gauges[0].label, c.label) << c.gauge;
    EXPECT_EQ(f.windows[0].gauges[0].gauge_name, c.gauge);
  }
  // What is and is not UTF-8: cut short, overlong, a surrogate and beyond U+10FFFF are not.
  for (const char* good : {"", "plain", "\xC3\xAA", "\xE2\x82\xAC", "\xF0\x9F\x9B\xA9"}) EXPECT_TRUE(IsUtf8(good));
  for (const char* bad : {"\xC3", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
    EXPECT_FALSE(IsUtf8(bad)) << bad;
}

TEST(PanelFileTest, MistakesNameTheFileAndLine) {
  struct Case {
    std::string text, says;
  } cases[] = {
      {kHeader + "gauge00=Halvirk_Fuel, 10, 20\n", "line 5: expected Module!Gauge Name"},
      {kHeader + "gauge00=Halvirk_Fuel!Fuel Indicator, 10\n", "line 5: expected Module!Gauge Name, x, y"},
      {kHeader + "gauge00=Halvirk_Fuel!Fuel Indicator, ten, 20\n", "line 5: x 'ten'"},
      {kHeader + "gauge00=Halvirk_Fuel!Fuel Indicator, 1, 2, 0\n", "line 5: width '0'"},
      {kHeader + "gauge00=Halvirk_Fuel!Fuel Indicator, 1, 2, 3, 4, 5\n", "line 5: expected"},
      {kHeader + "gauge00=../../bin/sh!Fuel Indicator, 1, 2\n", "line 5: '../../bin/sh' is not a module file name"},
      {kHeader + "gauge00=Halvirk_Fuel!, 1, 2\n", "line 5: the gauge name after '!' is empty"},
      {kHeader + "[Window01\n", "line 5: a section header without its closing ']'"},
      {kHeader + "this line has no key\n", "line 5: expected key=value"},
      {"size_mm=10\n[Window00]\n", "line 1: 'size_mm=10' stands before any [section]"},
      {"[Window00]\nsize_mm=wide\n", "line 2: size_mm width 'wide'"},
      {"[Window00]\nsize_mm=100\nbackground_color=1,2\n", "line 3: background_color expects r,g,b"},
      {"[Window00]\nsize_mm=100\nbackground_color=1,2,300\n", "line 3: colour component '300'"},
      {"[Window00]\ngauge00=Halvirk_Fuel!Fuel Indicator, 1, 2\n", "[Window00] has no size_mm"},
      {"[Window00]\nsize_mm=10\n[window00]\n", "line 3: [window00] appears twice"},
      {"[Window Titles]\nWindow00=Main\n", "no [WindowNN] section"},
  };
  for (const Case& c : cases) {
    try {
      ParsePanelFile(c.text, "my.cfg");
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("my.cfg: ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what() << "\nexpected: " << c.says;
    }
  }
}

TEST(PanelFileTest, GaugesThatCannotBeFoundNameTheLine) {
  PanelFile unknown = ParsePanelFile(kHeader + "gauge00=Nowhere!Fuel Indicator, 1, 2\n", "my.cfg");
  PanelFile wrong_name = ParsePanelFile(kHeader + "gauge00=Halvirk_Fuel!Fuel Gauge, 1, 2\n", "my.cfg");
  Variables v;
  EXPECT_THROW(
      {
        try {
          PanelWindowView(unknown, unknown.windows[0], GAUGE_WIN32_MODULE_DIR, &v);
        } catch (const InputError& e) {
          EXPECT_NE(std::string(e.what()).find("my.cfg: line 5: no module Nowhere"), std::string::npos) << e.what();
          throw;
        }
      },
      InputError);
  try {
    PanelWindowView(wrong_name, wrong_name.windows[0], GAUGE_WIN32_MODULE_DIR, &v);
    ADD_FAILURE();
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("line 5: Halvirk_Fuel has no gauge \"Fuel Gauge\""), std::string::npos)
        << e.what();
  }
}

// A panel finds only .gau modules unless native ones are asked for; a window too large to draw is refused before
// any picture is made; sections are found whatever their case.
// A panel's background is the user's file: what is wrong with it is an InputError, as for the panel file, never
// a ModuleError; read with the panel file, it reaches the window as its picture.
TEST(PanelFileTest, ABackgroundBitmapIsReadWithThePanelFileAndItsFaultsAreTheUsers) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("gaugehost_background_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "p.cfg") << "[Window00]\nsize_mm=4\nfile=bg.bmp\n";
  std::ofstream(dir / "bg.bmp") << "BM not a bitmap at all";
  try {
    ReadPanelFile((dir / "p.cfg").string());
    ADD_FAILURE() << "a broken background was read";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("bg.bmp: bitmap header is truncated"), std::string::npos) << e.what();
  }
  std::vector<uint8_t> bmp(14 + 40 + 4 * 256 + 4 * 2, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put(14, 40), put(18, 4), put(22, 2), bmp[26] = 1, bmp[28] = 8, put(10, 14 + 40 + 1024);
  bmp[14 + 40 + 4 * 1 + 2] = 255;  // palette entry 1 is red
  std::fill(bmp.end() - 8, bmp.end(), 1);
  std::ofstream(dir / "bg.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
  const PanelFile file = ReadPanelFile((dir / "p.cfg").string());
  ASSERT_TRUE(file.windows[0].background_bitmap);
  EXPECT_EQ(file.windows[0].background_bitmap->width, 4);
  Variables v;
  PanelWindowView view(file, file.windows[0], GAUGE_WIN32_MODULE_DIR, &v);
  ASSERT_TRUE(view.background());
  EXPECT_EQ(view.height(), 2);
  std::filesystem::remove_all(dir);
}

TEST(PanelWindowTest, LookupAndSizeAreWhatTheUserAskedFor) {
  Variables v;
  PanelFile file = ParsePanelFile(kHeader + "gauge00=Halvirk_Fuel!Fuel Indicator, 1, 2\n", "my.cfg");
  try {
    PanelWindowView(file, file.windows[0], GAUGE_NATIVE_MODULE_DIR, &v);
    ADD_FAILURE() << "a native module was found without being asked for";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("no module Halvirk_Fuel.gau in"), std::string::npos) << e.what();
  }
  PanelWindowView native(file, file.windows[0], GAUGE_NATIVE_MODULE_DIR, &v, ModuleLookup::kNative);
  EXPECT_EQ(native.gauges().at(0).gauge->module().pointer_size(), 8);
  // Module names as a panel file written for the simulator spells them, in any case: the file that is there.
  PanelFile spelled = ParsePanelFile(kHeader + "gauge00=HALVIRK_fuel!Fuel Indicator, 1, 2\n", "my.cfg");
  PanelWindowView found(spelled, spelled.windows[0], GAUGE_WIN32_MODULE_DIR, &v);
  EXPECT_EQ(std::filesystem::path(found.gauges().at(0).module_path).filename(), "Halvirk_Fuel.gau");

  const std::pair<std::string, std::string> cases[] = {
      {"[Window00]\nsize_mm=16384,16384\n", "my.cfg: [Window00] a window of 16384 x 16384 pixels is beyond"},
      {"[Window00]\nsize_mm=100\ngauge00=Halvirk_Fuel!Fuel Indicator, 0, 16384, 16384\n",
       "my.cfg: [Window00] a window of 100 x 32768 pixels is beyond"},
  };
  for (const auto& [text, says] : cases) {
    try {
      PanelFile f = ParsePanelFile(text, "my.cfg");
      PanelWindowView(f, f.windows[0], GAUGE_WIN32_MODULE_DIR, &v);
      ADD_FAILURE() << text;
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
    }
  }
  try {
    PanelFile f = ParsePanelFile("[Window00]\nsize_mm=100\nfile=.\n", "my.cfg");
    ReadBackground(f, f.windows[0]);
    ADD_FAILURE() << "a folder read as a background";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("the background of [Window00] in my.cfg is a folder, not a file"),
              std::string::npos)
        << e.what();
  }
  PanelFile two = ParsePanelFile(kHeader + "[WINDOW01]\nsize_mm=10\n", "my.cfg");
  EXPECT_EQ(FindWindow(two, "window01"), &two.windows[1]);
  EXPECT_EQ(FindWindow(two, "Window00"), &two.windows[0]);
  EXPECT_EQ(FindWindow(two, "Window02"), nullptr);
}

// The rectangle of window pixels that differ from the background.
Rect Drawn(const Picture& p, Rgb background) {
  int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* c = p.At(x, y);
      if (c[0] == background.r && c[1] == background.g && c[2] == background.b) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  return {x0, y0, x1 + 1, y1 + 1};
}

TEST(PanelWindowTest, AGaugeLandsAtItsPlaceAndScale) {
  // The fuel face is 276 wide with its disc 263 across from x and y 6, and sits 9 gauge pixels right of the
  // gauge's place.
  struct Case {
    std::string size;
    Rect expected;  // made from x, y, width and height
  } cases[] = {
      {", 138", Rect::FromSize(108, 53, 131, 131)},  // half size: the face lands 4.5 units right of the place
      {", 138, 276", Rect::FromSize(108, 56, 131, 263)},
      {"", Rect::FromSize(115, 56, 263, 263)},  // default size 276
  };
  for (const Case& c : cases) {
    PanelFile f = ParsePanelFile(
        "[Window00]\nsize_mm=500,400\nbackground_color=10,20,30\n"
        "gauge00=Halvirk_Fuel!Fuel Indicator, 100, 50" +
            c.size + "\n",
        "p.cfg");
    Variables v;
    PanelWindowView view(f, f.windows[0], GAUGE_WIN32_MODULE_DIR, &v);
    view.Update();
    Picture p = DrawWindow(view);
    EXPECT_EQ(p.width, 500);
    EXPECT_EQ(p.height, 400);
    Rect b = Drawn(p, {10, 20, 30});
    EXPECT_NEAR(b.x0, c.expected.x0, 1) << c.size;
    EXPECT_NEAR(b.y0, c.expected.y0, 1) << c.size;
    EXPECT_NEAR(b.width(), c.expected.width(), 2) << c.size;
    EXPECT_NEAR(b.height(), c.expected.height(), 2) << c.size;
  }
}

TEST(PanelWindowTest, ALivePanelSetsAGaugeAsideAndTakesItBackWhenItsModuleComes) {
  // A live panel keeps going without a module: the gauge is set aside where the panel file puts it, with why.
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / ("set_aside_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(ModulePath("Halvirk_Fuel", true), dir / "Halvirk_Fuel.gau");
  PanelFile f = ParsePanelFile(kHeader +
                                   "gauge00=Corvale_Gear!Corvale Gear Indicator, 10, 20, 50\n"
                                   "gauge01=Halvirk_Fuel!Fuel Indicator, 100, 50, 138\n",
                               "my.cfg");
  Variables v;
  PanelWindowView view(f, f.windows[0], dir.string(), &v, ModuleLookup::kGau, ModuleFaults::kSetAside);
  const PanelWindowView::Placed& gear = view.gauges()[0];
  EXPECT_FALSE(gear.gauge);
  EXPECT_NE(gear.error.find("my.cfg: line 5: no module Corvale_Gear.gau in"), std::string::npos) << gear.error;
  EXPECT_EQ(gear.origin.x, 10);
  EXPECT_EQ(gear.width, 50);
  EXPECT_EQ(gear.height, 50);
  ASSERT_TRUE(view.gauges()[1].gauge);
  view.Update();
  EXPECT_EQ(DrawWindow(view).width, 400);
  EXPECT_EQ(view.Click(20, 30), "Corvale Gear Indicator: not running (" + gear.error + ")");
  ASSERT_TRUE(view.GaugeAt(150, 100));
  EXPECT_EQ(view.GaugeAt(150, 100)->gauge, 1u);

  fs::copy_file(ModulePath("Corvale_Gear", true), dir / "Corvale_Gear.gau");
  ASSERT_TRUE(view.Reload(0)) << gear.error;
  EXPECT_EQ(gear.error, "");
  EXPECT_EQ(gear.width, 50);
  const IndexedBitmap& face = gear.gauge->elements()[0].bitmap();
  EXPECT_NEAR(gear.height, 50.0 * face.height / face.width, 1);
  // A file that is not a module, written over it: set aside again at the place it had.
  std::ofstream(dir / "Corvale_Gear.gau", std::ios::trunc) << "not a module";
  EXPECT_FALSE(view.Reload(0));
  EXPECT_NE(gear.error.find("Corvale_Gear.gau"), std::string::npos) << gear.error;
  EXPECT_EQ(gear.width, 50);
  fs::remove_all(dir);
}

// Gauges naming one module share its image, as the simulator loads it once: one state kept in the module (the
// attitude indicator's pitch trim) and one copy of its bitmaps. A gauge reloaded leaves that state behind on a
// fresh image, which the module's other gauges join as they are reloaded in turn.
TEST(PanelWindowTest, GaugesOfOneModuleShareItsImage) {
  PanelFile f = ParsePanelFile(kHeader +
                                   "gauge00=Corvale_Attitude!Corvale Attitude Indicator, 0, 0, 100\n"
                                   "gauge01=Corvale_Attitude!Corvale Attitude Indicator, 100, 0, 100\n"
                                   "gauge02=Halvirk_Fuel!Fuel Indicator, 200, 0, 100\n",
                               "shared.cfg");
  Variables v;
  PanelWindowView view(f, f.windows[0], GAUGE_WIN32_MODULE_DIR, &v);
  auto gauge = [&](size_t i) -> Gauge& { return *view.gauges()[i].gauge; };
  auto image = [&](size_t i) { return gauge(i).module().ResourceHandle(); };
  auto cards = [&](size_t i) {
    std::vector<double> at;
    for (const ElementState& e : gauge(i).elements()) at.insert(at.end(), {e.dx, e.dy, e.turn});
    return at;
  };
  EXPECT_EQ(image(0), image(1));
  EXPECT_NE(image(0), image(2));
  EXPECT_EQ(&gauge(0).elements()[0].bitmap(), &gauge(1).elements()[0].bitmap());

  view.Update();
  const std::vector<double> level = cards(1);
  const MouseArea* knob = nullptr;
  for (const MouseArea& a : gauge(0).mouse_areas())
    if (a.record.mouse_function && !knob) knob = &a;
  ASSERT_NE(knob, nullptr);
  const Point centre{static_cast<int32_t>((knob->box.x0 + knob->box.x1) / 2),
                     static_cast<int32_t>((knob->box.y0 + knob->box.y1) / 2)};
  view.ClickGauge(0, centre);
  view.Update();
  EXPECT_NE(cards(1), level);  // gauge 0's click trimmed the module both show
  EXPECT_EQ(cards(0), cards(1));

  ASSERT_TRUE(view.Reload(0));
  EXPECT_NE(image(0), image(1));
  view.Update();
  EXPECT_EQ(cards(0), level);
  ASSERT_TRUE(view.Reload(1));
  EXPECT_EQ(image(1), image(0));
  view.Update();
  EXPECT_EQ(cards(1), level);
}

// Value routines under the wall-clock bounds a live panel sets. One that cannot end in any time (some eight
// billion instructions, with the instruction budget lifted) is ended by the bound with an error naming the routine;
// a slow one that ends (some 800,000 instructions) runs as it always has when no bound is in its way.
TEST(PanelWindowTest, RoutineCallsKeepToTheTimeTheHostGivesThem) {
  using namespace std::chrono_literals;
  namespace fs = std::filesystem;
  for (const char* dir : {"slow", "endless"}) fs::create_directories(::testing::TempDir() + dir);
  const std::string slow = testing_fixture::SlowGauge(200'000, ::testing::TempDir() + "slow/Slow.gau");
  const std::string endless = testing_fixture::SlowGauge(0x7fff'ffff, ::testing::TempDir() + "endless/Slow.gau");
  PanelFile f = ParsePanelFile(kHeader + "gauge00=Slow!Broken Gauge, 10, 20, 50\n", "my.cfg");
  const std::string slow_dir = fs::path(slow).parent_path().string(),
                    endless_dir = fs::path(endless).parent_path().string();
  std::atomic<bool> stop{false};
  struct Case {
    const std::string& dir;
    std::chrono::milliseconds per_call, per_gauge_frame;
    bool stopped;
    const char* says;  // nullptr: the frame runs
  } cases[] = {
      {slow_dir, 0ms, 0ms, false, nullptr},
      {slow_dir, 60s, 0ms, false, nullptr},
      {endless_dir, 1ms, 0ms, false, "Slow.gau: the value routine of needle 300 ran longer than 1 ms (stopped at "},
      {endless_dir, 60s, 1ms, false,
       "Slow.gau: the value routine of needle 300 ran past its gauge's 1 ms a frame (stopped at "},
      {slow_dir, 0ms, 0ms, true, "Slow.gau: Update was not run: the host is stopping"},
  };
  for (const Case& c : cases) {
    stop = false;
    Variables v;
    PanelWindowView view(f, f.windows[0], c.dir, &v, ModuleLookup::kGau, ModuleFaults::kSetAside);
    ASSERT_TRUE(view.gauges()[0].gauge) << view.gauges()[0].error;
    std::vector<std::string> busy;
    CallTimeLimits limits;
    limits.per_call = c.per_call;
    limits.per_gauge_frame = c.per_gauge_frame;
    limits.stop = &stop;
    limits.instructions = UINT64_MAX;
    limits.busy = [&](const std::string& call) { busy.push_back(call); };
    limits.busy_after = 0ms;
    {
      CallTimeScope bounds(limits);
      stop = c.stopped;
      view.Update();
    }
    const std::string& error = view.gauges()[0].error;
    if (c.says == nullptr) {
      EXPECT_EQ(error, "");
      EXPECT_TRUE(view.gauges()[0].gauge);
    } else {
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
      EXPECT_FALSE(view.gauges()[0].gauge);
    }
    // Others are told which routine holds the thread, and when it no longer does.
    if (!c.stopped) {
      EXPECT_EQ(busy, (std::vector<std::string>{"Slow's value routine of needle 300", ""}));
    }
  }
  // A stop asked for while a call runs (here by the busy notice itself) ends it where it stands.
  Variables v;
  PanelWindowView view(f, f.windows[0], endless_dir, &v, ModuleLookup::kGau, ModuleFaults::kSetAside);
  stop = false;
  {
    CallTimeLimits limits;
    limits.stop = &stop;
    limits.instructions = UINT64_MAX;
    limits.busy = [&](const std::string&) { stop = true; };
    limits.busy_after = 0ms;
    CallTimeScope bounds(limits);
    view.Update();
  }
  EXPECT_NE(view.gauges()[0].error.find("needle 300 was stopped at "), std::string::npos) << view.gauges()[0].error;
  fs::remove_all(slow_dir);
  fs::remove_all(endless_dir);
}

TEST(ScenarioTest, VariablesMoveLinearlyBetweenTheirKeyframes) {
  Scenario s = ParseScenario("# fuel\n10 304=100 61=5\n0 304=0\n20 click 5,6\n15 click Window01 1,2\n", "f.txt");
  EXPECT_EQ(s.duration, 20);
  struct Case {
    double time, fuel, speed;
  } cases[] = {{-1, 0, 5}, {0, 0, 5}, {2.5, 25, 5}, {10, 100, 5}, {30, 100, 5}};
  for (const Case& c : cases) {
    Variables v;
    ApplyScenario(s, c.time, v);
    EXPECT_DOUBLE_EQ(v.Get(304), c.fuel) << c.time;
    EXPECT_DOUBLE_EQ(v.Get(61), c.speed) << c.time;
  }
  ASSERT_EQ(s.clicks.size(), 2u);
  EXPECT_EQ(s.clicks[0].window, "Window01");
  // Keyframes at the ends of the double range move between them without overflowing.
  Scenario far = ParseScenario("0 1=-1e308\n1 1=1e308\n", "f.txt");
  for (double t : {0.0, 0.25, 0.5, 1.0}) {
    Variables v;
    ApplyScenario(far, t, v);
    EXPECT_TRUE(std::isfinite(v.Get(1))) << t;
  }
  EXPECT_EQ(s.clicks[1].at.y, 6);
}

TEST(ScenarioTest, MistakesNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"soon 304=1\n", "line 1: time: 'soon' is not a number"},
      {"\n5\n", "line 2: a time with nothing to do"},
      {"5 304=lots\n", "line 1: keyframe 304=lots: value: 'lots' is not a number"},
      {"5 304=1 304=2\n", "line 1: variable 304 is given twice for 5 s"},
      {"5 304=nan\n", "line 1: 304=nan: a keyframe needs a finite value"},
      {"5 click 7\n", "line 1: click 7: expected X,Y"},
      {"-1 304=0\n", "line 1: time -1 is not from 0 to 3600 seconds"},
      {"# nothing\n", "the scenario sets nothing"},
  };
  for (const Case& c : cases) {
    try {
      ParseScenario(c.text, "f.txt");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const InputError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(std::string("f.txt: ") + c.says), std::string::npos) << what << "\nexpected: " << c.says;
      EXPECT_EQ(what.find("f.txt", 1), std::string::npos) << "the file named twice: " << what;
    }
  }
  // A binary file read as a scenario: its bytes shown escaped, a NUL among them, and cut short.
  const std::string binary = std::string("\x01\x7f\0\xff", 4) + std::string(100, 'z') + " 304=1\n";
  try {
    ParseScenario(binary, "f.txt");
    ADD_FAILURE() << "accepted binary";
  } catch (const InputError& e) {
    EXPECT_NE(std::string(e.what()).find("line 1: time: '\\x01\\x7F\\x00\xffzzz"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("zzz...' is not a number"), std::string::npos) << e.what();
  }
}

// The panel folder offers the files that read as scenarios, whatever they are named, and no other: a repository
// root holds a build file and notes ending in .txt beside its panel.
TEST(ScenarioTest, APanelFolderOffersTheFilesThatReadAsScenarios) {
  namespace fs = std::filesystem;
  const fs::path dir = FreshDir();
  const std::string comment_header = "# " + std::string(5000, '-') + "\n";
  const std::pair<const char*, std::string> files[] = {
      {"panel.cfg", "[Window00]\nsize_mm=100\n"},
      {"flight.txt", "# climb\n0 61=0\n10 61=120\n"},
      {"climb.scn",
       "\xEF\xBB\xBF"
       "0 61=10 74=0\n5 click 10,10\n"},
      // Its mistake lies beyond what the list reads: loading it names the line.
      {"long.txt", "0 61=0\n" + std::string(5000, '\n') + "later 61=1\n"},
      {"CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\nadd_subdirectory(host)\n"},
      {"notes.txt", "10 things to try on the panel\n"},
      {"notice.txt", "build failed: gauges/new/x/x.cpp:3: error: expected ';'\n"},
      {"empty.txt", ""},
      {"comments.txt", "# nothing yet\n"},
      {"nul.txt", std::string("0 61=1\n\0", 9)},
      {"header.txt", comment_header + "0 61=1\n"},  // nothing in its first 4 KiB but a comment
      {"one_line.txt", "0 61=1 " + std::string(5000, ' ') + "\n"},
      {".hidden.txt", "0 61=1\n"},
  };
  for (const auto& [name, text] : files) std::ofstream(dir / name, std::ios::binary) << text;
  fs::create_directory(dir / "folder.txt");
  EXPECT_EQ(ScenarioFilesBeside((dir / "panel.cfg").string()),
            (std::vector<std::string>{"climb.scn", "flight.txt", "long.txt"}));
  EXPECT_THROW(ReadScenario((dir / "long.txt").string()), InputError);
}

TEST(ScenarioTest, NeedlesFollowTheKeyframesWithinTheirStepLimitFrameByFrame) {
  PanelFile f = ParsePanelFile("[Window00]\nsize_mm=300\ngauge00=Halvirk_Fuel!Fuel Indicator, 0, 0\n", "p.cfg");
  Scenario s = ParseScenario("0 304=0\n1 304=110\n", "f.txt");
  Variables v;
  PanelWindowView view(f, f.windows[0], GAUGE_WIN32_MODULE_DIR, &v);
  const ElementState& needle = view.gauges()[0].gauge->elements()[1];
  double last = 0;
  for (int k = 0; k <= 36; ++k) {
    ApplyScenario(s, k / 18.0, v);
    view.Update();
    if (k > 0) {
      EXPECT_LE(std::abs(needle.angle - last), 6.0 + 1e-9) << "frame " << k;
    }
    last = needle.angle;
  }
  // 110 degrees of scale at 6 a frame: there by frame 19, and it stays.
  EXPECT_NEAR(Reduced(needle.angle), 325.04, 0.01);
}

// Played on, a scenario sets a variable only where its keyframes move it, and at each keyframe it passes: a
// variable it holds is left to clicks and to the user meanwhile.
TEST(ScenarioTest, PlayingOnSetsOnlyWhatTheKeyframesMove) {
  const Scenario s = ParseScenario("0 76=29.8 61=0\n10 61=100 76=29.8\n20 61=100 76=30\n", "f.txt");
  struct Case {
    double from, to;
    std::map<int32_t, double> set;
  } cases[] = {
      {1, 2, {{61, 20}}},                  // the speed moves, the setting is held
      {12, 13, {{76, 29.86}}},             // the setting moves, the speed is held
      {9.9, 10, {{61, 100}, {76, 29.8}}},  // a keyframe passed sets what it gives
      {19, 21, {{61, 100}, {76, 30}}},     // passed between two frames, too
      {25, 26, {}},                        // after the last keyframe everything is held
  };
  for (const Case& c : cases) {
    std::map<int32_t, double> set;
    s.ForEachValueMoving(c.from, c.to, [&](int32_t id, double v) { set[id] = v; });
    ASSERT_EQ(set.size(), c.set.size()) << c.from << " to " << c.to;
    for (const auto& [id, v] : c.set) EXPECT_NEAR(set[id], v, 1e-9) << c.from << " to " << c.to << ": " << id;
  }
}

// A session plays its scenario at the panel rate, frame k at k/18 s: keyframes applied, clicks made when their time
// comes and said with what they changed, and the clock stopped at the end. A seek clicks nothing in between.
TEST(SessionTest, PlaysItsScenarioFrameByFrameWithItsClicks) {
  Session::Options o;
  o.gauge_dir = GAUGE_WIN32_MODULE_DIR;
  Session session(
      ParsePanelFile("[Window00]\nsize_mm=300\ngauge00=Druvenna_Altimeter!Druvenna Altimeter, 0, 0\n", "p.cfg"), o);
  ASSERT_TRUE(session.window(0).gauges()[0].gauge) << session.window(0).gauges()[0].error;
  // The right half of the knob raises the pressure setting: find a face pixel that does.
  const Gauge& altimeter = *session.window(0).gauges()[0].gauge;
  std::optional<Point> knob;
  for (const MouseArea& a : altimeter.mouse_areas())
    if (AreaDoes(a.record).find("raises the pressure") != std::string::npos)
      knob = Point{static_cast<int32_t>(a.box.x0 + a.box.width() / 2),
                   static_cast<int32_t>(a.box.y0 + a.box.height() / 2)};
  ASSERT_TRUE(knob);
  const PanelWindowView::Placed& placed = session.window(0).gauges()[0];
  const int x = placed.origin.x + static_cast<int>(knob->x * placed.scale_x);
  const int y = placed.origin.y + static_cast<int>(knob->y * placed.scale_y);
  session.LoadScenario(
      ParseScenario("0 76=29.92 74=0\n1 74=1000\n0.5 click " + std::to_string(x) + "," + std::to_string(y) + "\n",
                    "f.txt"),
      "f.txt");
  session.Step();  // not playing: the scenario's clock stands
  EXPECT_EQ(session.time(), 0);
  ASSERT_TRUE(session.Play(true));
  std::vector<std::pair<double, std::string>> clicks;
  int frames = 0;
  for (; session.playing() && frames < 100; ++frames) {
    EXPECT_EQ(session.time(), std::min(1.0, frames / 18.0));
    for (auto& c : session.Step().clicks) clicks.push_back(c);
  }
  EXPECT_EQ(frames, 19);  // 0 s to 1 s
  EXPECT_EQ(session.variables().Get(74), 1000);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].first, 0.5);
  EXPECT_EQ(clicks[0].second,
            "click (" + std::to_string(x) + "," + std::to_string(y) +
                "): Druvenna Altimeter: raises the pressure setting by 0.01 inHg (event 65883), which turns the "
                "barometric pressure setting card counterclockwise; 76 barometric "
                "pressure setting: 29.92 -> 29.93 inHg");
  EXPECT_EQ(session.log().back(), clicks[0].second);
  // The setting is only held by the scenario: the click's change lasts; a seek sets every variable again.
  EXPECT_DOUBLE_EQ(session.variables().Get(76), 29.93);
  // Moved past the click: it is not made; played again from the end, it is.
  ASSERT_TRUE(session.Seek(0.75));
  EXPECT_DOUBLE_EQ(session.variables().Get(76), 29.92);
  EXPECT_FALSE(session.Seek(1.5));
  ASSERT_TRUE(session.Play(true));
  while (session.playing()) EXPECT_TRUE(session.Step().clicks.empty());
  ASSERT_TRUE(session.Play(true));
  EXPECT_EQ(session.time(), 0);
  int made = 0;
  while (session.playing()) made += static_cast<int>(session.Step().clicks.size());
  EXPECT_EQ(made, 1);
  // Once at rest, a frame moves nothing.
  for (int k = 0; k < 60; ++k) session.Step();
  EXPECT_FALSE(session.Step().moved);
  session.variables().Set(74, 2000);
  EXPECT_TRUE(session.Step().moved);
  session.Kill();
}

// What a failure does is said once, by the session, for every command that shows it.
TEST(SessionTest, SaysWhatEachFailureDoesAndPutsItInForce) {
  Session::Options o;
  o.gauge_dir = GAUGE_WIN32_MODULE_DIR;
  Session session(ParsePanelFile("[Window00]\nsize_mm=300\ngauge00=Halvirk_Fuel!Fuel Indicator, 0, 0\n", "p.cfg"), o);
  const auto effects = session.FailureEffects();
  ASSERT_FALSE(effects.empty());
  const int32_t key = effects.front().key;
  const std::vector<std::string>& said = effects.front().gauges;
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("Fuel Indicator: ", 0), 0u) << said[0];
  EXPECT_EQ(effects.front().does.rfind("Fuel Indicator ", 0), 0u) << effects.front().does;
  EXPECT_TRUE(session.ListsFailure(key));
  EXPECT_FALSE(session.ListsFailure(key + 100000));
  EXPECT_EQ(session.Fail(key, true), "failure " + std::to_string(key) + " in force");
  EXPECT_EQ(session.failures(), std::set<int32_t>{key});
  EXPECT_EQ(session.Fail(key, false), "failure " + std::to_string(key) + " cleared");
  EXPECT_TRUE(session.failures().empty());
  session.Kill();
}

}  // namespace
}  // namespace gaugehost::testing
