/*
 * Implements the Cairo canvas. Each shape factory returns a lambda that adds closed subpaths to
 * whatever context it is given, and each Canvas method starts a fresh path, runs the shape, then
 * fills, clips or masks with it. Text uses one process-wide FreeType face per Font. InkExtents
 * lays the text out on a throwaway context and measures its flattened outline, and Text, FitText
 * and TextOnCircle place glyphs from that measurement. KeepInside swaps in a new surface and
 * context, so it refuses to run while clips are pushed. Export turns Cairo's premultiplied pixels
 * into straight colours.
 */
#include "art/canvas.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace gaugeart {

namespace {

double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Both faces live as long as the process: FreeType faces must outlive every Cairo font made from them.
cairo_font_face_t* FontFace(Font font) {
  // Made once, on the first call. If the lambda throws, the static stays uninitialised, so the
  // next call tries to start FreeType again.
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) throw std::runtime_error("cannot start FreeType");
    return lib;
  }();
  // Indexed by the Font's enum value, one slot per font. A slot stays null until that font is
  // first used.
  static std::array<cairo_font_face_t*, 2> faces{};
  cairo_font_face_t*& face = faces[static_cast<int>(font)];
  if (!face) {
    const char* path = font == Font::kSansBold ? GAUGEART_FONT_SANS_BOLD : GAUGEART_FONT_SANS;
    FT_Face ft = nullptr;
    // On failure the slot stays null and nothing is cached, so a later call retries the load.
    if (FT_New_Face(library, path, 0, &ft)) throw std::runtime_error(std::string(path) + ": cannot load the font");
    // Neither the FreeType face nor the Cairo face made from it is ever released, which keeps the
    // lifetime rule above.
    face = cairo_ft_font_face_create_for_ft_face(ft, 0);
  }
  return face;
}

// Unhinted outlines at exact sizes: the art is placed by geometry, not snapped to the pixel grid.
void SetFont(cairo_t* cr, Font font, double size) {
  cairo_set_font_face(cr, FontFace(font));
  cairo_set_font_size(cr, size);
  // Cairo copies the options into the context, so the options object can be destroyed straight
  // after it is applied.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

// Tight extents of the current path in user space, from its flattened outline (Cairo's own fill extents may
// include Bezier control points).
Extents FlatPathExtents(cairo_t* cr) {
  const double tolerance = cairo_get_tolerance(cr);
  // The tolerance drops so that curves flatten into many short lines, which puts the extents
  // within 0.001 user units of the true outline. It is restored at once so later fills keep the
  // caller's tolerance.
  cairo_set_tolerance(cr, 0.001);
  cairo_path_t* path = cairo_copy_path_flat(cr);
  cairo_set_tolerance(cr, tolerance);
  constexpr double inf = std::numeric_limits<double>::infinity();
  // The bounds start inverted so that the first counted point sets both sides. If no point is
  // counted, x0 stays above x1.
  Extents e{inf, inf, -inf, -inf};
  // Each record is a header followed by its points, and header.length counts both, so adding it
  // steps to the next header.
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t& head = path->data[i];
    const int next = i + head.header.length;
    // A move that starts no line is only where the next glyph would go.
    const bool starts_line = next < path->num_data && path->data[next].header.type == CAIRO_PATH_LINE_TO;
    // A flattened path has no curve records, and close records carry no point. Line ends and the
    // moves that begin a line are therefore every point that bounds ink.
    if (head.header.type != CAIRO_PATH_LINE_TO && !(head.header.type == CAIRO_PATH_MOVE_TO && starts_line)) continue;
    // The point of a move or line is the record just after its header.
    const cairo_path_data_t& p = path->data[i + 1];
    e.x0 = std::min(e.x0, p.point.x), e.x1 = std::max(e.x1, p.point.x);
    e.y0 = std::min(e.y0, p.point.y), e.y1 = std::max(e.y1, p.point.y);
  }
  cairo_path_destroy(path);
  // Empty text, or text of spaces only, gives all-zero extents.
  if (e.x0 > e.x1) return {};
  return e;
}

void SetColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

cairo_t* NewPixelContext(cairo_surface_t* surface) {
  cairo_t* cr = cairo_create(surface);
  // The constructor and KeepInside both make their contexts here, so a Shape means the same pixels
  // on either context.
  cairo_translate(cr, 0.5, 0.5);  // integer coordinates at pixel centres
  return cr;
}

}  // namespace

Shape Disc(Point centre, double radius) {
  return [=](cairo_t* cr) {
    // Starting a new subpath stops cairo_arc from joining the circle to the previous current point
    // with a line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
  };
}

