// The value routines over a sweep of inputs, once Install has run and again after the mouse functions have.
#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/panel_services.h"
#include "host/check/checker.h"

namespace gaugehost::checking {

namespace {

// Inputs for the value routines: ordinary readings of every gauge's variables, the edges of their scales, and what
// a faulty simulator could hand over.
const double kSweep[] = {0.0,
                         -0.0,
                         0.5,
                         1.0,
                         -1.0,
                         2.0,
                         10.0,
                         -10.0,
                         29.92,
                         50.0,
                         89.0,
                         -89.0,
                         100.0,
                         -100.0,
                         360.0,
                         1000.0,
                         -1000.0,
                         4000.0,
                         16384.0,
                         30000.0,
                         -32768.0,
                         65535.0,
                         1e6,
                         -1e6,
                         1e9,
                         -1e9,
                         1e15,
                         1e300,
                         -1e300,
                         std::numeric_limits<double>::max(),
                         -std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::denorm_min(),
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()};

// The field of a needle or sprite record at byte `at`, for a finding about a write into it.
std::string FieldAt(int32_t kind, uint32_t at) {
  // Each entry is the byte offset where a field begins, with the name used in the finding.
  struct Field {
    size_t begin;
    const char* name;
  };
  // Each field where the record type puts it, under its own name.
#define FIELD(record, field) \
  { offsetof(record, field), #field }
  // Element records begin with this header, so offsets below its size name one of these fields.
  static const Field kHeader[] = {FIELD(g::ElementHeader, kind),
                                  FIELD(g::ElementHeader, resource_id),
                                  FIELD(g::ElementHeader, position),
                                  FIELD(g::ElementHeader, previous_position),
                                  FIELD(g::ElementHeader, offset),
                                  FIELD(g::ElementHeader, gauge),
                                  FIELD(g::ElementHeader, previous_element),
                                  FIELD(g::ElementHeader, next_elements),
                                  FIELD(g::ElementHeader, failures),
                                  FIELD(g::ElementHeader, image_flags),
                                  FIELD(g::ElementHeader, special_flags),
                                  FIELD(g::ElementHeader, reserved)};
  // This table names the parts of a ModuleVariable, which sits inside a record as one of its
  // source fields.
  static const Field kVariable[] = {FIELD(g::ModuleVariable, id), FIELD(g::ModuleVariable, pointer),
                                    FIELD(g::ModuleVariable, type), FIELD(g::ModuleVariable, value),
                                    FIELD(g::ModuleVariable, previous_value)};
  // The last entry names the area from the host member on, which a value routine is not expected
  // to write either.
  static const Field kNeedle[] = {
      FIELD(g::NeedleElement, source),           FIELD(g::NeedleElement, value_callback),
      FIELD(g::NeedleElement, reserved),         FIELD(g::NeedleElement, tip),
      FIELD(g::NeedleElement, nonlinearity),     FIELD(g::NeedleElement, nonlinearity_count),
      FIELD(g::NeedleElement, max_step_degrees), {offsetof(g::NeedleElement, host), "the host's state"}};
  static const Field kSprite[] = {
      FIELD(g::SpriteElement, x_source),     FIELD(g::SpriteElement, x_callback),
      FIELD(g::SpriteElement, x_scale),      FIELD(g::SpriteElement, y_source),
      FIELD(g::SpriteElement, y_callback),   FIELD(g::SpriteElement, y_scale),
      FIELD(g::SpriteElement, angle_source), FIELD(g::SpriteElement, angle_callback),
      FIELD(g::SpriteElement, angle_scale),  FIELD(g::SpriteElement, texture_scale),
      FIELD(g::SpriteElement, aux_point),    {offsetof(g::SpriteElement, host), "the host's state"}};
#undef FIELD
  // The entry returned is the last one that begins at or before the offset, which relies on the
  // tables being in ascending order; an offset before every entry falls back to the first. For
  // example, a byte two past the start of tip is named tip.
  auto find = [](std::span<const Field> fields, size_t offset) {
    const Field* f = &fields[0];
    for (const Field& field : fields)
      if (field.begin <= offset) f = &field;
    return f;
  };
  if (at < sizeof(g::ElementHeader)) return find(kHeader, at)->name;
  // Every kind other than a needle is named by the sprite table.
  const Field* f = kind == g::ELEMENT_NEEDLE ? find(kNeedle, at) : find(kSprite, at);
  const std::string name = f->name;
  // A write into a source field (source, x_source, y_source or angle_source) is named down to the
  // variable's own field, with an offset relative to where that field starts, as in
  // x_source.value.
  if ((name.size() > 7 && name.compare(name.size() - 7, 7, "_source") == 0) || name == "source")
    return name + "." + find(kVariable, at - f->begin)->name;
  return name;
}

}  // namespace

// Every value routine over a sweep of inputs: it must return, remove its argument, leave its record alone, call
// nothing but LookupVariable, and give a finite result (within its table's range where it has a table).
void Checker::CheckValueRoutines(LoadedModule& module, CheckHost& host) {
  for (const Element& e : elements_) {
    if (e.header.kind == g::ELEMENT_NEEDLE) {
      const g::NeedleElement& n = e.needle;
      // A needle whose callback cannot be called is not swept.
      if (!WhyNotRoutine(n.value_callback).empty()) continue;
      std::optional<std::pair<double, double>> range;
      std::vector<double> extra;
      // The table is read only when its length is between 2 and kMaxListLength and every point
      // lies in readable data.
      if (n.nonlinearity != 0 && n.nonlinearity_count >= 2 && n.nonlinearity_count <= kMaxListLength &&
          WhyNotData(n.nonlinearity, n.nonlinearity_count * sizeof(g::NonlinearityPoint), false).empty()) {
        for (uint32_t i = 0; i < n.nonlinearity_count; ++i)
          extra.push_back(Get<g::NonlinearityPoint>(n.nonlinearity + i * sizeof(g::NonlinearityPoint)).value);
        const auto [lo, hi] = std::minmax_element(extra.begin(), extra.end());
        // The table's smallest and largest values bound what the routine may return.
        range = {*lo, *hi};
        // Averages of pairs of listed values are appended as further inputs, so the sweep also
        // lands between table entries.
        for (size_t i = 1; i < extra.size(); i += 2) extra.push_back((extra[i - 1] + extra[i]) / 2);
      }
      // The routine's argument is the address of the needle's embedded source variable.
      Sweep(module, host, e, "the value routine of " + e.name,
            e.address + static_cast<uint32_t>(offsetof(g::NeedleElement, source)), n.value_callback, range, extra);
    } else if (e.header.kind == g::ELEMENT_SPRITE) {
      for (const Axis32& a : SpriteAxes(e))
        if (a.variable->id != 0 && a.callback != 0 && WhyNotRoutine(a.callback).empty())
          Sweep(module, host, e, "the " + std::string(a.label) + " routine of " + e.name, a.source, a.callback,
                std::nullopt, {});
    }
  }
}

void Checker::Sweep(LoadedModule& module, CheckHost& host, const Element& e, const std::string& what, uint32_t source,
                    uint32_t routine, std::optional<std::pair<double, double>> range, std::vector<double> inputs) {
  // The fixed sweep comes first, then the table-derived inputs.
  inputs.insert(inputs.begin(), std::begin(kSweep), std::end(kSweep));
  const uint32_t size = RecordSize(e.header.kind);
  // value_at is the offset, within the element's record, of the 8-byte value of the source
  // variable.
  const uint32_t value_at = source + static_cast<uint32_t>(offsetof(g::ModuleVariable, value)) - e.address;
  std::vector<uint8_t> before(size), after(size);
  bool wrote = false, called = false, out_of_range = false;
  for (double input : inputs) {
    // Setting variable_value makes every lookup the routine makes return the same input as its own
    // source.
    host.variable_value = input;
    const size_t first = host.calls.size();
    double result;
    try {
      // The input is written before the snapshot, so the write does not count as a change the
      // routine made.
      module.Write(e.address + value_at, &input, sizeof input);
      module.Read(e.address, before.data(), size);
      const uint64_t args[1] = {source};
      result = module.CallDouble(routine, args, what);
      Measure(module, what, "input " + FormatNumber(input, 0));
      module.Read(e.address, after.data(), size);
    } catch (const ModuleError& ex) {
      const std::string text = Strip(ex);
      // A fault ends the whole sweep; the input that caused it is added to the report.
      Error("", (text.rfind(what, 0) == 0 ? text : what + ": " + text) + " (input " + FormatNumber(input, 0) + ")");
      return;
    }
    // Only the first write in the sweep is reported; the scan skips the value bytes, which the
    // host itself writes.
    for (uint32_t i = 0; i < size && !wrote; ++i) {
      if (before[i] == after[i] || (i >= value_at && i < value_at + 8)) continue;
      Error(what, "wrote into its record (" + FieldAt(e.header.kind, i) + " of " + e.name +
                      " changed); a value routine only reads it");
      wrote = true;
      // Restoring the record means the inputs after this one start from the record as it was.
      module.Write(e.address, before.data(), size);
    }
    const std::vector<ServiceCall32> calls = CallsSince(host, first);
    for (const ServiceCall32& c : calls) {
      if (c.slot != SLOT_LOOKUP_VARIABLE && !called) {
        Error(what, std::string("called ") + SlotName(c.slot) + "; a value routine only looks up variables");
        called = true;
      }
    }
    NoteLookups(what, calls, "for input " + FormatNumber(input, 0));
    // After the first bad result, later results are no longer judged, but writes, service calls
    // and lookups are still checked for every input.
    if (out_of_range) continue;
    // The negated form also catches NaN, since every comparison with NaN is false.
    if (range && !(result >= range->first && result <= range->second)) {
      Error(what, "returned " + FormatNumber(result, 0) + " for the input " + FormatNumber(input, 0) +
                      ", outside its table's range [" + FormatNumber(range->first, 0) + ", " +
                      FormatNumber(range->second, 0) + "]");
      out_of_range = true;
    } else if (!range && std::isfinite(input) && !std::isfinite(result)) {
      Error(what, "returned " + FormatNumber(result, 0) + " for the input " + FormatNumber(input, 0) +
                      "; a finite input must give a finite result");
      out_of_range = true;
    }
  }
}
}  // namespace gaugehost::checking
