// The record grammar the engine and the validator share: the element tree walk, failure lists and the mouse list.
#include "host/load/grammar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "frame/gauge_records.h"

namespace gaugehost {
namespace {

// Reduces problems to their kinds, so a test can compare a whole list of problems with one
// EXPECT_EQ while ignoring each problem's address and index.
std::vector<GrammarProblem::What> Whats(const std::vector<GrammarProblem>& problems) {
  std::vector<GrammarProblem::What> out;
  for (const GrammarProblem& p : problems) out.push_back(p.what);
  return out;
}

// --- the element tree ---

struct FakeElement {
  int32_t kind = ELEMENT_STATIC_IMAGE;
  std::vector<uint64_t> children;
  // When set, Read returns no kind for this element, so the walker gets no children from it.
  bool unreadable = false;
};

// An element tree in a map, read as the engine or the validator would read it from a module.
class FakeTree : public ElementTreeReader {
 public:
  explicit FakeTree(std::map<uint64_t, FakeElement> elements) : elements_(std::move(elements)) {}

  // Keeps the address in read_ so that the next Take hands over that element's children; the
  // walker must therefore call Read and then Take for the same element. at() throws on an address
  // missing from the map, so every listed child must be a key.
  std::optional<int32_t> Read(uint64_t address, std::optional<size_t>) override {
    read_ = address;
    if (elements_.at(address).unreadable) return std::nullopt;
    return elements_.at(address).kind;
  }
  // The walker numbers elements in the order it takes them, starting at 0, and each parent is
  // given by that number. The check here enforces that numbering.
  std::optional<std::vector<uint64_t>> Take(size_t index, std::optional<size_t> parent, int depth) override {
    EXPECT_EQ(index, taken.size());
    taken.push_back({read_, parent, depth});
    return elements_.at(read_).children;
  }

  // One entry per element taken, with its parent's number and its depth (the root is 0); the
  // defaulted == lets a test compare the whole sequence.
  struct Taken {
    uint64_t address;
    std::optional<size_t> parent;
    int depth;
    bool operator==(const Taken&) const = default;
  };
  std::vector<Taken> taken;

 private:
  std::map<uint64_t, FakeElement> elements_;
  uint64_t read_ = 0;
};

// Collects every problem instead of stopping at the first one, so a test sees all that the walk
// reports; the root defaults to key 1.
std::vector<GrammarProblem> Walk(FakeTree& tree, uint64_t root = 1) {
  std::vector<GrammarProblem> problems;
  WalkElementTree(root, tree, [&](const GrammarProblem& p) { problems.push_back(p); });
  return problems;
}

TEST(ElementTreeTest, WalksDepthFirstWithEachElementBeforeItsChildren) {
  FakeTree tree({{1, {ELEMENT_STATIC_IMAGE, {2, 4}}},
                 {2, {ELEMENT_NEEDLE, {3}}},
                 {3, {ELEMENT_SPRITE, {}}},
                 {4, {ELEMENT_NEEDLE, {}}}});
  EXPECT_TRUE(Walk(tree).empty());
  // Preorder: element 3's parent is number 1 because element 2 was taken second, and element 4
  // comes back to depth 1 under number 0 only after 2's subtree is done.
  const std::vector<FakeTree::Taken> expected = {{1, std::nullopt, 0}, {2, 0, 1}, {3, 1, 2}, {4, 0, 1}};
  EXPECT_EQ(tree.taken, expected);
}

// In each case the walk skips the bad branch and still takes the later siblings. A cycle or a
// second listing is not taken again. An unknown kind is reported and not taken. An unreadable
// element is skipped with no problem at all.
TEST(ElementTreeTest, StopsAtEachBrokenBranchAndGoesOnWithTheRest) {
  struct Case {
    const char* name;
    std::map<uint64_t, FakeElement> elements;
    std::vector<GrammarProblem::What> problems;
    std::vector<uint64_t> taken;
  } cases[] = {
      {"a child lists its parent",
       {{1, {ELEMENT_STATIC_IMAGE, {2, 3}}}, {2, {ELEMENT_NEEDLE, {1}}}, {3, {ELEMENT_NEEDLE, {}}}},
       {GrammarProblem::kTreeCycle},
       {1, 2, 3}},
      {"an element lists itself", {{1, {ELEMENT_STATIC_IMAGE, {1}}}}, {GrammarProblem::kTreeCycle}, {1}},
      {"two parents list one element",
       {{1, {ELEMENT_STATIC_IMAGE, {2, 3}}}, {2, {ELEMENT_NEEDLE, {3}}}, {3, {ELEMENT_NEEDLE, {}}}},
       {GrammarProblem::kTreeListedTwice},
       {1, 2, 3}},
      {"an unknown kind",
       {{1, {ELEMENT_STATIC_IMAGE, {2, 3}}}, {2, {5, {}}}, {3, {ELEMENT_SPRITE, {}}}},
       {GrammarProblem::kUnknownElementKind},
       {1, 3}},
      {"an element the reader cannot read",
       {{1, {ELEMENT_STATIC_IMAGE, {2, 3}}}, {2, {ELEMENT_NEEDLE, {}, true}}, {3, {ELEMENT_SPRITE, {}}}},
       {},
       {1, 3}},
  };
  for (const Case& c : cases) {
    FakeTree tree(c.elements);
    EXPECT_EQ(Whats(Walk(tree)), c.problems) << c.name;
    std::vector<uint64_t> taken;
    for (const FakeTree::Taken& t : tree.taken) taken.push_back(t.address);
    EXPECT_EQ(taken, c.taken) << c.name;
  }
}

TEST(ElementTreeTest, ProblemsNameTheElementListedAndTheListingOne) {
  // Chain 1, 2, 3, with 3 listing 1 again. The problem names 1 as the element listed and number 2
  // (element 3) as the one listing it.
  FakeTree tree({{1, {ELEMENT_STATIC_IMAGE, {2}}}, {2, {ELEMENT_NEEDLE, {3}}}, {3, {ELEMENT_NEEDLE, {1}}}});
  const std::vector<GrammarProblem> problems = Walk(tree);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].address, 1u);
  EXPECT_EQ(problems[0].parent, std::optional<size_t>(2));  // the third element taken
}