// to_degrees is lifted until it lies after from_degrees, so the sweep is always clockwise. For
// example, 350 to 10 becomes 350 to 370, a 20° band across 3 o'clock. Equal angles, such as 10 to
// 10, become 10 to 370: a full ring.
Shape ArcBand(Point centre, double inner, double outer, double from_degrees, double to_degrees) {
  while (to_degrees <= from_degrees) to_degrees += 360;
  return [=](cairo_t* cr) {
    cairo_new_sub_path(cr);
    // The outer edge runs clockwise and the inner edge comes back anticlockwise. Cairo joins the
    // two with straight radial lines, which makes one closed band.
    cairo_arc(cr, centre.x, centre.y, outer, Radians(from_degrees), Radians(to_degrees));
    cairo_arc_negative(cr, centre.x, centre.y, inner, Radians(to_degrees), Radians(from_degrees));
    cairo_close_path(cr);
  };
}

Shape RadialMark(Point centre, double degrees, double inner, double outer, double width) {
  // u is the unit vector along the ray, and n is perpendicular to it at half the width. For 90°
  // (straight down) and width 2: u=(0,1), n=(-1,0), so the bar spans x±1 about the ray.
  const double ux = std::cos(Radians(degrees)), uy = std::sin(Radians(degrees));
  const double nx = -uy * width / 2, ny = ux * width / 2;
  return Polygon({{centre.x + ux * inner + nx, centre.y + uy * inner + ny},
                  {centre.x + ux * outer + nx, centre.y + uy * outer + ny},
                  {centre.x + ux * outer - nx, centre.y + uy * outer - ny},
                  {centre.x + ux * inner - nx, centre.y + uy * inner - ny}});
}

Shape Polygon(std::vector<Point> corners) {
  return [corners = std::move(corners)](cairo_t* cr) {
    // The subpath has no current point, so Cairo treats the first line_to as a move to the first
    // corner. Fewer than three corners enclose no area.
    cairo_new_sub_path(cr);
    for (const Point& p : corners) cairo_line_to(cr, p.x, p.y);
    cairo_close_path(cr);
  };
}

Shape Pixels(Box box) {
  // Each edge moves half a pixel outwards so that whole pixels are covered. For example, box
  // {2,3,4,3} becomes x 1.5..4.5 and y 2.5..3.5: three pixels.
  return
      [=](cairo_t* cr) { cairo_rectangle(cr, box.x0 - 0.5, box.y0 - 0.5, box.x1 - box.x0 + 1, box.y1 - box.y0 + 1); };
}

Point OnCircle(Point centre, double radius, double degrees) {
  return {centre.x + radius * std::cos(Radians(degrees)), centre.y + radius * std::sin(Radians(degrees))};
}

