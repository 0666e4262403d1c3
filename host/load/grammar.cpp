/*
 * Checks the record grammar of a module's element tree, failure lists and mouse list, and reports
 * each break to a GrammarSink. WalkElementTree drives an ElementTreeReader depth first, calling
 * Read and then Take for each element. FailureListGrammar and MouseListGrammar are fed one record
 * at a time and keep a count or a stack of open parent boxes between calls, so each list needs its
 * own object. When a sink returns instead of throwing, the tree walk drops the offending branch,
 * and the list grammars mark the step broken.
 */
#include "host/load/grammar.h"

#include <algorithm>
#include <set>

#include "frame/gauge_records.h"
#include "host/load/module.h"
#include "host/load/names.h"

namespace gaugehost {

GrammarSink StopAtFirstProblem(const std::string& path) {
  // This sink never returns, because every problem ends in a throw.
  return [path](const GrammarProblem& p) {
    std::string text;
    switch (p.what) {
      case GrammarProblem::kTreeCycle: text = "the element tree loops back to the element at " + Hex(p.address); break;
      case GrammarProblem::kTreeListedTwice:
        text = "the element tree lists the element at " + Hex(p.address) + " twice";
        break;
      case GrammarProblem::kTreeTooLarge:
        text = "the element tree has more than " + std::to_string(kMaxElements) + " elements";
        break;
      case GrammarProblem::kUnknownElementKind:
        text = "the element at " + Hex(p.address) + " has unknown kind " + std::to_string(p.kind);
        break;
      case GrammarProblem::kFailuresUnended: text = "a failure list has no end record"; break;
      case GrammarProblem::kMouseBoxBeyondRange:
        text = "the mouse list places a box beyond the range of pixel numbers";
        break;
      case GrammarProblem::kMouseChildOutside: text = "the mouse list has a child outside every parent"; break;
      case GrammarProblem::kMouseEndWithoutParent: text = "the mouse list ends a parent it never began"; break;
      case GrammarProblem::kMouseEndsEarly: text = "the mouse list ends before its parents do"; break;
      case GrammarProblem::kMouseUnknownKind:
        text = "the mouse list has a record of unknown kind " + std::to_string(p.kind);
        break;
    }
    throw ModuleError(path + ": " + text);
  };
}

void WalkElementTree(uint64_t root, ElementTreeReader& reader, const GrammarSink& sink) {
  // `path` catches an element listing one of its ancestors, and `seen` catches one listed from two
  // places. `path` is checked first, so a loop is reported as a cycle and not as a duplicate.
  std::vector<uint64_t> path;  // the elements above the one being read
  std::set<uint64_t> seen;
  size_t count = 0;
  auto visit = [&](auto& self, uint64_t address, std::optional<size_t> parent, int depth) -> void {
    if (std::find(path.begin(), path.end(), address) != path.end())
      return sink({.what = GrammarProblem::kTreeCycle, .address = address, .parent = parent});
    if (seen.count(address))
      return sink({.what = GrammarProblem::kTreeListedTwice, .address = address, .parent = parent});
    // `count` is the number of elements already taken, so the 65th element is reported before it
    // is read.
    if (count == kMaxElements)
      return sink({.what = GrammarProblem::kTreeTooLarge, .address = address, .parent = parent});
    const std::optional<int32_t> kind = reader.Read(address, parent);
    // The reader has already reported the failure; the branch is skipped, and the walk goes on
    // with the siblings.
    if (!kind) return;
    seen.insert(address);
    if (!KnownElementKind(*kind))
      return sink({.what = GrammarProblem::kUnknownElementKind, .address = address, .parent = parent, .kind = *kind});
    const std::optional<std::vector<uint64_t>> children = reader.Take(count, parent, depth);
    if (!children) return;
    // The index is given only once Take succeeds, in preorder. With a root, its first child, that
    // child's child and then the root's second child, the indices are 0, 1, 2 and 3.
    const size_t index = count++;
    path.push_back(address);
    for (uint64_t child : *children) self(self, child, index, depth + 1);
    path.pop_back();
  };
  visit(visit, root, std::nullopt, 0);
}

FailureListGrammar::Step FailureListGrammar::Take(int32_t key) {
  // Key 0 is checked first, so 64 failures followed by the end record pass; a 65th nonzero key is
  // the problem.
  if (key == 0) return kEnd;
  if (count_ == kMaxListLength) {
    sink_({.what = GrammarProblem::kFailuresUnended});
    return kBroken;
  }
  ++count_;
  return kFailure;
}

bool FitsPixels(const Rect& b) {
  const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  return fits(b.x0) && fits(b.y0) && fits(b.x1) && fits(b.y1);
}

MouseListGrammar::Step MouseListGrammar::Take(size_t index, const MouseRectRecord& m) {
  Step step;
  // The depth counts the parents open before this record pushes or pops one.
  step.depth = parents_.size();
  auto problem = [&](GrammarProblem::What what) {
    sink_({.what = what, .kind = m.kind, .index = index, .depth = parents_.size(), .box = m.box});
    step.broken = true;
    return step;
  };
  if (m.kind == MOUSE_PARENT || m.kind == MOUSE_CHILD) {
    // Parent boxes are stacked already shifted into gauge pixels, so offsets add up. Parents at
    // (5,5) and then (10,10) put a child's (1,2) at (16,17).
    const Rect origin = parents_.empty() ? Rect{} : parents_.back();
    if (!parents_.empty()) step.parent = origin;
    Rect box = m.box.Shifted(origin.x0, origin.y0);
    // A box out of range is reported but does not break the step.
    if (!FitsPixels(box))
      sink_({.what = GrammarProblem::kMouseBoxBeyondRange, .kind = m.kind, .index = index, .box = m.box});
    // Only the outermost parent's all-zero box stands for the whole gauge.
    if (m.kind == MOUSE_PARENT && parents_.empty() && m.box == Rect{}) box = {0, 0, gauge_.x, gauge_.y};
    step.box = box;
  }
  switch (m.kind) {
    case MOUSE_PARENT: parents_.push_back(*step.box); return step;
    case MOUSE_CHILD:
      if (parents_.empty()) return problem(GrammarProblem::kMouseChildOutside);
      return step;
    case MOUSE_END_OF_PARENT:
      if (parents_.empty()) return problem(GrammarProblem::kMouseEndWithoutParent);
      parents_.pop_back();
      return step;
    case MOUSE_END_OF_LIST:
      // An end record that comes while parents are still open breaks the list and leaves `ended`
      // false.
      if (!parents_.empty()) return problem(GrammarProblem::kMouseEndsEarly);
      step.ended = true;
      return step;
    default: return problem(GrammarProblem::kMouseUnknownKind);
  }
}

}  // namespace gaugehost
