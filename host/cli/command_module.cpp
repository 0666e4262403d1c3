// render and info: one gauge of one module.
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "frame/gauge_records.h"
#include "host/cli/cli.h"
#include "host/draw/layers.h"
#include "host/load/names.h"
#include "host/output/file.h"
#include "host/output/png.h"
#include "host/scene/session.h"

namespace gaugehost {

namespace {

// Known bits are named in a fixed order and comma-joined, so IMAGE_ERASE with IMAGE_HIDDEN gives
// "erase, hidden". Bits outside the table are not named, and a value with none of the table's bits
// gives "none".
std::string FlagNames(uint32_t flags) {
  std::string s;
  const std::pair<uint32_t, const char*> names[] = {
      {IMAGE_TRANSPARENCY, "transparency"}, {IMAGE_ERASE, "erase"}, {IMAGE_BRIGHT, "bright"}, {IMAGE_HIDDEN, "hidden"}};
  for (auto [bit, name] : names)
    if (flags & bit) s += (s.empty() ? "" : ", ") + std::string(name);
  return s.empty() ? "none" : s;
}

// Shared by render and info. width 0 means the face bitmap's own width, and updates 1 matches the
// declared default.
struct Options {
  std::string module, output;
  Variables variables;
  std::vector<int32_t> failures;
  std::vector<Point> clicks;
  long updates = 1;
  long width = 0;
  Lighting light = Lighting::kDay;
};

Options RenderOptions(const CommandLine& line) {
  Options o;
  o.module = line.argument();
  o.output = line.Text("-o");
  o.variables = SetValues(line);
  // --fail keys are limited to 1..0x7fffffff by their declaration, so the cast to int32_t keeps
  // each value.
  for (const OptionValue& v : line.Values("--fail")) o.failures.push_back(static_cast<int32_t>(v.integer));
  for (const OptionValue& v : line.Values("--click")) o.clicks.push_back(v.point);
  o.updates = line.Integer("--updates", 1);
  o.width = line.Integer("--width", 0);
  o.light = LightValue(line);
  return o;
}

}  // namespace

// One module, with a required -o picture. The repeatable --set, --fail and --click options are
// collected into lists.
const Command kRenderCommand = {
    "render",
    "draw one gauge to a PNG picture",
    "Loads the module, runs Install and Initialize, sets the simulator variables, puts the failures in\n"
    "force, clicks at the gauge pixels in order (saying on stderr what each click did), calls Update N\n"
    "times and Draw, and writes the gauge as an RGBA PNG.",
    {"MODULE", "module", false, Completion::kModule},
    {kSetOption, kStateOption, IntegerOption("--fail", "KEY", 1, 0x7fffffff, "put failure KEY in force").Repeatable(),
     PointOption("--click", "a left click at gauge pixel X,Y before the updates").Repeatable(),
     IntegerOption("--updates", "N", 1, 100000, "how many times to call Update").Default("1"),
     IntegerOption("--width", "W", 16, 4096, "the picture's width in pixels").Default("the face bitmap's own"),
     kLightOption, TextOption("-o", "OUT.png", Completion::kPng, "the picture to write").Required()},
    "gaugehost render dist/Druvenna_Altimeter.gau --set 74=3700 --set 76=30.12 -o altimeter.png",
    RunRender};

// One module and no options at all.
const Command kInfoCommand = {
    "info",
    "print what a module declares",
    "Prints the gauge's name and sizes, its element tree with bitmaps, variables, tables with each\n"
    "point's angle, failure lists and mouse areas.",
    {"MODULE", "module", false, Completion::kModule},
    {},
    "gaugehost info dist/Halvirk_Fuel.gau",
    RunInfo};

void PrintInfo(Gauge& gauge, const ModuleFacts& facts) {
  const GaugeHeaderRecord& h = gauge.header();
  // Names come from the module and the user: never raw to the terminal.
  std::printf("module      %s\n", EscapeControls(gauge.module().path()).c_str());
  std::printf("gauge       \"%s\" (header version %u, module id %u)\n", EscapeControls(h.name).c_str(),
              h.header_version, gauge.linkage().module_id);
  std::printf("size        default %u, face %d x %d\n", h.default_size, gauge.face_size().x, gauge.face_size().y);
  const auto& elements = gauge.elements();
  // The first element is the face. A placement line is printed only when the face is offset within
  // the gauge.
  if (!elements.empty() && (elements[0].record.position.x || elements[0].record.position.y))
    std::printf("placement   the face lies at (%d,%d) of the gauge; its elements are drawn in the face's pixels\n",
                elements[0].record.position.x, elements[0].record.position.y);
  std::printf("elements\n");
  for (const ElementState& e : elements) {
    const ElementRecord& r = e.record;
    // The indent is two spaces per depth level: an empty string is padded to that width.
    std::printf("  %*s%s %u: bitmap %d x %d at (%d,%d), offset (%d,%d), flags 0x%x (%s)\n", e.depth * 2, "",
                KindName(r.kind), r.resource_id, e.bitmap().width, e.bitmap().height, r.position.x, r.position.y,
                r.offset.x, r.offset.y, r.image_flags, FlagNames(r.image_flags).c_str());
    if (r.kind == ELEMENT_NEEDLE) {
      std::printf(
          "  %*s  variable %d, %s, tip (%d,%d), %s\n", e.depth * 2, "", r.source.id,
          r.table.empty() ? "value routine gives the angle" : "value routine gives a scale value", r.tip.x, r.tip.y,
          r.max_step_degrees > 0 ? ("at most " + std::to_string(r.max_step_degrees) + " degrees per update").c_str()
                                 : "no step limit");
      // Scale angles are brought into [0,360) by adding 360 before fmod, so -90 prints as 270.00.
      for (size_t i = 0; i < r.table.size(); ++i)
        std::printf("  %*s  table %g at (%d,%d): %.2f degrees\n", e.depth * 2, "", r.table[i].value, r.table[i].point.x,
                    r.table[i].point.y, std::fmod(e.scale_angles[i] + 360.0, 360.0));
    }
    if (r.kind == ELEMENT_SPRITE) {
      std::printf("  %*s  mask %u: %d x %d; rotation centre (%d,%d); texture scale (%g,%g)\n", e.depth * 2, "",
                  r.resource_id + 3, e.mask().width, e.mask().height, r.offset.x, r.offset.y, r.texture_scale[0],
                  r.texture_scale[1]);
      const std::pair<const char*, const Axis*> axes[] = {{"x", &r.x}, {"y", &r.y}, {"angle", &r.angle}};
      // An axis is listed only when it names a variable, meaning its id is nonzero.
      for (auto [name, a] : axes)
        if (a->id)
          std::printf("  %*s  %s: variable %d, %s, scale %g\n", e.depth * 2, "", name, a->id,
                      a->callback ? "value routine" : "no routine", a->scale);
    }
  }
  std::printf("failures\n");
  for (const FailureFacts& f : facts.failures)
    std::printf("  key %d action %d: %s\n", f.key, f.action, EscapeControls(f.words).c_str());
  if (facts.failures.empty()) std::printf("  none\n");
  std::printf("mouse areas (boxes in gauge pixels: x, y, width, height)\n");
  for (size_t k = 0; k < gauge.mouse_areas().size(); ++k) {
    const MouseArea& a = gauge.mouse_areas()[k];
    const MouseRectRecord& m = a.record;
    std::printf("  %*s%s (%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 "): cursor %d, help %u, flags 0x%x",
                a.depth * 2, "", m.kind == MOUSE_PARENT ? "area" : "child", a.box.x0, a.box.y0, a.box.width(),
                a.box.height(), m.cursor, m.help_id, m.mouse_flags);
    if (m.kind == MOUSE_CHILD)
      std::printf("; a click %s", EscapeControls(k < facts.areas.size() ? facts.areas[k].Says() : AreaDoes(m)).c_str());
    std::printf("\n");
  }
}

