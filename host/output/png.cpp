/*
 * Encodes pictures as 8-bit RGBA PNG through libpng, into an OutputFile or a byte vector. Both go
 * through one encoder that takes a libpng write callback and a clipped region. libpng reports
 * errors by jumping back to the encoder's setjmp, and the encoder hands its message back as a
 * string. WritePng turns that message into an OutputError, and EncodePng turns it into a
 * runtime_error.
 */
#include "host/output/png.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "host/load/input.h"

namespace gaugehost {

namespace {

// libpng's error handler. It keeps the message in the string Encode registered as the error
// pointer, then jumps back to Encode's setjmp, so it never returns to libpng.
void OnPngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

// Warnings are dropped, so they never reach the user's output.
void OnPngWarning(png_structp, png_const_charp) {}

// The part of a picture encoded.
struct Region {
  int x0 = 0, y0 = 0, width = 0, height = 0;
};
// Clips `box` to the picture. A box wholly outside the picture gives an all-zero region.
Region RegionOf(const Picture& picture, const Rect& box) {
  const Rect in = box.Intersect({0, 0, picture.width, picture.height});
  if (in.Empty()) return {};
  return {static_cast<int>(in.x0), static_cast<int>(in.y0), static_cast<int>(in.width()),
          static_cast<int>(in.height())};
}

// Encodes `region` of the picture through `write` (libpng's writer callback with `io`); libpng's message if it
// gave up, else empty.
std::string Encode(const Picture& picture, const Region& region, png_rw_ptr write, void* io, int compression) {
  // One straight-alpha RGBA row, refilled for each row of the region.
  std::vector<uint8_t> row(static_cast<size_t>(region.width) * 4);
  std::string error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  if (!png) return "out of memory";
  png_infop info = png_create_info_struct(png);
  // Every libpng failure after this point lands here, including a write callback's png_error. The
  // structs are freed, and the message is returned, or a generic one when libpng gave none.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return error.empty() ? "libpng failed" : error;
  }
  png_set_write_fn(png, io, write, nullptr);
  // A negative level leaves zlib's level at libpng's default.
  if (compression >= 0) png_set_compression_level(png, compression);
  png_set_IHDR(png, info, region.width, region.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are read in place from the picture, starting at the region's x0. Each colour channel is
  // un-premultiplied with rounding: premultiplied red 64 at alpha 128 gives (64*255 + 64) / 128 =
  // 128. Fully transparent pixels are written as 0, 0, 0, 0.
  for (int y = region.y0; y < region.y0 + region.height; ++y) {
    const uint8_t* src = picture.At(region.x0, y);
    for (int x = 0; x < region.width; ++x) {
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
  return {};
}

}  // namespace

void WritePng(const Picture& picture, OutputFile& out) {
  // A short fwrite aborts the encode through png_error, and the FILE keeps its error flag for the
  // check below.
  auto write = [](png_structp png, png_bytep data, size_t size) {
    if (std::fwrite(data, 1, size, static_cast<FILE*>(png_get_io_ptr(png))) != size) png_error(png, "write");
  };
  const std::string error =
      Encode(picture, RegionOf(picture, Rect{0, 0, picture.width, picture.height}), write, out.get(), -1);
  if (!error.empty()) {
    // libpng reports a failed write as its own message; the system's reason is the useful one.
    if (std::ferror(out.get())) out.Fail();
    throw OutputError(out.path() + ": cannot write the picture: " + error);
  }
  // Closing flushes and syncs the file. The rename is left to the caller.
  out.Close();
}

void WritePng(const Picture& picture, const std::string& path) {
  OutputFile out(path, "picture");
  WritePng(picture, out);
  // Reached only when writing and closing succeeded. An exception before this point leaves the
  // destructor to remove the temporary file.
  out.Commit();
}

std::vector<uint8_t> EncodePng(const Picture& picture, int compression) {
  return EncodePng(picture, Rect{0, 0, picture.width, picture.height}, compression);
}

std::vector<uint8_t> EncodePng(const Picture& picture, const Rect& box, int compression) {
  std::vector<uint8_t> out;
  // Appends each chunk libpng produces to `out`, which is passed as the io pointer.
  auto write = [](png_structp png, png_bytep data, size_t size) {
    auto* to = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    to->insert(to->end(), data, data + size);
  };
  const std::string error = Encode(picture, RegionOf(picture, box), write, &out, compression);
  if (!error.empty()) throw std::runtime_error("the picture could not be encoded: " + error);
  return out;
}

}  // namespace gaugehost
