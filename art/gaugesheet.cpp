// gaugesheet: gauge pictures side by side in labelled rows, for looking at many states at once.
//   gaugesheet -o OUT.png [--row TITLE] PICTURE.png NAME VALUES [PICTURE.png NAME VALUES]... [--row TITLE ...]
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "art/canvas.h"

namespace {

using gaugeart::Canvas;
using gaugeart::Font;

struct Cell {
  // The picture's path, and two lines of label text shown under it.
  std::string picture, name, values;
};

struct Row {
  std::string title;
  std::vector<Cell> cells;
};

// Pixel sizes: the outer margin, the gap between cells and rows, the title band above each row,
// and the band for two label lines below it.
constexpr int kMargin = 16, kGap = 14, kTitle = 30, kLabel = 40;
constexpr gaugeart::Rgb kBackground{36, 40, 44}, kText{225, 225, 220}, kDim{170, 176, 180};

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Surface Load(const std::string& path) {
  // Cairo returns an error surface rather than null. The unique_ptr destroys it even when the
  // status check throws.
  Surface s(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(path + ": cannot read the picture");
  return s;
}

int Run(int argc, char** argv) {
  std::string out;
  std::vector<Row> rows;
  // -o and --row each take the next argument. Any other argument starts a picture, name and values
  // triple. A triple before any --row goes into an untitled row.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--row" && i + 1 < argc) {
      rows.push_back({argv[++i], {}});
    } else if (i + 2 < argc) {
      if (rows.empty()) rows.push_back({});
      rows.back().cells.push_back({arg, argv[i + 1], argv[i + 2]});
      i += 2;
    } else {
      throw std::runtime_error("usage: gaugesheet -o OUT.png [--row TITLE] PICTURE.png NAME VALUES ...");
    }
  }
  // A trailing argument that fits none of the branches, no -o, or no picture at all ends in the
  // usage error.
  if (out.empty() || rows.empty())
    throw std::runtime_error("usage: gaugesheet -o OUT.png [--row TITLE] PICTURE.png NAME VALUES ...");

  // Every cell is as wide as the widest picture; a row as tall as its tallest.
  std::vector<std::vector<Surface>> pictures;
  // The cell width is the widest picture in any row, and the column count is that of the longest
  // row.
  int cell = 0, columns = 0, height = kMargin;
  std::vector<int> row_heights;
  for (const Row& r : rows) {
    pictures.emplace_back();
    int tallest = 0;
    for (const Cell& c : r.cells) {
      pictures.back().push_back(Load(c.picture));
      cell = std::max(cell, cairo_image_surface_get_width(pictures.back().back().get()));
      tallest = std::max(tallest, cairo_image_surface_get_height(pictures.back().back().get()));
    }
    columns = std::max(columns, static_cast<int>(r.cells.size()));
    row_heights.push_back(tallest);
    height += kTitle + tallest + kLabel + kGap;
  }
  // For example, with 3 columns of 100-pixel cells: 32 + 300 + 28 = 360. With no pictures at all,
  // the sheet is 18 wide.
  int width = 2 * kMargin + columns * cell + (columns - 1) * kGap;
  Canvas canvas(width, height);
  // Covers every pixel, so the sheet is opaque before anything is drawn.
  canvas.Fill(gaugeart::Pixels({0, 0, width - 1, height - 1}), kBackground);
  cairo_t* cr = canvas.context();
  int y = kMargin;
  for (size_t r = 0; r < rows.size(); ++r) {
    // The title is centred over the whole sheet, 2 pixels above the middle of its band.
    canvas.Text(rows[r].title, {width / 2.0, y + kTitle / 2.0 - 2}, 18, Font::kSansBold, kText);
    y += kTitle;
    for (size_t c = 0; c < rows[r].cells.size(); ++c) {
      cairo_surface_t* p = pictures[r][c].get();
      double x = kMargin + c * (cell + kGap), centre = x + cell / 2.0;
      // The canvas measures from pixel centres; a picture's corner lies half a pixel before.
      cairo_set_source_surface(cr, p, centre - cairo_image_surface_get_width(p) / 2.0 - 0.5,
                               y + (row_heights[r] - cairo_image_surface_get_height(p)) / 2.0 - 0.5);
      cairo_paint(cr);
      // The name and values are centred under the cell, 12 and 29 pixels below the tallest picture
      // in the row.
      canvas.Text(rows[r].cells[c].name, {centre, y + row_heights[r] + 12.0}, 13, Font::kSansBold, kText);
      canvas.Text(rows[r].cells[c].values, {centre, y + row_heights[r] + 29.0}, 12, Font::kSans, kDim);
    }
    y += row_heights[r] + kLabel + kGap;
  }
  cairo_surface_flush(cairo_get_target(cr));
  // Flushed first so that the PNG holds everything drawn so far.
  if (cairo_surface_write_to_png(cairo_get_target(cr), out.c_str()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(out + ": cannot write the sheet");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Any exception from parsing, loading or writing becomes one message and exit status 1.
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gaugesheet: %s\n", e.what());
    return 1;
  }
}
