/*
 * Builds and writes a Markdown catalogue of gauge modules. For each module path, a GaugePage
 * studies the module through StudyModule, draws it in each flight state that sets its variables
 * differently, adds a lit picture for lamps no state lights, and renders a page of tables:
 * variables, elements, failures, mouse areas and module facts. MakeCatalogue gathers every page,
 * picture and the README index in memory and refuses name clashes. WriteCatalogue writes them all
 * as pending files, commits them together, then removes the files of the earlier catalogue that
 * the new one lacks. Module strings pass through Printable, Text, Code or Link before reaching
 * Markdown.
 */
#include "host/doc/catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include "frame/gauge_records.h"
#include "host/draw/layers.h"
#include "host/load/input.h"
#include "host/load/names.h"
#include "host/load/pe_image.h"
#include "host/load/version_info.h"
#include "host/output/png.h"
#include "host/scene/facts.h"
#include "host/scene/session.h"

namespace gaugehost {

namespace {

namespace fs = std::filesystem;

// ---- Text. Names and strings come from the module, which the host does not trust: they are kept to printable
// ASCII and escaped wherever Markdown would read them as markup.

std::string Printable(std::string_view s) {
  std::string out;
  for (char c : s) out += c >= 0x20 && c < 0x7f ? c : '?';
  return out;
}

// A string of the module's as Markdown text.
std::string Text(std::string_view s) {
  std::string out;
  for (char c : Printable(s)) {
    // Each listed Markdown punctuation character gets a backslash before it. For example, "a_b|c"
    // becomes "a\_b\|c".
    if (std::string_view("\\`*_[]<>|#!~&").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A code span that no backtick in `s` can end, fit for a table cell.
std::string Code(std::string_view s) {
  // The fence is one backtick longer than the longest backtick run in `s`. For "a``b" the longest
  // run is 2, giving "``` a``b ```". The spaces are added only when `s` holds a backtick.
  size_t longest = 0, run = 0;
  for (char c : s) longest = std::max(longest, run = c == '`' ? run + 1 : 0);
  std::string fence(longest + 1, '`'), out = fence + (longest ? " " : "");
  // '|' is escaped so the span cannot end the table cell it sits in.
  for (char c : s) out += c == '|' ? std::string("\\|") : std::string(1, c);
  return out + (longest ? " " : "") + fence;
}

// A relative link to a file of the catalogue, whatever its name holds.
std::string Link(std::string_view file) {
  std::string out;
  for (unsigned char c : file) {
    // Letters, digits and -_.~ are kept, and every other byte is written as %XX in upper-case hex.
    // For example, "my gauge.png" becomes "my%20gauge.png". `hex` holds '%', two digits and the
    // terminator.
    if (std::isalnum(c) || std::string_view("-_.~").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Eight digits are plenty on a page, and a rounding speck is 0.
std::string Number(double v) { return std::isnan(v) ? "not a number" : FormatNumber(std::fabs(v) < 5e-7 ? 0.0 : v, 8); }

// Rounded to a tenth of a degree, so 44.96 reads "45°".
std::string Degrees(double v) { return Number(std::round(v * 10) / 10) + "°"; }

// A needle's angle (0 at 3 o'clock, clockwise) as a panel maker reads a dial.
std::string Direction(double angle) {
  if (!std::isfinite(angle)) return "nowhere (its routine gives no number)";
  // The angle is shifted to count from 12 o'clock and wrapped into 0..360. For example, -90 gives
  // 0, and hour 0 prints as "12 o'clock". An angle of 0 gives 90, which is 3 o'clock.
  double from_top = std::fmod(angle + 90, 360);
  if (from_top < 0) from_top += 360;
  double hour = from_top / 30;
  long h = std::lround(hour);
  // Within half a degree of an hour mark it is named as an hour. An angle of 45 gives 135 from the
  // top, 4.5 hours: 15° from the nearest mark, so it prints "135° clockwise from 12 o'clock".
  if (std::fabs(hour - static_cast<double>(h)) * 30 < 0.5) return std::to_string(h % 12 ? h % 12 : 12) + " o'clock";
  return Degrees(from_top) + " clockwise from 12 o'clock";
}

// {"a","b","c"} gives "a, b and c". One part stands alone, and no parts give "".
std::string Join(const std::vector<std::string>& parts, const std::string& last = " and ") {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : i + 1 == parts.size() ? last : ", ") + parts[i];
  return out;
}

// ---- Driving a gauge.

using Reading = ElementReading;

// A fresh gauge of the module, loaded, installed and initialised as the simulator does before its first frame, so
// that its first update places every needle exactly; the variables it looks up are read from its service calls.
class Run : public GaugeRun {
 public:
  // Failures are empty and service calls are recorded, so the variables the gauge looks up can be
  // read from its calls.
  Run(const std::string& path, const Variables& variables)
      : GaugeRun(OpenModule(path), variables, {.failures = {}, .record_calls = true}) {}
  // Composed at scale 1.0, so the picture has the face's own pixel size.
  Picture DrawPicture() {
    Draw();
    return Compose(gauge(), 1.0);
  }
};

// The names and colours are parallel tables: index k names the colour drawn at the same index,
// both taken k % 4.
const char* kOutlineNames[] = {"red", "blue", "green", "orange"};
const uint8_t kOutlineColours[][3] = {{230, 40, 40}, {40, 110, 240}, {40, 190, 60}, {240, 150, 20}};

// A frame two pixels wide just inside the box, clipped to the picture (the box is the module's, of any size).
void Outline(Picture& p, const Rect& b, const uint8_t rgb[3]) {
  // x1 and y1 are the last pixels inside the half-open box. The arithmetic is in 64 bits because
  // the box comes from the module.
  const int64_t x0 = b.x0, y0 = b.y0, x1 = b.x1 - 1, y1 = b.y1 - 1;
  // The whole picture is scanned, so a box partly or wholly outside it is clipped without further
  // checks.
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
      // Pixels more than two in from every edge are skipped. For a box from 0 to 10, columns 0, 1,
      // 8 and 9 are painted.
      if (!inside || (x > x0 + 1 && x < x1 - 1 && y > y0 + 1 && y < y1 - 1)) continue;
      uint8_t* d = p.At(x, y);
      d[0] = rgb[0], d[1] = rgb[1], d[2] = rgb[2], d[3] = 255;
    }
}

// ---- One module's page.

struct Shot {
  // Fields of one picture: `variables` is the state it was drawn in, and `readings` holds one
  // element reading per element, in element order.
  std::string key, title, what;  // in file names, in the table head, in the list of states
  Variables variables;
  Picture picture;
  std::vector<Reading> readings;
};

// One module's page. Study must run before any other member is used, since every section reads
// `facts_`, `read_`, `labels_` and `shots_`. `reference_` is one loaded gauge kept for the
// module's static facts: header, elements, bitmaps and mouse areas.
class GaugePage {
 public:
  // `reference_` is built from `path_` and not from the parameter. Members are set in declaration
  // order, so `path_` is already filled while `path` has been moved from.
  explicit GaugePage(std::string path)
      : path_(std::move(path)), stem_(fs::path(path_).stem().string()), reference_(path_, Variables()) {}

  // The order matters. The facts give the variables read and the element labels, and the element
  // count is checked against the reference load. The lamp shots come last because they look at the
  // flight-state shots already taken.
  void Study() {
    facts_ = StudyModule(path_, {}, {.ranges = false});
    for (const VariableFacts& v : facts_->variables) read_.push_back(v.id);
    // Labels and readings are indexed by element. Two loads that install a different number of
    // elements would misalign them, so the page is refused.
    if (facts_->elements.size() != elements().size())
      throw ModuleError(path_ + ": installs " + std::to_string(facts_->elements.size()) + " elements on one load and " +
                        std::to_string(elements().size()) + " on another");
    for (const ElementFacts& e : facts_->elements) labels_.push_back(e.label);
    TakeShots();
    TakeLampShots();
  }

  const std::string& stem() const { return stem_; }
  // The page's file: the module's name, unless that would be the index's.
  std::string Page() const { return ToLower(stem_) == "readme" ? stem_ + "-gauge.md" : stem_ + ".md"; }
  std::string name() const { return Printable(reference_.gauge().header().name); }
  // For stem "alt", gauge name "Altimeter", default size 200 and a 100 × 150 face, this gives
  // "gauge00=alt!Altimeter, X, Y, 200, 300".
  std::string PanelLine() const {
    return "gauge00=" + Printable(stem_) + "!" + name() + ", X, Y, " + std::to_string(width()) + ", " +
           std::to_string(height());
  }
  // The last shot is used: a lamp shot if any was taken, otherwise the last distinct flight state.
  std::string Thumbnail() const { return stem_ + "-" + shots_.back().key + ".png"; }
  std::string ReadsInShort() const {
    std::vector<std::string> parts;
    for (int32_t id : read_) parts.push_back(Variable(id).Name());
    return Join(parts);
  }

  // The page comes first, then one picture per shot, and a mouse picture only when some area takes
  // a left click.
  std::vector<CatalogueFile> Files() const {
    std::vector<CatalogueFile> files;
    files.push_back({Page(), Markdown(), {}});
    for (const Shot& s : shots_) files.push_back({stem_ + "-" + s.key + ".png", "", s.picture});
    if (!Clickable().empty()) files.push_back({stem_ + "-mouse.png", "", MousePicture()});
    return files;
  }

 private:
  Gauge& gauge() const { return reference_.gauge(); }
  const std::vector<ElementState>& elements() const { return gauge().elements(); }
  Point face() const { return gauge().face_size(); }
  // The scale from face pixels to default-size units. A 100-pixel-wide face with default size 200
  // gives 2. A face width of 0 gives 1 to avoid dividing by zero.
  double scale() const { return face().x > 0 ? gauge().header().default_size / static_cast<double>(face().x) : 1.0; }
  int width() const { return static_cast<int>(gauge().header().default_size); }
  // The face height times the scale, rounded and at least 1. A 150-pixel-high face at scale 2
  // gives 300.
  int height() const { return std::max(1, static_cast<int>(std::lround(face().y * scale()))); }

  const VariableFacts& Variable(int32_t id) const { return facts_->Variable(id); }
  std::string Amount(int32_t id, double v) const { return Variable(id).Amount(v); }
  const std::string& kind(size_t i) const { return facts_->elements[i].kind; }
  const std::vector<std::vector<Reading>>& probes() const { return facts_->step_readings; }

  // The indices of the areas a left click reaches.
  std::vector<size_t> Clickable() const {
    std::vector<size_t> areas;
    for (size_t i = 0; i < facts_->areas.size(); ++i)
      if (facts_->areas[i].clickable) areas.push_back(i);
    return areas;
  }

  // Each shot loads a fresh Run with its own variables and updates once before drawing. That is
  // the "one update after the values were set" the page states.
  Shot Take(std::string key, std::string title, std::string what, Variables v,
            const std::vector<Reading>& readings) const {
    Run run(path_, v);
    run.Update();
    Shot shot{std::move(key), std::move(title), std::move(what), std::move(v), run.DrawPicture(), readings};
    return shot;
  }

  // The flight states, leaving out one that sets this gauge's variables as an earlier one did.
  void TakeShots() {
    // `facts_->state_readings` is indexed like FlightStates(), so each shot keeps the readings of
    // its own state.
    for (size_t s = 0; s < FlightStates().size(); ++s) {
      const FlightState& state = FlightStates()[s];
      Variables v = facts_->StateValues(state);
      bool seen = false;
      // Two states count as the same when their full variable sets are equal, which the values
      // from StateValues decide for this gauge.
      for (const Shot& shot : shots_) seen |= shot.variables.all() == v.all();
      if (seen) continue;
      shots_.push_back(Take(state.key, state.title, state.what, v, facts_->state_readings[s]));
    }
  }

  // A lamp that no flight state lights is drawn lit as well, from the first step that lights it.
  void TakeLampShots() {
    // Only elements whose kind ends in "lamp" are considered. A lamp counts as lit if any shot so
    // far shows it unhidden. Otherwise the probe steps are tried in order, and the first that
    // lights it adds one shot, keyed by the lamp's resource id.
    for (size_t i = 0; i < elements().size(); ++i) {
      if (!kind(i).ends_with("lamp")) continue;
      bool lit = false;
      for (const Shot& s : shots_) lit |= !s.readings[i].hidden;
      for (int k = 0; k < ModuleFacts::kSteps && !lit; ++k)
        if (!probes()[k][i].hidden) {
          std::string title = kind(i) + " lit";
          // The title's first letter is capitalised, so "warning lamp lit" becomes "Warning lamp
          // lit".
          title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
          shots_.push_back(Take("lamp-" + std::to_string(elements()[i].record.resource_id), title,
                                "the variables at " + ProbeValues(k), facts_->StateValues(FlightStates().front(), k),
                                probes()[k]));
          lit = true;
        }
    }
  }

  // ---- The page.

  std::string Markdown() const {
    // The page is the title, a line naming the file and the variables read, then the sections in a
    // fixed order, and a link back to the index.
    std::string md = "# " + Text(name()) + "\n\n";
    md += "Module " + Code(Printable(fs::path(path_).filename().string())) + ", reading " + ReadsInShort() + ".\n\n";
    md += Pictures() + PanelSection() + VariablesSection() + ElementsSection() + FailuresSection() + MouseSection() +
          ModuleSection();
    md += "\n[All gauges](README.md)\n";
    return md;
  }

  // A table with one column per shot. Its rows are the title, the picture, and each read
  // variable's value joined with <br>, followed by a list describing each state.
  std::string Pictures() const {
    std::string head = "|", rule = "|", pics = "|", values = "|";
    for (const Shot& s : shots_) {
      head += " " + std::string(s.title) + " |";
      rule += ":-:|";
      pics += " ![" + Text(name()) + ", " + s.title + "](" + Link(stem_ + "-" + s.key + ".png") + ") |";
      std::vector<std::string> lines;
      for (int32_t id : read_) lines.push_back(std::to_string(id) + " = " + Amount(id, s.variables.Get(id)));
      values += " " + Join(lines, "<br>") + " |";
    }
    return head + "\n" + rule + "\n" + pics + "\n" + values + "\n\n" +
           "Drawn by the host at the face's own size, one update after the values were set. The states:\n\n" +
           [&] {
             std::string list;
             for (const Shot& s : shots_) list += "- " + std::string(s.title) + ": " + s.what + ".\n";
             return list;
           }() +
           "\n";
  }

  // The root element, element 0, gives the face's offset. at(0) throws if the gauge has no
  // elements.
  std::string PanelSection() const {
    const ElementRecord& root = elements().at(0).record;
    std::string md = "## On a panel\n\n";
    md += "Copy " + Code(Printable(fs::path(path_).filename().string())) +
          " into the simulator's gauge folder and add this line to a `[WindowNN]` section of the aircraft's panel "
          "file, with the next free number after `gauge` and the place of the gauge's top-left corner in the window's "
          "design units for `X, Y`:\n\n";
    md += "```\n" + PanelLine() + "\n```\n\n";
    md += Code(Printable(stem_)) + " is the module's file name without `.gau`; " + Code(name()) +
          " is the gauge's name inside it, and must be written exactly so. " + std::to_string(width()) + ", " +
          std::to_string(height()) + " is the gauge's default size: its default width (" +
          std::to_string(gauge().header().default_size) + ") and the height that keeps its face's proportions (" +
          std::to_string(face().x) + " × " + std::to_string(face().y) +
          " pixels). Give only a width to scale the gauge and keep those proportions, or leave both out for the "
          "default size.";
    // The offset sentence appears only when the root is not at (0,0).
    if (root.position.x || root.position.y)
      md += " The module draws its face at (" + std::to_string(root.position.x) + "," +
            std::to_string(root.position.y) + ") of the gauge, so the face lies that far (scaled) from `X, Y`.";
    return md + "\n\n";
  }

  // Needles are matched by their source variable, and sprites by each axis separately. The
  // module's own lookups are added when the facts mark the variable as its own.
  std::vector<std::string> Readers(int32_t id) const {
    std::vector<std::string> who;
    for (size_t i = 0; i < elements().size(); ++i) {
      const ElementRecord& r = elements()[i].record;
      if (r.kind == ELEMENT_NEEDLE && r.source.id == id) who.push_back("the " + labels_[i]);
      if (r.kind == ELEMENT_SPRITE) {
        std::vector<std::string> axes;
        if (r.x.id == id) axes.push_back("moving it across");
        if (r.y.id == id) axes.push_back("moving it up and down");
        if (r.angle.id == id) axes.push_back("turning it");
        if (!axes.empty()) who.push_back("the " + labels_[i] + ", " + Join(axes));
      }
    }
    if (Variable(id).own) who.push_back("the module's own code (it asks the simulator for the value)");
    return who;
  }

  // One row per variable the module reads, in `read_` order. A variable the facts do not know gets
  // "not described here".
  std::string VariablesSection() const {
    std::string md = "## Simulator variables it reads\n\n| variable | meaning | unit | read by |\n|---|---|---|---|\n";
    for (int32_t id : read_) {
      const VariableFacts& v = Variable(id);
      md += "| " + std::to_string(id) + " | " + (v.known ? v.meaning : "not described here") + " | " + v.unit + " | " +
            Join(Readers(id)) + " |\n";
    }
    return md +
           "\nA variable the simulator never sets reads 0. The meanings and units are those these gauges give the "
           "numbers.\n\n";
  }

  // How element `i` follows its variables, from the probes.
  std::string Behaviour(size_t i) const {
    // There are three cases. A static image is fixed, or a lamp listed by the probes that light
    // it. A needle is described by angle or scale. Anything else is described per sprite axis and
    // is "fixed" when no axis has a variable.
    const ElementState& e = elements()[i];
    const ElementRecord& r = e.record;
    if (r.kind == ELEMENT_STATIC_IMAGE) {
      if (!kind(i).ends_with("lamp")) return "fixed";
      std::vector<std::string> lit, dark;
      // Each probe step goes to the lit or the dark list according to whether it hides element
      // `i`.
      for (int k = 0; k < ModuleFacts::kSteps; ++k) (probes()[k][i].hidden ? dark : lit).push_back(ProbeValues(k));
      return "shown or hidden by the module's own code: lit at " + Join(lit, " or ") + "; dark at " +
             Join(dark, " or ");
    }
    if (r.kind == ELEMENT_NEEDLE) {
      std::string how;
      // With no table, the value routine gives the angle directly. With a table, the page gives
      // its point count, its ends and their dial positions.
      if (r.table.empty()) {
        how = "its value routine gives its angle: " + Follows(r.source.id, i, &Reading::angle, true);
      } else {
        how = "shows its value routine's reading on a scale of " + std::to_string(r.table.size()) + " points from " +
              Number(r.table.front().value) + " (" + Direction(e.scale_angles.front()) + ") to " +
              Number(r.table.back().value) + " (" + Direction(e.scale_angles.back()) + ")";
        std::vector<std::string> readings;
        // Each shot's reading is rounded to hundredths, so 1234.567 reads "1234.57 (cruise)".
        for (const Shot& s : shots_)
          readings.push_back(Number(std::round(s.readings[i].value * 100) / 100) + " " + Lower(s.title));
        how += "; it reads " + Join(readings);
      }
      if (r.max_step_degrees > 0) how += "; it turns at most " + std::to_string(r.max_step_degrees) + "° an update";
      return how;
    }
    std::vector<std::string> axes;
    if (r.x.id) axes.push_back("moves along its x axis: " + Follows(r.x.id, i, &Reading::dx, false, "pixels"));
    if (r.y.id) axes.push_back("moves along its y axis: " + Follows(r.y.id, i, &Reading::dy, false, "pixels"));
    if (r.angle.id) axes.push_back("turns: " + Follows(r.angle.id, i, &Reading::turn, false, "degrees"));
    return axes.empty() ? "fixed" : Join(axes, "; ");
  }

  // The variables' values in probe `k`: "8191.5" when they are all alike.
  std::string ProbeValues(int k) const {
    std::vector<std::string> each;
    std::set<double> values;
    for (int32_t id : read_) {
      const double v = facts_->StateValues(FlightStates().front(), k).Get(id);
      values.insert(v);
      each.push_back(std::to_string(id) + " = " + Amount(id, v));
    }
    return values.size() == 1 ? Amount(read_.front(), *values.begin()) : Join(each);
  }

  // The first letter is lowercased and the result wrapped in parentheses, so "Cruise" becomes
  // "(cruise)".
  static std::string Lower(std::string s) {
    if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return "(" + s + ")";
  }

  // How reading `field` of element `i` follows variable `id` over the probes.
  std::string Follows(int32_t id, size_t i, double Reading::*field, bool needle, const char* unit = "") const {
    // The probes are labelled from the first flight state's value plus k steps of the variable's
    // step, and `y` holds element `i`'s reading at each probe.
    const double base = FlightStates().front().values.Get(id), step = Variable(id).step;
    std::vector<double> y;
    for (const auto& p : probes()) y.push_back(p[i].*field);
    double d = y[1] - y[0];
    bool linear = true;
    // The readings count as linear when every successive difference matches the first within 1e-6,
    // taken relative to the first difference once that exceeds 1.
    for (size_t k = 1; k + 1 < y.size(); ++k)
      linear &= std::fabs((y[k + 1] - y[k]) - d) <= 1e-6 * std::max(1.0, std::fabs(d));
    std::string at = Amount(id, base);
    if (needle) {
      std::string start = Direction(y[0]) + " at " + at;
      if (linear && std::fabs(d) > 1e-9)
        return start + ", turning " + (d > 0 ? "clockwise" : "counterclockwise") +
               " as the value rises, one turn every " + Amount(id, 360 / std::fabs(d) * step);
      if (linear) return start + ", and it stays there";
      std::vector<std::string> steps;
      for (size_t k = 1; k < y.size(); ++k)
        steps.push_back(Degrees(std::fabs(y[k] - y[0])) + (y[k] >= y[0] ? " clockwise" : " counterclockwise") + " at " +
                        Amount(id, base + static_cast<double>(k) * step));
      return start + "; from there " + Join(steps);
    }
    // Sprites: a positive turn is counterclockwise, a positive y downwards.
    std::string start = Number(std::round(y[0] * 100) / 100) + " " + unit + " at " + at;
    if (linear && std::fabs(d) > 1e-9) {
      // The direction words follow the field: for turns a positive value is counterclockwise, for
      // y a positive value is down, and for x it is right.
      std::string way = field == &Reading::turn ? (d > 0 ? "counterclockwise" : "clockwise")
                        : field == &Reading::dy ? (d > 0 ? "down" : "up")
                                                : (d > 0 ? "right" : "left");
      // The difference is rounded to thousandths. For example, 0.5 pixels per step of 10 reads
      // "0.5 pixels right for each 10…".
      return Number(std::round(std::fabs(d) * 1000) / 1000) + " " + unit + " " + way + " for each " + Amount(id, step) +
             " (" + start + ")";
    }
    if (linear) return start + ", whatever the value";
    std::vector<std::string> steps;
    for (size_t k = 1; k < y.size(); ++k)
      steps.push_back(Number(std::round(y[k] * 100) / 100) + " at " + Amount(id, base + static_cast<double>(k) * step));
    return start + ", then " + Join(steps);
  }

  std::string ElementsSection() const {
    std::string md =
        "## What it draws\n\nIn drawing order, the later over the earlier; sizes in the face's pixels.\n\n";
    md += "| element | bitmap | driven by | how |\n|---|---|---|---|\n";
    // One row per element in drawing order, giving the bitmap's id and size. A sprite's mask size
    // and position are added, and for a needle its pivot and length.
    for (size_t i = 0; i < elements().size(); ++i) {
      const ElementState& e = elements()[i];
      const ElementRecord& r = e.record;
      std::string bitmap = std::to_string(r.resource_id) + ": " + std::to_string(e.bitmap().width) + " × " +
                           std::to_string(e.bitmap().height);
      if (r.kind == ELEMENT_SPRITE)
        bitmap += ", seen through mask " + std::to_string(r.resource_id + 3) + " (" + std::to_string(e.mask().width) +
                  " × " + std::to_string(e.mask().height) + ") at (" + std::to_string(r.position.x) + "," +
                  std::to_string(r.position.y) + ")";
      if (r.kind == ELEMENT_NEEDLE)
        bitmap += ", pivot at (" + std::to_string(r.position.x) + "," + std::to_string(r.position.y) + "), reaching " +
                  Number(std::round(std::hypot(static_cast<double>(r.tip.x) - r.offset.x,
                                               static_cast<double>(r.tip.y) - r.offset.y))) +
                  " pixels";
      std::vector<std::string> drivers;
      // The variables listed as driving element `i` are those the facts record in `driven_by`.
      for (int32_t id : facts_->elements[i].driven_by) drivers.push_back(Variable(id).Name());
      md += "| " + labels_[i] + " | " + bitmap + " | " + (drivers.empty() ? "—" : Join(drivers)) + " | " +
            Behaviour(i) + " |\n";
    }
    return md + "\n";
  }

  std::string FailuresSection() const {
    std::string md = "## Failures\n\n";
    // A module listing no failure gets one sentence instead of a table.
    if (facts_->failures.empty())
      return md + "No element lists a failure: simulator failures do not affect this gauge.\n\n";
    md +=
        "The simulator's failure numbers the module lists, and what becomes of the gauge while one is in force "
        "(`gaugehost render --fail KEY` shows it):\n\n| failure | what happens |\n|---|---|\n";
    for (const FailureFacts& f : facts_->failures)
      md += "| " + std::to_string(f.key) + " | it " + f.words + "; action " + std::to_string(f.action) + " |\n";
    return md + "\n";
  }

  // [from, to) as first–last.
  std::string Span(int64_t from, int64_t to, double scale, int32_t offset = 0) const {
    // Converts half-open [from, to) into first–last, scaled and shifted. For example, 10..20 at
    // scale 2 with offset 5 gives "25–44". An empty span keeps b at least a, so it reads "a–a".
    long a = std::lround(offset + from * scale), b = std::lround(offset + to * scale) - 1;
    return std::to_string(a) + "–" + std::to_string(std::max(a, b));
  }

  std::string MouseSection() const {
    std::string md = "## Mouse\n\n";
    const std::vector<MouseArea>& areas = gauge().mouse_areas();
    // With no mouse areas there is neither a table nor a mouse picture.
    if (areas.empty()) return md + "The module declares no mouse areas.\n\n";
    if (!Clickable().empty()) md += "![The clickable areas, outlined](" + Link(stem_ + "-mouse.png") + ")\n\n";
    // The root's position, scaled, is added so that boxes are given from the gauge's X, Y at
    // default size, not from the face's corner.
    const Point root = elements().at(0).record.position;
    md +=
        "Boxes in the face's pixels, and in design units from the gauge's `X, Y` at its default size. A tool-tip "
        "number is the simulator's help text shown over the area.\n\n";
    md +=
        "| area | face pixels (x, y) | at default size (x, y) | cursor | tool-tip | a left click |\n"
        "|---|---|---|---|---|---|\n";
    // `outline` counts only clickable areas, in area order. Its colour names therefore match
    // MousePicture, which colours Clickable() by the same k % 4.
    size_t outline = 0;
    for (size_t i = 0; i < areas.size(); ++i) {
      const MouseArea& a = areas[i];
      const MouseRectRecord& m = a.record;
      const AreaFacts& f = facts_->areas[i];
      std::string name = f.name, click = "—";
      if (f.clickable) {
        name += " (" + std::string(kOutlineNames[outline++ % 4]) + " outline)";
        click = f.Says() + (f.changes.empty() ? "; nothing on the gauge changes" : "; on the gauge " + Join(f.changes));
      } else if (m.kind == MOUSE_CHILD) {
        // A child area that is not clickable says it takes no left click, with its mouse flags in
        // hex.
        click = "nothing: the area takes no left click (mouse flags " + gaugehost::Hex(m.mouse_flags) + ")";
      }
      md += "| " + name + " | " + Span(a.box.x0, a.box.x1, 1) + ", " + Span(a.box.y0, a.box.y1, 1) + " | " +
            Span(a.box.x0, a.box.x1, scale(), static_cast<int32_t>(std::lround(root.x * scale()))) + ", " +
            Span(a.box.y0, a.box.y1, scale(), static_cast<int32_t>(std::lround(root.y * scale()))) + " | " +
            (m.kind == MOUSE_CHILD ? std::to_string(m.cursor) : "—") + " | " +
            (m.help_id ? std::to_string(m.help_id) : "—") + " | " + click + " |\n";
    }
    return md + "\n";
  }

  Picture MousePicture() const {
    // Outlines are drawn on a copy of the first shot's picture.
    Picture p = shots_.front().picture;
    const std::vector<size_t> clickable = Clickable();
    for (size_t k = 0; k < clickable.size(); ++k)
      Outline(p, gauge().mouse_areas()[clickable[k]].box, kOutlineColours[k % 4]);
    return p;
  }

  std::string ModuleSection() const {
    std::string md = "## Module\n\n| | |\n|---|---|\n";
    std::error_code ec;
    // The file size is left out when it cannot be read, and the error code keeps this from
    // throwing.
    auto size = fs::file_size(path_, ec);
    md += "| file | " + Text(fs::path(path_).filename().string()) + (ec ? "" : ", " + std::to_string(size) + " bytes") +
          " |\n";
    const GaugeHeaderRecord& h = gauge().header();
    md += "| build | " +
          std::string(gauge().module().pointer_size() == 4 ? "32-bit Windows gauge module"
                                                           : "native build of the same sources, for the host's tests") +
          " |\n";
    md += "| gauge | \"" + Text(name()) + "\", header version " + std::to_string(h.header_version) + ", module id " +
          std::to_string(gauge().linkage().module_id) + " |\n";
    md += "| default size | " + std::to_string(h.default_size) + "; face " + std::to_string(face().x) + " × " +
          std::to_string(face().y) + " pixels |\n";
    for (const auto& [key, value] : VersionStrings()) md += "| " + Text(key) + " | " + Text(value) + " |\n";
    return md;
  }

  std::vector<std::pair<std::string, std::string>> VersionStrings() const {
    // Only the 32-bit build is read as a PE image. A native build gets a fixed entry.
    if (gauge().module().pointer_size() != 4) return {{"version", "none in a native build"}};
    try {
      // The version resource is looked up with id 1. A missing resource or a ModuleError while
      // reading it becomes the table's entry, and the page is still written.
      PeImage image = PeImage::FromFile(path_);
      auto data = image.FindResource(kResourceTypeVersion, 1);
      if (!data) return {{"version", "the module carries no version resource"}};
      return ParseVersionInfo(*data, path_).strings;
    } catch (const ModuleError& e) {
      return {{"version", e.what()}};
    }
  }

  // `path_` is declared before `reference_` because the constructor builds `reference_` from it.
  std::string path_, stem_;
  Run reference_;
  std::shared_ptr<const ModuleFacts> facts_;
  std::vector<int32_t> read_;
  std::vector<Shot> shots_;
  std::vector<std::string> labels_;
};

// The index has one row per page in the order of `pages`: a 96-pixel thumbnail, a link to the
// page, its panel line as a code span, and the variables it reads. The flight states follow.
std::string Index(const std::vector<std::unique_ptr<GaugePage>>& pages) {
  std::string md = "# Gauge catalogue\n\n";
  md +=
      "Generated by `gaugehost doc` from the modules themselves: every name, size, variable, failure and mouse "
      "area below is what the module declares, and every picture and movement is the module driven as the "
      "simulator drives it.\n\n";
  md +=
      "To use a gauge, copy its `.gau` file into the simulator's gauge folder and add its line to a `[WindowNN]` "
      "section of the aircraft's panel file, numbering the lines `gauge00`, `gauge01`, ... and putting the "
      "gauge's top-left corner at `X, Y` in the window's design units. Each page gives the exact line, what the "
      "gauge reads and shows, and what its mouse areas do.\n\n";
  md += "| | gauge | panel line at the default size | reads |\n|---|---|---|---|\n";
  for (const auto& p : pages)
    md += "| <img src=\"" + Link(p->Thumbnail()) + "\" width=\"96\" alt=\"\"> | [" + Text(p->name()) + "](" +
          Link(p->Page()) + ") | " + Code(p->PanelLine()) + " | " + p->ReadsInShort() + " |\n";
  md +=
      "\nThe pictures show each gauge in these flight states (a state that sets a gauge's variables as an earlier "
      "one did is shown once):\n\n";
  for (const FlightState& s : FlightStates()) md += "- " + std::string(s.title) + ": " + s.what + ".\n";
  return md;
}

}  // namespace

// Pages are studied one after another in path order. Module stems must be unique exactly, and a
// second one with the same stem is refused before it is studied. The index comes first in the
// result, then each page's files.
std::vector<CatalogueFile> MakeCatalogue(const std::vector<std::string>& paths) {
  std::vector<std::unique_ptr<GaugePage>> pages;
  std::set<std::string> stems;
  for (const std::string& path : paths) {
    std::string stem = fs::path(path).stem().string();
    if (!stems.insert(stem).second) throw InputError(path + ": a second module named " + stem);
    pages.push_back(std::make_unique<GaugePage>(path));
    pages.back()->Study();
  }
  std::vector<CatalogueFile> files{{"README.md", Index(pages), {}}};
  for (const auto& p : pages)
    for (CatalogueFile& f : p->Files()) files.push_back(std::move(f));
  // Two files of one name would leave one of them, and a page linking what is not there: refused before any is
  // written (without regard to case, as on the file systems panel makers use).
  std::map<std::string, std::string> names;
  for (const CatalogueFile& f : files)
    if (!names.emplace(ToLower(f.name), f.name).second)
      throw InputError("the catalogue would hold two files named " + names[ToLower(f.name)] + " and " + f.name +
                       ": rename one of the modules");
  return files;
}

namespace {

// The files an earlier catalogue in `dir` consists of, found from its own index and pages: nothing else in the
// folder is ever taken for one of them.
std::set<std::string> EarlierCatalogue(const std::string& dir) {
  // Files are read with a bound of 1 MiB. An unreadable or over-long file reads as empty text, so
  // it yields no links.
  std::set<std::string> found;
  auto read = [&](const std::string& name) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadBoundedFile((fs::path(dir) / name).string(), 1 << 20, bytes, error)) return std::string();
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string index = read("README.md");
  // A folder is taken for a catalogue only if README.md begins exactly as Index writes it.
  // Otherwise nothing is found, and nothing will be removed.
  if (index.rfind("# Gauge catalogue\n\nGenerated by `gaugehost doc`", 0) != 0) return found;
  found.insert("README.md");
  // Plain names in this folder only: a link to elsewhere is not the catalogue's.
  auto links = [&](const std::string& text, const std::regex& pattern, const char* suffix) {
    std::vector<std::string> names;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), pattern); m != std::sregex_iterator(); ++m) {
      const std::string name = (*m)[1];
      // Only names without '/' or "..", and with the expected suffix, are kept. For example,
      // "../x.png" and "sub/a.md" are dropped.
      if (name.find('/') == std::string::npos && name.find("..") == std::string::npos && name.ends_with(suffix))
        names.push_back(name);
    }
    return names;
  };
  // `page` captures the target of a Markdown link "](target)", and `picture` the value of src="…".
  // The index's thumbnails come from src, its pages from links, and each page's pictures from that
  // page's links.
  static const std::regex page(R"(\]\(([^()\s]+)\))"), picture(R"re(src="([^"\s]+)")re");
  for (const std::string& p : links(index, picture, ".png")) found.insert(p);
  for (const std::string& name : links(index, page, ".md")) {
    // A page already found is not read again, which also covers a page linked twice.
    if (!found.insert(name).second) continue;
    for (const std::string& p : links(read(name), page, ".png")) found.insert(p);
  }
  return found;
}

}  // namespace

void WriteCatalogue(const std::vector<CatalogueFile>& files, const std::string& dir) {
  // The earlier catalogue is read before anything is written, since the new files replace its
  // README.md and pages.
  const std::set<std::string> earlier = EarlierCatalogue(dir);
  OutputFolder folder(dir);  // made if missing, and gone again if the catalogue is not written
  // Every file is complete before any takes its name: a failure leaves the catalogue there was.
  std::vector<OutputFile> outputs;
  for (const CatalogueFile& f : files) {
    const std::string path = (fs::path(dir) / f.name).string();
    // A file with empty text is a picture and goes out as PNG. Any other file is a page written as
    // text and closed before the commit.
    if (f.text.empty()) {
      WritePng(f.picture, outputs.emplace_back(path, "picture"));
      continue;
    }
    OutputFile& out = outputs.emplace_back(path, "page");
    out.Write(f.text.data(), f.text.size());
    out.Close();
  }
  // Commits happen only after every file is complete, and the folder is kept once they are done.
  for (OutputFile& out : outputs) out.Commit();
  folder.Keep();
  // The catalogue is whole: what the earlier one had and this one has not (a module no longer in it) goes.
  for (const std::string& name : earlier) {
    // A name the new catalogue also writes is kept.
    if (std::any_of(files.begin(), files.end(), [&](const CatalogueFile& f) { return f.name == name; })) continue;
    std::error_code ec;
    const fs::path stale = fs::path(dir) / name;
    // Only regular files are removed. symlink_status does not follow links, so a link named like
    // an old file is left. Errors are held in `ec` and not raised.
    if (fs::is_regular_file(fs::symlink_status(stale, ec))) fs::remove(stale, ec);
  }
}

}  // namespace gaugehost
