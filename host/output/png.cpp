#include "host/output/png.h"

#include <png.h>

#include <vector>

#include "host/load/input.h"

namespace gaugehost {

namespace {

void OnPngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

void WritePng(const Picture& picture, OutputFile& out) {
  std::vector<uint8_t> row(static_cast<size_t>(picture.width) * 4);
  std::string error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (!png) throw InputError(out.path() + ": cannot write the picture: out of memory");
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    // libpng reports a failed write as its own message; the system's reason is the useful one.
    if (std::ferror(out.get())) out.Fail();
    throw InputError(out.path() + ": cannot write the picture: " + error);
  }
  png_init_io(png, out.get());
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* src = picture.At(0, y);
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = src + x * 4;
      uint8_t* d = &row[x * 4];
      // Stored premultiplied; PNG wants straight alpha.
      for (int c = 0; c < 3; ++c) d[c] = p[3] ? static_cast<uint8_t>((p[c] * 255 + p[3] / 2) / p[3]) : 0;
      d[3] = p[3];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  out.Close();
}

void WritePng(const Picture& picture, const std::string& path) {
  OutputFile out(path, "picture");
  WritePng(picture, out);
  out.Commit();
}

}  // namespace gaugehost
