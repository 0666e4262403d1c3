// The undercarriage indicator: which lamp its Update lights for each pair of positions, on both builds, and
// what the panel then shows.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "frame/gauge_records.h"
#include "frame/host_numbers.h"
#include "tests/dial_checks.h"

namespace gaugehost::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr uint32_t kLampFlags = IMAGE_TRANSPARENCY | IMAGE_ERASE | IMAGE_BRIGHT;
constexpr uint32_t kHidden = IMAGE_HIDDEN;

enum Lit { kNone, kDown, kUp };

const char* LitName(Lit lit) { return lit == kNone ? "no lamp" : lit == kDown ? "DOWN" : "UP"; }

class GearTest : public ::testing::TestWithParam<bool> {
 protected:
  LoadedGauge gauge{"Corvale_Gear", GetParam()};

  // The lamps' image_flags as the module's records hold them now: DOWN is the face's first child, UP its second.
  uint32_t Flags(size_t element) const {
    return RecordReader(gauge.gauge->module()).ImageFlags(gauge.gauge->elements().at(element).record.address);
  }
  uint32_t DownFlags() const { return Flags(1); }
  uint32_t UpFlags() const { return Flags(2); }

  void Update(double a, double b) {
    gauge.variables.Set(VAR_GEAR_POSITION_2, a);
    gauge.variables.Set(VAR_GEAR_POSITION_1, b);
    gauge->Update();
  }
  std::vector<std::string> Names() const { return ServiceNames(*gauge.gauge); }
};

TEST_P(GearTest, InstallRegistersBothPositionsBeforeTheElements) {
  gauge->RecordCalls(true);
  gauge->ClearCalls();
  gauge->Install();
  ASSERT_EQ(Names(), (std::vector<std::string>{"InitializeVariable", "InitializeVariable", "InstallElements",
                                               "InstallMouseRects", "RegisterMouseRects"}));
  RecordReader reader(gauge->module());
  EXPECT_EQ(reader.VariableId(gauge->calls()[0].args[0]), 333);
  EXPECT_EQ(reader.VariableId(gauge->calls()[1].args[0]), 331);
  EXPECT_EQ(gauge->calls()[2].args, (std::vector<uint64_t>{gauge->RootElement(), gauge->module().ResourceHandle()}));
  EXPECT_EQ(gauge->face_size().x, 79);
  EXPECT_EQ(gauge->face_size().y, 102);
  // The panel with two lamps, DOWN listed first, each a leaf over its window; no failure list anywhere.
  const auto& e = gauge->elements();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].children, (std::vector<size_t>{1, 2}));
  EXPECT_EQ(e[0].record.image_flags, IMAGE_TRANSPARENCY | IMAGE_ERASE);
  const uint32_t ids[] = {100, 300, 400};
  const Point positions[] = {{0, 0}, {13, 56}, {13, 19}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(e[i].record.kind, ELEMENT_STATIC_IMAGE) << i;
    EXPECT_EQ(e[i].record.resource_id, ids[i]) << i;
    EXPECT_EQ((std::vector{e[i].record.position.x, e[i].record.position.y}),
              (std::vector{positions[i].x, positions[i].y}))
        << i;
    EXPECT_EQ(e[i].record.failures_address, 0u) << i;
  }
  EXPECT_EQ(e[1].record.next_elements, 0u);
  EXPECT_EQ(e[2].record.next_elements, 0u);
  EXPECT_NE(gauge->linkage().module_init, gauge->linkage().module_deinit);
}

TEST_P(GearTest, UpdateLooksUpBothPositionsThenForwardsTheRoot) {
  gauge.Installed();
  gauge->RecordCalls(true);
  gauge->ClearCalls();
  Update(16383, 16383);
  ASSERT_EQ(Names(), (std::vector<std::string>{"LookupVariable", "LookupVariable", "UpdateElements"}));
  RecordReader reader(gauge->module());
  // The very records Install registered are looked up, A (333) first.
  EXPECT_EQ(reader.VariableId(gauge->calls()[0].args[0]), 333);
  EXPECT_EQ(reader.VariableId(gauge->calls()[1].args[0]), 331);
  EXPECT_EQ(gauge->calls()[2].args, std::vector<uint64_t>{gauge->RootElement()});
}

