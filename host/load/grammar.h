// The grammar of the records a module hands the host, written once for the engine and the validator: the element
// tree, failure lists and the mouse list. Reading the bytes stays with each caller (the engine reads the running
// module, the validator the image as loaded); what breaks the grammar goes to a sink. The engine's sink stops at
// the first problem, the validator's collects them all.
#ifndef HOST_LOAD_GRAMMAR_H
#define HOST_LOAD_GRAMMAR_H
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/load/records.h"

namespace gaugehost {

// Far beyond any gauge: a tree or list that runs longer has lost its terminator.
constexpr size_t kMaxElements = 64;    // in the tree, and in one next_elements list
constexpr size_t kMaxListLength = 64;  // records of a failure list or mouse list, points of a needle's table

struct GrammarProblem {
  enum What {
    kTreeCycle,              // `parent` lists the element at `address`, which lies above it
    kTreeListedTwice,        // `parent` lists the element at `address`, which already appears in the tree
    kTreeTooLarge,           // `parent` lists one element more than kMaxElements
    kUnknownElementKind,     // the element just read, at `address`, has kind `kind`
    kFailuresUnended,        // a failure list has no record with key 0 within kMaxListLength
    kMouseBoxBeyondRange,    // mouse record `index` places its `box` beyond the range of pixel numbers
    kMouseChildOutside,      // mouse record `index` is a child outside every parent
    kMouseEndWithoutParent,  // mouse record `index` ends a parent never begun
    kMouseEndsEarly,         // the end-of-list record `index` comes while `depth` parents are open
    kMouseUnknownKind,       // mouse record `index` has kind `kind`
  };
  What what;
  uint64_t address = 0;
  std::optional<size_t> parent = std::nullopt;  // the listing element's place in the tree, in the order walked
  int32_t kind = 0;
  size_t index = 0;
  size_t depth = 0;
  Rect box = {};
};

using GrammarSink = std::function<void(const GrammarProblem&)>;

// The engine's sink: a ModuleError naming the module's file and the problem.
GrammarSink StopAtFirstProblem(const std::string& path);

// --- the element tree ---

// Reads the elements for WalkElementTree, through the running module or the image.
class ElementTreeReader {
 public:
  virtual ~ElementTreeReader() = default;
  // Reads the element at `address`, listed by `parent` (none for the root), and returns its kind; nullopt when it
  // cannot be read (the reader has said why).
  virtual std::optional<int32_t> Read(uint64_t address, std::optional<size_t> parent) = 0;
  // Takes the element just read, of a kind the host knows, into the tree as element `index` at `depth` (the
  // root 0) and returns its children: its next_elements list, as far as it can be read. nullopt when the rest of
  // its record cannot be read (the reader has said why); the element is then not in the tree.
  virtual std::optional<std::vector<uint64_t>> Take(size_t index, std::optional<size_t> parent, int depth) = 0;
};

// Walks the tree from `root` depth first, each element before its children: the order the host draws them. Each
// element is listed once, of a kind the host knows, within kMaxElements; the walk does not go past a problem.
void WalkElementTree(uint64_t root, ElementTreeReader& reader, const GrammarSink& sink);

// --- failure lists ---

// A failure list runs up to its record with key 0.
class FailureListGrammar {
 public:
  explicit FailureListGrammar(GrammarSink sink) : sink_(std::move(sink)) {}
  enum Step { kFailure, kEnd, kBroken };
  // The list's next record, by its key: a failure, the end, or one too many (a problem).
  Step Take(int32_t key);

 private:
  GrammarSink sink_;
  size_t count_ = 0;
};

// --- the mouse list ---

// Boxes in gauge pixels are Rects, in 64 bits: boxes relative to their parents can add up beyond the range of pixel
// numbers. Whether every edge of the box is a 32-bit pixel number:
bool FitsPixels(const Rect& box);

// Follows a mouse list record by record: parents open and close around children, the end-of-list record closes
// the list. Each box is relative to the enclosing parent; the outermost parent's (0,0,0,0) is the whole gauge.
class MouseListGrammar {
 public:
  // `gauge`: the size that the outermost parent's (0,0,0,0) stands for.
  MouseListGrammar(Point gauge, GrammarSink sink) : gauge_(gauge), sink_(std::move(sink)) {}

  struct Step {
    bool broken = false;         // breaks the grammar: nothing after it can be followed
    bool ended = false;          // the end-of-list record, closing the list
    std::optional<Rect> box;     // a parent's or child's box in gauge pixels
    std::optional<Rect> parent;  // the box of the parent around it; none around the outermost
    size_t depth = 0;            // parents around it
  };
  Step Take(size_t index, const MouseRectRecord& record);
  size_t depth() const { return parents_.size(); }  // parents open

 private:
  Point gauge_;
  GrammarSink sink_;
  std::vector<Rect> parents_;
};

}  // namespace gaugehost

#endif