TEST(ElementTreeTest, HoldsAtMostMaxElements) {
  // A chain one longer than the limit: each element lists the next.
  std::map<uint64_t, FakeElement> chain;
  // Element kMaxElements + 1 lists nothing, so the only thing wrong is the length. The walk takes
  // exactly kMaxElements elements and reports one kTreeTooLarge.
  for (uint64_t a = 1; a <= kMaxElements + 1; ++a)
    chain[a] = {ELEMENT_NEEDLE, a <= kMaxElements ? std::vector<uint64_t>{a + 1} : std::vector<uint64_t>{}};
  FakeTree tree(chain);
  EXPECT_EQ(Whats(Walk(tree)), std::vector<GrammarProblem::What>{GrammarProblem::kTreeTooLarge});
  EXPECT_EQ(tree.taken.size(), kMaxElements);
}

TEST(ElementTreeTest, TheEngineStopsAtTheFirstProblemNamingTheModule) {
  // Element 0x1a0 lists the root twice. StopAtFirstProblem throws on the first listing, so the
  // message describes one loop, with the address in hex and prefixed by the module name.
  FakeTree tree({{1, {ELEMENT_STATIC_IMAGE, {0x1a0}}}, {0x1a0, {ELEMENT_NEEDLE, {1, 1}}}});
  try {
    WalkElementTree(1, tree, StopAtFirstProblem("x.gau"));
    FAIL() << "no error";
  } catch (const ModuleError& e) {
    EXPECT_STREQ(e.what(), "x.gau: the element tree loops back to the element at 0x1");
  }
}

// --- failure lists ---

TEST(FailureListTest, EndsAtKeyZeroWithinMaxListLength) {
  // Key 7 counts as a failure and key 0 ends the list. For length kMaxListLength + 1, keys 0 to
  // kMaxListLength - 1 give kMaxListLength failures, and the next nonzero key gives kBroken with
  // one problem. A list of exactly kMaxListLength still ends cleanly.
  for (size_t length : {size_t{0}, size_t{1}, kMaxListLength, kMaxListLength + 1}) {
    std::vector<GrammarProblem> problems;
    FailureListGrammar grammar([&](const GrammarProblem& p) { problems.push_back(p); });
    size_t failures = 0;
    FailureListGrammar::Step step;
    for (size_t i = 0;; ++i) {
      step = grammar.Take(i < length ? 7 : 0);
      if (step != FailureListGrammar::kFailure) break;
      ++failures;
    }
    const bool too_long = length > kMaxListLength;
    EXPECT_EQ(step, too_long ? FailureListGrammar::kBroken : FailureListGrammar::kEnd) << length;
    EXPECT_EQ(failures, too_long ? kMaxListLength : length) << length;
    EXPECT_EQ(problems.size(), too_long ? 1u : 0u) << length;
  }
}