TEST_P(GearTest, BothLampsAreHiddenUntilTheFirstUpdate) {
  gauge.Installed();
  gauge.variables.Set(VAR_GEAR_POSITION_2, 16383);
  gauge.variables.Set(VAR_GEAR_POSITION_1, 16383);
  gauge->Draw();
  EXPECT_EQ(DownFlags(), IMAGE_HIDDEN | kLampFlags);
  EXPECT_EQ(UpFlags(), IMAGE_HIDDEN | kLampFlags);
}

// Applied one after another on one gauge: each Update decides from the current pair alone, and only the hidden
// bit of each lamp ever changes.
TEST_P(GearTest, LampsFollowTheDecisionTable) {
  struct Case {
    double a, b;
    Lit lit;
  } cases[] = {
      {16383, 16383, kDown},
      {0, 0, kNone},        // straight from fully down to fully up: the red lamp never lights on the
                            // way
      {16383, 16382, kUp},  // 16382 is not fully down
      {16382, 16383, kUp},
      {16382, 16382, kUp},
      {16383, 16383, kDown},
      {10, 10, kUp},  // 10 is not fully up
      {9.9, 9.9, kNone},
      {9.9, 10, kUp},
      {0, 16383, kUp},
      {16383, 0, kUp},
      {-1, -50000, kNone},    // negative values are fully up
      {1e6, 16382.5, kDown},  // anything above 16382 is fully down
      {kInf, kInf, kDown},
      {-kInf, 9.999, kNone},
      {kNaN, kNaN, kNone},  // not a number: fully up, never fully down
      {kNaN, 16383, kUp},
      {16383, kNaN, kUp},
      {kNaN, 0, kNone},
      {5000, 5000, kUp},
      {5000, 0, kUp},
      {0, 5000, kUp},
      {16383, 5000, kUp},
  };
  gauge.Installed();
  for (const Case& c : cases) {
    Update(c.a, c.b);
    EXPECT_EQ(DownFlags(), kLampFlags | (c.lit == kDown ? 0u : kHidden))
        << c.a << ", " << c.b << ": " << LitName(c.lit);
    EXPECT_EQ(UpFlags(), kLampFlags | (c.lit == kUp ? 0u : kHidden)) << c.a << ", " << c.b << ": " << LitName(c.lit);
  }
}

// Mean colour of an inclusive box of the picture.
struct Colour {
  double r, g, b;
};
Colour Mean(const Picture& p, int x0, int y0, int x1, int y1) {
  Colour c{0, 0, 0};
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) c.r += p.At(x, y)[0], c.g += p.At(x, y)[1], c.b += p.At(x, y)[2];
  const double n = (x1 - x0 + 1.0) * (y1 - y0 + 1.0);
  return {c.r / n, c.g / n, c.b / n};
}

// What the panel shows in its two windows, judged from their colour above the letters.
Lit Shown(const Picture& panel) {
  const Colour up = Mean(panel, 14, 20, 64, 24), down = Mean(panel, 14, 57, 64, 61);
  const bool red = up.r > 180 && up.g<100, green = down.g> 150 && down.r < 100;
  EXPECT_FALSE(red && green) << "both lamps lit";
  // An unlit window stays dull: no half-lit state.
  if (!red) {
    EXPECT_LT(up.r, 140);
  }
  if (!green) {
    EXPECT_LT(down.g, 70);
  }
  return red ? kUp : green ? kDown : kNone;
}

