// Frames drawn incrementally are the frames drawn whole: the window painter redraws only what changed.
#include "host/draw/painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "host/draw/composition.h"
#include "tests/gau_fixture.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

class PainterTest : public ::testing::TestWithParam<bool> {};

std::string PanelDir(bool emulated) { return emulated ? GAUGE_WIN32_MODULE_DIR : GAUGE_NATIVE_MODULE_DIR; }
ModuleLookup Lookup(bool emulated) { return emulated ? ModuleLookup::kGau : ModuleLookup::kNative; }

// The sample panel: gauges at a scale that is not whole, sprites, lamps that appear; native modules are found by
// the same names.
PanelFile SamplePanel() { return ReadPanelFile(std::string(GAUGE_TEST_DATA_DIR) + "/../../panels/sample_panel.cfg"); }

TEST_P(PainterTest, EveryIncrementalFrameIsTheWholeFrame) {
  PanelFile file = SamplePanel();
  Variables v;
  PanelWindowView view(file, file.windows[0], PanelDir(GetParam()), &v, Lookup(GetParam()));
  WindowPainter painter(view);
  std::mt19937 random(12);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  struct Range {
    int32_t id;
    double lo, hi;
  } ranges[] = {{61, 0, 250},    {74, -500, 20000}, {76, 28, 31},    {78, -40, 40},   {80, -90, 90},  {69, -20, 20},
                {70, -900, 900}, {65, -6000, 6000}, {152, 0, 60000}, {128, 0, 2000},  {136, 0, 8000}, {147, 0, 20000},
                {303, 0, 50},    {304, 0, 50},      {305, 0, 50},    {331, 0, 16383}, {333, 0, 16383}};
  int partial = 0;
  for (int frame = 0; frame < 400; ++frame) {
    // Most frames move a few things, some nothing at all, a few jump far.
    int changes = std::uniform_int_distribution<int>(0, 3)(random);
    for (int c = 0; c < changes; ++c) {
      const Range& r = ranges[random() % std::size(ranges)];
      v.Set(r.id, uniform(r.lo, r.hi));
    }
    if (frame % 37 == 5) v.Set(331, frame % 2 ? 16383 : 0), v.Set(333, frame % 2 ? 16383 : 0);  // lamps on, off
    if (frame % 53 == 7) view.Click(610, 300);                                                  // the knob
    if (frame % 41 == 3) {
      // Failures in and out of force on a gauge or two.
      for (PanelWindowView::Placed& p : view.gauges())
        p.gauge->SetFailures(random() % 3 == 0 ? std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}
                                               : std::vector<int32_t>{});
    }
    if (frame == 200) {
      // A gauge moved by the panel maker: its old and new places are redrawn.
      view.gauges()[4].origin.x += 7;
      view.gauges()[4].origin.y -= 3;
    }
    view.Update();
    view.Draw();
    const std::vector<Rect>& changed = painter.Paint();
    if (!changed.empty() && !(changed[0] == WholeOf(painter.picture()))) ++partial;
    const Picture whole = DrawWindow(view);
    ASSERT_EQ(painter.picture().rgba, whole.rgba) << "frame " << frame;
  }
  EXPECT_GT(partial, 200) << "most frames redraw only a part of the window";
}

TEST_P(PainterTest, AFrameInWhichNothingMovedDrawsAndRedrawsNothing) {
  PanelFile file = SamplePanel();
  Variables v;
  v.Set(61, 120), v.Set(331, 16383), v.Set(333, 16383), v.Set(80, 10);
  PanelWindowView view(file, file.windows[0], PanelDir(GetParam()), &v, Lookup(GetParam()));
  WindowPainter painter(view);
  for (int i = 0; i < 60; ++i) view.Update(), view.Draw(), painter.Paint();  // needles reach their places
  auto draws = [&] {
    std::vector<uint64_t> d;
    for (const PanelWindowView::Placed& p : view.gauges()) d.push_back(p.gauge->draws());
    return d;
  };
  const std::vector<uint64_t> before = draws();
  view.Update();
  EXPECT_FALSE(view.Draw());
  EXPECT_TRUE(painter.Paint().empty());
  EXPECT_EQ(draws(), before) << "no gauge draws when nothing moved";
  // One needle moving: its gauge alone draws, once, and a small part of the window is redrawn.
  v.Set(61, 121);
  view.Update();
  EXPECT_TRUE(view.Draw());
  EXPECT_FALSE(view.Draw());
  int64_t area = 0;
  for (const Rect& r : painter.Paint()) area += r.area();
  EXPECT_GT(area, 0);
  EXPECT_LT(area, painter.picture().width * painter.picture().height / 10);
  const std::vector<uint64_t> after = draws();
  for (size_t g = 0; g < after.size(); ++g)
    EXPECT_EQ(after[g], before[g] + (g == 0 ? 1 : 0)) << view.gauges()[g].entry.module;
}