// --- the mouse list ---

TEST(RectTest, EdgesOfAModulesNumbersHoldIn64Bits) {
  // The largest box a 32-bit record can hold, placed in a parent as far out, stays exact.
  const Rect far = Rect::FromSize(INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX);
  // x0 = INT32_MAX plus width INT32_MAX gives x1 = 2 * INT32_MAX = 4294967294, past any 32-bit
  // value, so this holds only because Rect keeps 64 bits.
  EXPECT_EQ(far.x1, int64_t{INT32_MAX} * 2);
  EXPECT_EQ(far.width(), INT32_MAX);
  EXPECT_EQ(far.Shifted(INT32_MAX, 0).x0, int64_t{INT32_MAX} * 2);
  EXPECT_FALSE(FitsPixels(far));
  // Here x1 = INT32_MIN + INT32_MAX = -1, so the box stays within the pixel range.
  EXPECT_TRUE(FitsPixels(Rect::FromSize(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)));
  // A negative size holds nothing, as the module's click test finds.
  EXPECT_TRUE(Rect::FromSize(10, 10, -5, 5).Empty());
  // Width -5 puts x1 at 5, below x0 = 10. The point x = 8 is therefore outside, even though it
  // lies between the two edges.
  EXPECT_FALSE(Rect::FromSize(10, 10, -5, 5).Contains(8, 12));
}

TEST(RectTest, HalfOpenEdgesAndEmptyRectanglesAddNothing) {
  const Rect r = Rect::FromSize(10, 20, 30, 40);  // [10, 40) by [20, 60)
  struct Case {
    int64_t x, y;
    bool inside;
  } cases[] = {{10, 20, true}, {39, 59, true}, {40, 20, false}, {10, 60, false}, {9, 30, false}};
  for (const Case& c : cases) EXPECT_EQ(r.Contains(c.x, c.y), c.inside) << c.x << "," << c.y;
  EXPECT_TRUE(r.Contains(Rect::FromSize(10, 20, 30, 40)));
  EXPECT_FALSE(r.Contains(Rect::FromSize(11, 20, 30, 40)));
  // Rect{} is empty, so a union with it returns the other box unchanged. The braces in the next
  // check list x0, y0, x1, y1.
  EXPECT_EQ(r.Union(Rect{}), r);
  EXPECT_EQ(Rect{}.Union(r), r);
  EXPECT_EQ(r.Union(Rect::FromSize(0, 0, 1, 1)), (Rect{0, 0, 40, 60}));
  // The two boxes only touch at x = 40, which the half-open edge excludes.
  EXPECT_TRUE(r.Intersect(Rect::FromSize(40, 20, 5, 5)).Empty());
  // 30 by 40 gives 1200; a negative size gives 0, not a negative area.
  EXPECT_EQ(r.area(), 1200);
  EXPECT_EQ(Rect::FromSize(0, 0, -3, 4).area(), 0);
}

MouseRectRecord Mouse(int32_t kind, Rect box = {}) {
  MouseRectRecord m;
  m.kind = kind;
  m.box = box;
  return m;
}

struct Placed {
  // One entry per record taken, in order; nullopt for records that place no box.
  std::vector<std::optional<Rect>> boxes;
  std::vector<GrammarProblem> problems;
  size_t taken = 0;
};

// Feeds records with their index until a step is marked broken or ended. The gauge size becomes
// the box of an outermost parent that has none.
Placed Place(const std::vector<MouseRectRecord>& list, Point gauge = {100, 80}) {
  Placed out;
  MouseListGrammar grammar(gauge, [&](const GrammarProblem& p) { out.problems.push_back(p); });
  for (size_t i = 0; i < list.size(); ++i) {
    const MouseListGrammar::Step step = grammar.Take(i, list[i]);
    out.boxes.push_back(step.box);
    ++out.taken;
    if (step.broken || step.ended) break;
  }
  return out;
}

// Whether the box was placed at x, y with that width and height.
bool Same(const std::optional<Rect>& a, int64_t x, int64_t y, int64_t width, int64_t height) {
  return a && *a == Rect::FromSize(x, y, width, height);
}