int RunInfo(const CommandLine& line) {
  Options o;
  o.module = line.argument();
  // The gauge keeps the address of o.variables, which stays valid because o lives until the end of
  // this function.
  Gauge gauge(OpenModule(o.module), &o.variables);
  gauge.Load();
  gauge.Install();
  // The declarations are printed after Install, and before Initialize is called.
  const std::shared_ptr<const ModuleFacts> facts = StudyModule(o.module, {}, {.ranges = false});
  PrintInfo(gauge, *facts);
  std::printf("variables read (the elements' own and those its routines look up)\n");
  for (const VariableFacts& v : facts->variables)
    std::printf("  %s%s\n", v.Name().c_str(), v.unit.empty() ? "" : (", " + v.unit).c_str());
  if (facts->variables.empty()) std::printf("  none\n");
  gauge.Initialize();
  gauge.Kill();
  return 0;
}

int RunRender(const CommandLine& line) {
  Options o = RenderOptions(line);
  // Both output checks run before the module is opened, so a bad path fails before any module code
  // runs.
  CheckOutputPath(o.output, "picture");
  CheckNotAnInput(o.output, {o.module});
  GaugeRun run(OpenModule(o.module), std::move(o.variables), {o.failures});
  // Tracing a 256-pixel face with --width 512 gives a scale of 2.0, and no --width gives 1.0.
  // at(0) throws when the gauge has no element.
  const double scale = o.width ? static_cast<double>(o.width) / run.gauge().elements().at(0).bitmap().width : 1.0;
  // Clicks are said in the words every command uses for them.
  std::shared_ptr<const ModuleFacts> facts;
  // Module facts are studied only when there are clicks to describe.
  if (!o.clicks.empty()) facts = StudyModule(o.module, {}, {.ranges = false});
  for (Point c : o.clicks)
    std::fprintf(stderr, "click (%d,%d): %s\n", c.x, c.y, EscapeControls(run.Click(c, facts.get())).c_str());
  // Clicks all happen before the updates, in the order they were given.
  for (long i = 0; i < o.updates; ++i) run.Update();
  run.Draw();
  WritePng(Compose(run.gauge(), scale, o.light), o.output);
  run.Kill();
  return 0;
}

}  // namespace gaugehost