// A window with the broken gauge (broken by `fault`) and the airspeed indicator, their modules in a fresh folder;
// a gauge that faults is set aside.
class PainterFaultTest : public ::testing::Test {
 protected:
  void Open(const std::string& fault, const std::string& gauges) {
    dir_ = FreshDir();
    std::filesystem::copy_file(testing_fixture::BrokenGauge(fault), dir_ / "Broken.gau");
    std::filesystem::copy_file(ModulePath("Corvale_Airspeed", true), dir_ / "Corvale_Airspeed.gau");
    file_ = ParsePanelFile(
        "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=400,300\nBACKGROUND_COLOR=10,20,30\n" + gauges,
        "fault.cfg");
    view_ = std::make_unique<PanelWindowView>(file_, file_.windows[0], dir_.string(), &variables_, ModuleLookup::kGau,
                                              ModuleFaults::kSetAside);
  }
  void TearDown() override {
    view_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  PanelFile file_;
  Variables variables_;
  std::unique_ptr<PanelWindowView> view_;
};

TEST_F(PainterFaultTest, AGaugeWhoseDrawFaultsIsSetAsideAndTheWindowDrawnWithoutIt) {
  // Its first Draw faults: the gauge is set aside, and its place is painted with the background.
  Open("MEMORY_FAULT",
       "gauge00=Corvale_Airspeed!Corvale Airspeed Gauge, 10, 10, 150\ngauge01=Broken!Broken Gauge, 200, 50, 80\n");
  PanelWindowView& view = *view_;
  WindowPainter painter(view);
  for (int frame = 0; frame < 3; ++frame) {
    variables_.Set(61, 100 + 20 * frame);
    view.Update();
    view.Draw();
    painter.Paint();
    ASSERT_FALSE(view.gauges()[1].gauge);
    EXPECT_NE(view.gauges()[1].error.find("Draw"), std::string::npos) << view.gauges()[1].error;
    ASSERT_EQ(painter.picture().rgba, DrawWindow(view).rgba) << "frame " << frame;
  }
  const uint8_t* place = painter.picture().At(240, 90);
  EXPECT_EQ((std::vector<int>{place[0], place[1], place[2]}), (std::vector<int>{10, 20, 30}));
}

TEST_F(PainterFaultTest, AGaugeInstallingAnewInItsDrawIsPaintedFromItsNewPictures) {
  // Its Draw frees the pictures of its elements and installs new ones: the painter finds its layers again.
  Open("REINSTALLS", "gauge00=Broken!Broken Gauge, 20, 10, 150\n");
  PanelWindowView& view = *view_;
  WindowPainter painter(view);
  for (int frame = 0; frame < 3; ++frame) {
    variables_.Set(500, 10.0 * frame);
    view.Update();
    view.Draw();
    painter.Paint();
    ASSERT_TRUE(view.gauges()[0].gauge) << view.gauges()[0].error;
    ASSERT_EQ(painter.picture().rgba, DrawWindow(view).rgba) << "frame " << frame;
  }
}

// The window as the rules say, layer by layer: the colour, then each gauge's layers within its own pixels.
Picture LayerByLayer(PanelWindowView& view) {
  Picture window(view.window().width, view.height());
  Fill(window, view.window().background.value_or(Rgb{0, 0, 0}));
  for (PanelWindowView::Placed& p : view.gauges()) {
    const Rect area =
        Rect{p.origin.x, p.origin.y, p.origin.x + p.width, p.origin.y + p.height}.Intersect(WholeOf(window));
    PictureStore store;
    DrawLayers(window, GaugeLayers(*p.gauge, store, p.scale_x, p.scale_y, p.origin), area);
  }
  return window;
}

TEST_P(PainterTest, GaugesAtTheirOwnSizeArePaintedAsLayerByLayer) {
  // Faces on whole pixels are laid with the window's colour in one pass, except where a gauge before overlaps: the
  // attitude indicator over the airspeed indicator's corner, the undercarriage lamps over the window's edge.
  PanelFile file = ParsePanelFile(
      "[Window Titles]\nWindow00=Main\n[Window00]\nsize_mm=700,340\nbackground_color=38,42,46\n"
      "gauge00=Corvale_Airspeed!Corvale Airspeed Gauge, 10, 10, 276\n"
      "gauge01=Corvale_Attitude!Corvale Attitude Indicator, 250, 20, 314\n"
      "gauge02=Corvale_Gear!Corvale Gear Indicator, 650, 290, 79\n",
      "own-size.cfg");
  Variables v;
  PanelWindowView view(file, file.windows[0], PanelDir(GetParam()), &v, Lookup(GetParam()));
  WindowPainter painter(view);
  for (int frame = 0; frame < 12; ++frame) {
    v.Set(61, 100 + 9 * frame), v.Set(78, frame - 6), v.Set(80, 5 * frame - 30);
    v.Set(331, frame % 3 ? 16383 : 0), v.Set(333, frame % 3 ? 16383 : 0);
    view.Update();
    view.Draw();
    if (frame % 4 == 0) painter.Invalidate();
    painter.Paint();
    ASSERT_EQ(painter.picture().rgba, LayerByLayer(view).rgba) << "frame " << frame;
  }
}

TEST(MergeRectsTest, JoinsWhatIsCheaperJoined) {
  EXPECT_EQ(MergeRects({{0, 0, 10, 10}, {5, 5, 15, 15}}), (std::vector<Rect>{{0, 0, 15, 15}}));
  EXPECT_EQ(MergeRects({{0, 0, 100, 100}, {500, 500, 600, 600}}).size(), 2u);
  EXPECT_EQ(MergeRects({{0, 0, 0, 10}, {3, 3, 4, 4}}), (std::vector<Rect>{{3, 3, 4, 4}}));
}

// The shown windows in one picture, frame after frame, while pages hold some pictures a while: each picture handed
// out is the windows as they stand on the grey, differs from the one before only where it says, and never changes
// while anyone holds it.
TEST(CompositionTest, EachPictureIsTheWindowsAsTheyStandAndStaysAsHandedOut) {
  std::mt19937 random(7);
  auto any = [&](int n) { return static_cast<int>(random() % n); };
  Picture left(40, 30), right(40, 50);
  Composition composition;
  std::vector<std::pair<std::shared_ptr<const Picture>, std::vector<uint8_t>>> held;  // with its pixels as handed out
  Picture before;
  for (int frame = 0; frame < 300; ++frame) {
    std::vector<Rect> changed[2];
    for (int k = 0; k < 2; ++k) {
      Picture& canvas = k ? right : left;
      for (int n = any(4); n-- > 0;) {
        const Rect r =
            Rect::FromSize(any(canvas.width), any(canvas.height), 1 + any(12), 1 + any(12)).Intersect(WholeOf(canvas));
        Fill(canvas, Rgb{uint8_t(any(256)), uint8_t(any(256)), uint8_t(any(256))}, r);
        changed[k].push_back(r);
      }
    }
    // The second window moved twice, and for a while the two swapped: the same size, the gap elsewhere.
    const int64_t asked = 30 + frame / 100 * 20;
    const bool swapped = frame >= 150 && frame < 180;
    Picture* first = swapped ? &right : &left;
    Picture* second = swapped ? &left : &right;
    const Composition::Part parts[] = {{first, 0, &changed[swapped]}, {second, asked, &changed[!swapped]}};
    const std::optional<Composition::Frame> f = composition.Compose(parts, frame % 71 == 9);
    if (!f) {
      EXPECT_TRUE(changed[0].empty() && changed[1].empty()) << "frame " << frame;
      continue;
    }
    const int x = static_cast<int>(std::max<int64_t>(41, asked));
    Picture expected(x + second->width, 50);
    Fill(expected, Rgb{40, 40, 40});
    for (auto [canvas, at] : {std::pair{first, 0}, std::pair{second, x}})
      for (int y = 0; y < canvas->height; ++y)
        std::memcpy(expected.At(at, y), canvas->At(0, y), size_t(canvas->width) * 4);
    ASSERT_EQ(f->picture->rgba, expected.rgba) << "frame " << frame;
    if (!f->whole) {
      ASSERT_EQ(before.width, expected.width);
      for (int y = 0; y < expected.height; ++y)
        for (int px = 0; px < expected.width; ++px) {
          const bool said = std::any_of(f->changed.begin(), f->changed.end(), [&](const Rect& r) {
            return !r.Intersect(Rect::FromSize(px, y, 1, 1)).Empty();
          });
          ASSERT_TRUE(said || !std::memcmp(before.At(px, y), expected.At(px, y), 4))
              << "frame " << frame << " pixel " << px << "," << y;
        }
    }
    before = expected;
    // A page slow to let go keeps one now and then; the others are let go at once.
    if (any(5) == 0) held.emplace_back(f->picture, f->picture->rgba);
    if (any(3) == 0 && !held.empty()) held.erase(held.begin() + any(static_cast<int>(held.size())));
    for (const auto& [picture, pixels] : held) ASSERT_EQ(picture->rgba, pixels) << "frame " << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, PainterTest, ::testing::Bool(), BuildName);

}  // namespace
}  // namespace gaugehost::testing