TEST(MouseListTest, PlacesEachBoxWithinItsParentAndTheOutermostOnTheWholeGauge) {
  const Placed p =
      Place({Mouse(MOUSE_PARENT), Mouse(MOUSE_PARENT, Rect::FromSize(10, 20, 30, 40)),
             Mouse(MOUSE_CHILD, Rect::FromSize(5, 6, 7, 8)), Mouse(MOUSE_END_OF_PARENT),
             Mouse(MOUSE_CHILD, Rect::FromSize(1, 2, 3, 4)), Mouse(MOUSE_END_OF_PARENT), Mouse(MOUSE_END_OF_LIST)});
  EXPECT_TRUE(p.problems.empty());
  EXPECT_EQ(p.taken, 7u);
  // The boxless outer parent takes the whole 100 by 80 gauge. The child at 5, 6 inside the parent
  // at 10, 20 lands at 15, 26. After END_OF_PARENT, the child at 1, 2 is placed against the outer
  // parent at 0, 0.
  EXPECT_TRUE(Same(p.boxes[0], 0, 0, 100, 80));
  EXPECT_TRUE(Same(p.boxes[1], 10, 20, 30, 40));
  EXPECT_TRUE(Same(p.boxes[2], 15, 26, 7, 8));
  EXPECT_TRUE(Same(p.boxes[4], 1, 2, 3, 4));
  EXPECT_FALSE(p.boxes[3] || p.boxes[5] || p.boxes[6]);  // the end records place nothing
}

TEST(MouseListTest, AnOutermostParentWithABoxKeepsIt) {
  const Placed p =
      Place({Mouse(MOUSE_PARENT, Rect::FromSize(0, 0, 50, 50)), Mouse(MOUSE_END_OF_PARENT), Mouse(MOUSE_END_OF_LIST)});
  EXPECT_TRUE(p.problems.empty());
  EXPECT_TRUE(Same(p.boxes[0], 0, 0, 50, 50));
}

TEST(MouseListTest, NamesEachBreakOfTheGrammar) {
  // A box at x 2000000000 fits in 32 bits alone, but nesting it in a parent at the same offset
  // puts it at 4000000000.
  const Rect far = Rect::FromSize(2000000000, 0, 16, 16);
  struct Case {
    const char* name;
    std::vector<MouseRectRecord> list;
    GrammarProblem::What problem;
    size_t index;
  } cases[] = {
      {"a child outside every parent",
       {Mouse(MOUSE_CHILD, Rect::FromSize(0, 0, 1, 1))},
       GrammarProblem::kMouseChildOutside,
       0},
      {"an end of a parent never begun",
       {Mouse(MOUSE_PARENT), Mouse(MOUSE_END_OF_PARENT), Mouse(MOUSE_END_OF_PARENT)},
       GrammarProblem::kMouseEndWithoutParent,
       2},
      {"the end of the list inside a parent",
       {Mouse(MOUSE_PARENT), Mouse(MOUSE_END_OF_LIST)},
       GrammarProblem::kMouseEndsEarly,
       1},
      {"an unknown kind", {Mouse(MOUSE_PARENT), Mouse(4)}, GrammarProblem::kMouseUnknownKind, 1},
      // Relative boxes in 64 bits: each fits, together they lie beyond any pixel number.
      {"nested boxes beyond the pixel range",
       {Mouse(MOUSE_PARENT), Mouse(MOUSE_PARENT, far), Mouse(MOUSE_CHILD, far)},
       GrammarProblem::kMouseBoxBeyondRange,
       2},
  };
  for (const Case& c : cases) {
    const Placed p = Place(c.list);
    ASSERT_EQ(p.problems.size(), 1u) << c.name;
    EXPECT_EQ(p.problems[0].what, c.problem) << c.name;
    // The index is the position of the record at which the grammar reports the break.
    EXPECT_EQ(p.problems[0].index, c.index) << c.name;
  }
}

TEST(MouseListTest, ABoxBeyondThePixelRangeLeavesTheListToBeFollowed) {
  const Rect far = Rect::FromSize(2000000000, 0, 16, 16);
  const Placed p = Place({Mouse(MOUSE_PARENT), Mouse(MOUSE_PARENT, far), Mouse(MOUSE_CHILD, far),
                          Mouse(MOUSE_END_OF_PARENT), Mouse(MOUSE_END_OF_PARENT), Mouse(MOUSE_END_OF_LIST)});
  EXPECT_EQ(Whats(p.problems), std::vector<GrammarProblem::What>{GrammarProblem::kMouseBoxBeyondRange});
  // The range problem is reported without marking the step broken, so all six records are taken
  // and the box keeps its 64-bit place.
  EXPECT_EQ(p.taken, 6u);
  EXPECT_TRUE(Same(p.boxes[2], 4000000000, 0, 16, 16));
  EXPECT_FALSE(FitsPixels(*p.boxes[2]));
}

}  // namespace
}  // namespace gaugehost
