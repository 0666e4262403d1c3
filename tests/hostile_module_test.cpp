// Modules whose records ask too much of the host or point it astray: each gets an error naming what is wrong, or
// is drawn within bounded memory, never a crash.
#include <gtest/gtest.h>

#include "host/draw/layers.h"
#include "host/scene/gauge.h"
#include "tests/gau_fixture.h"

namespace gaugehost {
namespace {

// A module may show one large bitmap through many element records: it is decoded once, and its picture made once,
// so memory grows with the bitmaps, not with the number of elements showing them.
TEST(HostileModule, ElementsShowingOneBitmapShareIt) {
  Variables variables;
  Gauge gauge(OpenModule(testing_fixture::Fixture("Repeated.gau")), &variables);
  gauge.Load();
  gauge.Install();
  gauge.Initialize();
  gauge.Update();
  const std::vector<ElementState>& e = gauge.elements();
  ASSERT_EQ(e.size(), 49u);
  EXPECT_EQ(e[1].bitmap().width, 2048);
  for (size_t i = 2; i < e.size(); ++i) {
    EXPECT_EQ(&e[i].bitmap(), &e[1].bitmap()) << i;
    EXPECT_EQ(&e[i].picture(), &e[1].picture()) << i;
  }
  EXPECT_NE(&e[0].picture(), &e[1].picture());
  const Picture drawn = Compose(gauge, 1.0);
  EXPECT_EQ(drawn.width, 32);
}

}  // namespace
}  // namespace gaugehost
