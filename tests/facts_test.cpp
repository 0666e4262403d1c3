// What a module means, studied once and worded once: the words every command uses must say what the picture shows.
#include "host/scene/facts.h"

#include <gtest/gtest.h>

#include <cmath>

#include "frame/gauge_records.h"
#include "host/draw/raster.h"
#include "host/scene/session.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

class FactsTest : public ::testing::TestWithParam<bool> {};

const AreaFacts& Half(const ModuleFacts& facts, const std::string& part) {
  for (const AreaFacts& a : facts.areas)
    if (a.clickable && a.part == part) return a;
  throw std::runtime_error("no " + part);
}

// The altimeter's knob turns its pressure card: a raise turns it the way the rasteriser draws a growing turn.
TEST_P(FactsTest, ACardTurnIsSaidTheWayItIsDrawn) {
  const std::string path = ModulePath("Druvenna_Altimeter", GetParam());
  const auto facts = StudyModule(path);
  const AreaFacts& raise = Half(*facts, "right half");
  const AreaFacts& lower = Half(*facts, "left half");
  EXPECT_EQ(raise.moves, "turns the barometric pressure setting card counterclockwise");
  EXPECT_EQ(lower.moves, "turns the barometric pressure setting card clockwise");
  EXPECT_EQ(raise.direction, 1);
  EXPECT_EQ(lower.direction, -1);

  // The raise grows the card's turn...
  GaugeRun run(OpenModule(path), facts->StateValues(FlightStates().front()));
  run.Update();
  size_t card = 0;
  while (run.gauge().elements()[card].record.kind != ELEMENT_SPRITE) ++card;
  const double before = run.Update()[card].turn;
  const Rect box = run.gauge().mouse_areas()[&raise - facts->areas.data()].box;
  run.Click({static_cast<int>(box.x0 + box.width() / 2), static_cast<int>(box.y0 + box.height() / 2)}, facts.get());
  EXPECT_GT(run.Update()[card].turn, before);
  // ...and a growing turn shows the texture's 3 o'clock at 12 o'clock: counterclockwise on the face.
  const Picture texture(64, 64);
  const SpritePlacement place{{0, 0}, {100, 100}, 0, 0, 90, 1, 1, {0, 0}};
  const Transform t = SpriteTexture(1, 1, texture, place);
  const double fx = 100.5, fy = 100.5 - 10;  // ten pixels above the centre
  EXPECT_NEAR(t.xx * fx + t.xy * fy + t.x0, 32 + 10, 1e-9);
  EXPECT_NEAR(t.yx * fx + t.yy * fy + t.y0, 32, 1e-9);

  // Needles and cards: one convention for every element.
  ElementRecord needle{}, sprite{};
  needle.kind = ELEMENT_NEEDLE;
  sprite.kind = ELEMENT_SPRITE;
  ElementReading at_rest, turned;
  turned.angle = turned.turn = 10;
  EXPECT_EQ(ElementMotion(needle, at_rest, turned).words, "turns 10° clockwise");
  EXPECT_EQ(ElementMotion(needle, at_rest, turned).direction, 1);
  EXPECT_EQ(ElementMotion(sprite, at_rest, turned).words, "turns 10° counterclockwise");
  EXPECT_EQ(ElementMotion(sprite, at_rest, turned).direction, -1);
}

// One study gives every presenter its words: variables, elements, failures and areas.
TEST_P(FactsTest, AModuleIsWordedOnce) {
  const auto facts = StudyModule(ModulePath("Druvenna_Altimeter", GetParam()));
  ASSERT_EQ(facts->variables.size(), 2u);
  EXPECT_EQ(facts->Variable(74).Name(), "74 altitude");
  EXPECT_EQ(facts->Variable(76).Amount(29.92), "29.92 inHg");
  EXPECT_EQ(facts->Variable(76).min, 28.1);
  EXPECT_EQ(facts->Variable(76).max, 31.5);
  EXPECT_EQ(facts->Variable(12345).Name(), "variable 12345");
  std::vector<std::string> labels;
  for (const ElementFacts& e : facts->elements) labels.push_back(e.label);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"face 200", "card 600", "short hand 300", "medium hand 400", "long hand 500"}));
  ASSERT_NE(facts->Failure(3), nullptr);
  EXPECT_EQ(facts->Failure(3)->words,
            "holds its last value (face 200, short hand 300, medium hand 400 and long hand 500)");
  EXPECT_EQ(facts->areas.front().name, "the whole gauge");
  EXPECT_EQ(Half(*facts, "left half").name, "left half of the area at the lower left");
  EXPECT_EQ(facts->failure, "");
}

INSTANTIATE_TEST_SUITE_P(Builds, FactsTest, ::testing::Bool(), BuildName);

}  // namespace
}  // namespace gaugehost::testing

namespace gaugehost::testing {
namespace {

// The simulator's raw numbers in everyday units, from the constants the gauges compute with.
TEST(VariableFactsTest, RawNumbersReadInEverydayUnits) {
  const struct {
    int32_t id;
    double raw;
    const char* reads;
  } cases[] = {
      {65, 1254.4, "1000 ft/min"},
      {147, 0, "16 °C on the dial"},
      {147, 16384, "104 °C on the dial"},
      {152, 29920, "29.92 inHg"},
      {331, 0, "up"},
      {331, 16382, "in transit"},
      {331, 16383, "down"},
      {61, 120, "120 knots"},
      {128, 5460, "100 % raise"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeVariable(c.id).Everyday(c.raw), c.reads) << c.id << " " << c.raw;
  EXPECT_NE(DescribeVariable(74).not_modelled, "");
  EXPECT_EQ(DescribeVariable(61).not_modelled, "");
}

}  // namespace
}  // namespace gaugehost::testing