uint64_t Random::Next() {  // SplitMix64
  // Each call advances state_ by a fixed step and returns a mix of the new state, so a seed always
  // yields the same sequence.
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// The top 32 bits times bound fit in 64 bits, and the final shift keeps the integer part of their
// product scaled into [0,bound). For example, with bound 3, top bits 0x80000000 give 3·2³¹>>32 =
// 1.
uint32_t Random::Below(uint32_t bound) { return static_cast<uint32_t>((Next() >> 32) * bound >> 32); }

// The top 53 bits of Next() are divided by their range, so every result is a double that is
// exactly representable and lies below 1.
double Random::Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

Canvas::Canvas(int width, int height) : width_(width), height_(height) {
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // On failure Cairo still returns an error surface, which is destroyed before the throw. cr_ is
  // only made once the surface is good.
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    throw std::runtime_error("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " canvas");
  }
  cr_ = NewPixelContext(surface_);
}

Canvas::~Canvas() {
  // The context is destroyed before the surface it draws on.
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void Canvas::Fill(const Shape& shape, Rgb colour) {
  // Any leftover path is discarded so that only this shape is filled. cairo_fill then consumes the
  // path.
  cairo_new_path(cr_);
  shape(cr_);
  SetColour(cr_, colour);
  cairo_fill(cr_);
}

void Canvas::Speckle(const Shape& shape, std::span<const Rgb> colours, uint64_t seed, int grain) {
  if (colours.empty() || grain < 1) throw std::invalid_argument("speckle needs colours and a grain of 1 or more");
  cairo_surface_t* noise = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
  uint8_t* data = cairo_image_surface_get_data(noise);
  const int stride = cairo_image_surface_get_stride(noise);
  Random random(seed);
  // One colour per grain-wide column of cells. For example, width 10 with grain 4 gives 3 cells,
  // and the last one covers x 8..9.
  std::vector<Rgb> cells((width_ + grain - 1) / grain);
  for (int y = 0; y < height_; ++y) {
    // The cells are redrawn only every grain rows, which makes blocks of grain by grain pixels.
    // The sequence depends only on the seed and the canvas size.
    if (y % grain == 0) {
      for (Rgb& cell : cells) cell = colours[random.Below(static_cast<uint32_t>(colours.size()))];
    }
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width_; ++x) {
      const Rgb c = cells[x / grain];
      // RGB24 stores each pixel as a native 32-bit word with the top byte unused. Setting it
      // opaque does no harm.
      row[x] = 0xff000000u | c.r << 16 | c.g << 8 | c.b;
    }
  }
  cairo_surface_mark_dirty(noise);
  cairo_new_path(cr_);
  shape(cr_);
  // The -0.5 undoes the pixel-centre translation, so noise pixel (x,y) lands on canvas pixel
  // (x,y).
  cairo_set_source_surface(cr_, noise, -0.5, -0.5);
  // Nearest sampling keeps the cell edges hard instead of blending neighbouring colours.
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  cairo_fill(cr_);
  cairo_surface_destroy(noise);
}

void Canvas::PushClip(const Shape& shape) {
  // cairo_save comes before the clip, so the matching restore removes exactly this clip. It also
  // undoes any other context state changed in between. clips_ counts the unmatched pushes.
  ++clips_;
  cairo_save(cr_);
  cairo_new_path(cr_);
  shape(cr_);
  cairo_clip(cr_);
}

void Canvas::PopClip() {
  // Throws when there is no matching push, rather than letting cairo_restore run unbalanced.
  if (clips_ == 0) throw std::logic_error("PopClip without PushClip");
  --clips_;
  cairo_restore(cr_);
}

void Canvas::KeepInside(const Shape& shape) {
  if (clips_ > 0) throw std::logic_error("KeepInside inside a clip");  // the new context would drop it
  // The new surface starts transparent. Filling the shape with the old picture as the source
  // copies only its inside, and anti-aliased edges get partial alpha.
  cairo_surface_t* kept = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  cairo_t* cr = NewPixelContext(kept);
  // The antialias setting is carried over, so with antialias off the cut edge stays hard, as masks
  // need.
  cairo_set_antialias(cr, cairo_get_antialias(cr_));
  shape(cr);
  cairo_set_source_surface(cr, surface_, -0.5, -0.5);
  cairo_fill(cr);
  // The old context and surface are released only after the fill has read them. The new context
  // then carries on with a fresh state.
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
  surface_ = kept;
  cr_ = cr;
}

// A one-pixel box, filled through the same path as every other shape.
void Canvas::SetPixel(int x, int y, Rgb colour) { Fill(Pixels({x, y, x, y}), colour); }

void Canvas::Text(std::string_view text, Point centre, double size, Font font, Rgb colour) {
  // The ink midpoint is subtracted from the target centre. For example, ink x 1..21 and y -14..0
  // with centre (50,30) put the origin at (39,37).
  const Extents e = InkExtents(text, size, font);
  cairo_new_path(cr_);
  // The font is set only here. InkExtents measures on its own context, so cr_ keeps the previous
  // font until this line.
  SetFont(cr_, font, size);
  cairo_move_to(cr_, centre.x - (e.x0 + e.x1) / 2, centre.y - (e.y0 + e.y1) / 2);
  cairo_text_path(cr_, std::string(text).c_str());
  SetColour(cr_, colour);
  cairo_fill(cr_);
}

void Canvas::FitText(std::string_view text, Box box, Font font, Rgb colour) {
  constexpr double size = 100;  // measured large, then scaled onto the box
  // Ink kept a hair inside the box's outer edges, or the rasteriser may leave a trace in the next pixel.
  constexpr double inset = 1.0 / 64;
  // Measured at a large size so that the ink box is precise before it is scaled down. Empty or
  // blank text has no ink and throws.
  const Extents e = InkExtents(text, size, font);
  if (e.x1 <= e.x0 || e.y1 <= e.y0) throw std::invalid_argument("no ink to fit: \"" + std::string(text) + "\"");
  cairo_new_path(cr_);
  cairo_save(cr_);
  // The origin goes to the box's outer top-left corner, one inset inside.
  cairo_translate(cr_, box.x0 - 0.5 + inset, box.y0 - 0.5 + inset);
  // Each axis is scaled separately, so the ink is stretched to fill the box. For example, box x
  // 10..29 is 20 pixels wide, and ink 50 wide at size 100 gives a scale of (20 − 2/64)/50.
  cairo_scale(cr_, (box.x1 - box.x0 + 1 - 2 * inset) / (e.x1 - e.x0),
              (box.y1 - box.y0 + 1 - 2 * inset) / (e.y1 - e.y0));
  SetFont(cr_, font, size);
  // Moving to minus the ink's top-left places the ink's corner on the transformed origin.
  cairo_move_to(cr_, -e.x0, -e.y0);
  cairo_text_path(cr_, std::string(text).c_str());
  // Cairo keeps paths in device coordinates, so the outline survives the restore. The fill then
  // uses the caller's transform again.
  cairo_restore(cr_);
  SetColour(cr_, colour);
  cairo_fill(cr_);
}

void Canvas::TextOnCircle(std::string_view text, Point centre, double radius, double degrees, double size, Font font,
                          Rgb colour, Facing facing) {
  const Extents e = InkExtents(text, size, font);
  SetFont(cr_, font, size);
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  const std::string s(text);
  // The glyphs are laid out on a straight baseline from (0,0). Each glyph's x is its distance
  // along that line.
  cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr_), 0, 0, s.c_str(), static_cast<int>(s.size()), &glyphs,
                                   &count, nullptr, nullptr, nullptr);
  // The middle of the ink height lies on `radius`; the baseline is inside it when the top faces outwards.
  const double middle = (e.y0 + e.y1) / 2;
  const bool outward = facing == Facing::kTopOutward;
  // For example, radius 100 and ink y -14..0 give a middle of -7. Facing outward, the baseline is
  // at 93; facing inward, at 107.
  const double baseline = outward ? radius + middle : radius - middle;
  const double sense = outward ? 1 : -1;  // reading direction: clockwise at the top, anticlockwise at the bottom
  cairo_new_path(cr_);
  for (int i = 0; i < count; ++i) {
    // The glyph origin's offset from the ink centre, so the text centres on degrees.
    const double along = glyphs[i].x - (e.x0 + e.x1) / 2;
    // The arc length along the baseline circle becomes an angle: along/baseline radians, turned to
    // degrees. For example, along 10 on baseline 93 is about 6.2°.
    const double at = degrees + sense * along / baseline * 180 / std::numbers::pi;
    const Point origin = OnCircle(centre, baseline, at);
    cairo_save(cr_);
    cairo_translate(cr_, origin.x, origin.y);
    // The glyph's x axis turns tangent to the circle. Facing outward at 270° (12 o'clock), the
    // rotation is 360°, upright. Facing inward at 90° (6 o'clock), it is 0°, also upright.
    cairo_rotate(cr_, Radians(at + sense * 90));
    cairo_glyph_t glyph = glyphs[i];
    // The translation already carries the glyph's position, so it is drawn at the local origin.
    glyph.x = glyph.y = 0;
    cairo_glyph_path(cr_, &glyph, 1);
    cairo_restore(cr_);
  }
  cairo_glyph_free(glyphs);
  SetColour(cr_, colour);
  cairo_fill(cr_);
}

