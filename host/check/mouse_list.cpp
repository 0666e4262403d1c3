// The mouse list Install hands over: the host's grammar, and the stricter shape every module's list has.
#include "host/check/checker.h"

namespace gaugehost::checking {

void Checker::CheckMouseList(uint32_t list) {
  const std::string subject = "the mouse list";
  // The first record must be readable before a grammar is built. A null or stray pointer ends the
  // check with one error.
  if (std::string why = WhyNotData(list, sizeof(g::MouseRect), false); !why.empty()) {
    Error(subject, "passed to InstallMouseRects " + why);
    return;
  }
  // Without a known face the grammar gets the point (0,0); the containment warning below is
  // skipped in that case anyway.
  MouseListGrammar grammar(face_.value_or(Point{}), [this](const GrammarProblem& p) { MouseListProblem(p); });
  for (uint32_t i = 0;; ++i) {
    const uint32_t at = list + i * static_cast<uint32_t>(sizeof(g::MouseRect));
    // The walk gives up after kMaxListLength records, or at the first record that leaves its
    // section. i then counts the records read, so a list cut after 5 records reports 5.
    if (i == kMaxListLength || !WhyNotData(at, sizeof(g::MouseRect), false).empty()) {
      Error(subject, "has no end-of-list record within " + std::to_string(i) + " records");
      return;
    }
    const MouseRectRecord m = ToRecord(Get<g::MouseRect>(at), at);
    const std::string record = "mouse record " + std::to_string(i);
    const bool empty_box = m.box == Rect{};
    // A bare record has box (0,0,0,0) and cursor -1, with every other field zero; end records are
    // held to this form.
    const bool bare =
        empty_box && m.cursor == -1 && !m.help_id && !m.mouse_flags && !m.event_id && !m.mouse_function && !m.user_data;
    // Stricter than the grammar: one outermost parent holds every other record.
    if (i == 0 && (m.kind != g::MOUSE_PARENT || !empty_box)) {
      Error(subject, "does not begin with the outermost parent, box (0,0,0,0), that holds the others");
      // A first record of another kind stops the check, but a parent with a non-empty box is still
      // walked.
      if (m.kind != g::MOUSE_PARENT) return;
    }
    // Depth 0 after the first record means the outermost parent has closed, so only the
    // end-of-list record may follow.
    if (i > 0 && grammar.depth() == 0 && m.kind != g::MOUSE_END_OF_LIST) {
      Error(subject, record + " (kind " + std::to_string(m.kind) +
                         ") follows the end of the outermost parent, where the end-of-list record belongs");
      return;
    }
    if (m.user_data != 0) Warning(record, "user_data is not null");
    if (m.kind == g::MOUSE_CHILD && (m.box.width() <= 0 || m.box.height() <= 0))
      Warning(record, "a child's box has no area");
    const MouseListGrammar::Step step = grammar.Take(i, m);
    // A broken step ends the walk; whatever the grammar has to say about it arrives through
    // MouseListProblem.
    if (step.broken) return;
    // Containment is judged only for a box the grammar resolved with a parent, once the face is
    // known and the box fits gauge pixels.
    if (step.box && step.parent && face_ && FitsPixels(*step.box) && !step.parent->Contains(*step.box))
      Warning(record, "box " + BoxText(m.box) + " reaches outside its parent");
    switch (m.kind) {
      case g::MOUSE_PARENT:
        if (m.cursor != -1) Warning(record, "a parent has cursor " + std::to_string(m.cursor) + ", not -1");
        if (m.mouse_flags || m.event_id || m.mouse_function)
          Warning(record, "a parent has mouse flags, an event or a mouse function, which only children use");
        break;
      case g::MOUSE_CHILD:
        if (m.mouse_function != 0) {
          const uint32_t function = static_cast<uint32_t>(m.mouse_function);
          CheckRoutineField(record, "mouse_function", function);
          // Only mouse functions that point into an executable section are kept, with their record
          // index, for CheckMouseFunctions to run later.
          if (WhyNotRoutine(function).empty()) mouse_functions_.push_back({i, function});
        }
        break;
      case g::MOUSE_END_OF_PARENT:
        if (!bare) Warning(record, "an end-of-parent record carries more than box (0,0,0,0) and cursor -1");
        break;
      case g::MOUSE_END_OF_LIST:
        if (!bare) Warning(record, "the end-of-list record carries more than box (0,0,0,0) and cursor -1");
        // The end-of-list record is the only normal way out of the loop.
        return;
    }
  }
}

void Checker::MouseListProblem(const GrammarProblem& p) {
  const std::string subject = "the mouse list", record = "mouse record " + std::to_string(p.index);
  switch (p.what) {
    case GrammarProblem::kMouseBoxBeyondRange:
      Error(record, "box " + BoxText(p.box) + " lies beyond the range of gauge pixels");
      break;
    case GrammarProblem::kMouseChildOutside: Error(subject, record + " is a child outside every parent"); break;
    case GrammarProblem::kMouseEndWithoutParent: Error(subject, record + " ends a parent that was never begun"); break;
    case GrammarProblem::kMouseEndsEarly:
      Error(subject, "ends at " + record + " while " + std::to_string(p.depth) + " parent(s) are still open");
      break;
    case GrammarProblem::kMouseUnknownKind:
      Error(subject, record + " has unknown kind " + std::to_string(p.kind) +
                         " (0 end of list, 1 parent, 2 child, 3 end of parent)");
      break;
    // GrammarProblem also carries kinds for the element tree and failure lists; those are ignored
    // here.
    default: break;  // not a problem of the mouse list
  }
}

}  // namespace gaugehost::checking