TEST_P(GearTest, PanelShowsTheSelectedLamp) {
  struct Case {
    double a, b;
    Lit lit;
  } cases[] = {{16383, 16383, kDown}, {0, 0, kNone}, {0, 16383, kUp}, {5000, 5000, kUp}, {kNaN, kNaN, kNone}};
  gauge.Installed();
  EXPECT_EQ(Shown(Compose(*gauge, 1.0)), kNone) << "before the first update";
  for (const Case& c : cases) {
    Update(c.a, c.b);
    gauge->Draw();
    EXPECT_EQ(Shown(Compose(*gauge, 1.0)), c.lit) << c.a << ", " << c.b << ": " << LitName(c.lit);
  }
}

TEST_P(GearTest, LitLampsCoverTheirWindowsWithTheirLettersOnThePanelLetters) {
  gauge.Installed();
  const Picture dark = Compose(*gauge, 1.0);
  Update(0, 16383);
  const Picture up = Compose(*gauge, 1.0);
  Update(16383, 16383);
  const Picture down = Compose(*gauge, 1.0);
  // The letters stay light where the panel has them; the window between them turns the lamp's colour.
  const auto light = [](const Picture& p, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (p.At(x, y)[0] > 200 && p.At(x, y)[1] > 200 && p.At(x, y)[2] > 200) return true;
    return false;
  };
  for (const Picture* p : {&dark, &up}) EXPECT_TRUE(light(*p, 30, 28, 32, 32)) << "the left stem of the U";
  for (const Picture* p : {&dark, &down}) EXPECT_TRUE(light(*p, 17, 65, 19, 70)) << "the stem of the D";
  EXPECT_GT(up.At(55, 30)[0], 180);
  EXPECT_GT(down.At(62, 67)[1], 150);
  // Nothing outside the windows changes when a lamp lights.
  for (const Picture* p : {&up, &down})
    for (int y : {10, 48, 85})
      for (int x = 0; x < 79; ++x)
        ASSERT_EQ(std::vector<uint8_t>(p->At(x, y), p->At(x, y) + 4),
                  std::vector<uint8_t>(dark.At(x, y), dark.At(x, y) + 4))
            << x << "," << y;
}

TEST_P(GearTest, LampsAreOpaqueAndThePanelHasItsCutCorners) {
  // A lit lamp is drawn over its whole rectangle: not one pure-black pixel in it.
  const Rgb black{0, 0, 0};
  for (uint32_t id : {300u, 400u}) {
    const IndexedBitmap lamp = ModuleBitmap("Corvale_Gear", GetParam(), id);
    ASSERT_EQ(lamp.width, 52);
    ASSERT_EQ(lamp.height, 23);
    int field = 0;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 52; ++x) {
        const Rgb c = lamp.At(x, y);
        ASSERT_NE(c, black) << id << " at " << x << "," << y;
        field += id == 300 ? c.g > 140 && c.r < 60 : c.r > 180 && c.g < 90;
      }
    EXPECT_GT(field, 52 * 23 * 3 / 4) << (id == 300 ? "mostly green" : "mostly red");
  }
  // The panel, x 5 to 72 and y 9 to 89, each corner cut by three one-pixel steps; transparent around it.
  const IndexedBitmap panel = ModuleBitmap("Corvale_Gear", GetParam(), 100);
  ASSERT_EQ(panel.width, 79);
  ASSERT_EQ(panel.height, 102);
  for (int y = 0; y < 102; ++y) {
    const int step = y == 9 || y == 89 ? 3 : y == 10 || y == 88 ? 2 : y == 11 || y == 87 ? 1 : 0;
    for (int x = 0; x < 79; ++x) {
      const bool inside = y >= 9 && y <= 89 && x >= 5 + step && x <= 72 - step;
      ASSERT_EQ(panel.At(x, y) != black, inside) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, GearTest, ::testing::Bool(), BuildName);

}  // namespace
}  // namespace gaugehost::testing