void Canvas::SetAntialias(bool on) { cairo_set_antialias(cr_, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE); }

Image Canvas::Export() const {
  // Flushes pending drawing into the pixel data before it is read.
  cairo_surface_flush(surface_);
  const uint8_t* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  Image image{width_, height_, std::vector<Rgba>(static_cast<size_t>(width_) * height_)};
  for (int y = 0; y < height_; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width_; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      // Divides out the alpha with rounding. For example, a=128 and c=64 give (16320+64)/128 =
      // 128. Zero alpha gives 0 for every channel.
      const auto straight = [a](uint32_t c) { return static_cast<uint8_t>(a ? (c * 255 + a / 2) / a : 0); };
      image.at(x, y) = {straight((p >> 16) & 0xff), straight((p >> 8) & 0xff), straight(p & 0xff),
                        static_cast<uint8_t>(a)};
    }
  }
  return image;
}

Extents InkExtents(std::string_view text, double size, Font font) {
  // A 1×1 surface is enough: the extents come from the path in user space, with no pixel-centre
  // translation, so they are relative to the text origin.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(scratch);
  SetFont(cr, font, size);
  cairo_move_to(cr, 0, 0);
  cairo_text_path(cr, std::string(text).c_str());
  const Extents e = FlatPathExtents(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
  return e;
}

}  // namespace gaugeart
