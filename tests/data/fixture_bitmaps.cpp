// fixturebitmaps DIR: writes the bitmaps the fixture modules' resource scripts name (tests/data/*.rc) into DIR.
#include "tests/data/fixture_bitmaps.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace gaugehost::testing_fixture;
  if (argc != 2) {
    std::fprintf(stderr, "usage: fixturebitmaps DIR\n");
    return 2;
  }
  // Each pair is a file name under DIR and its DIB. BmpFile adds the 14-byte file header before
  // the bytes are written, e.g. needle_large.bmp as a 2048 by 512 8-bit bitmap.
  const std::pair<const char*, std::vector<uint8_t>> files[] = {
      {"english.bmp", EnglishDib()},         {"german.bmp", GermanDib()},     {"face.bmp", GaugeDib(32, 32)},
      {"face24.bmp", TrueColourDib(32, 32)}, {"needle.bmp", GaugeDib(12, 5)}, {"needle_large.bmp", GaugeDib(2048, 512)},
  };
  for (const auto& [name, dib] : files) {
    const std::string path = std::string(argv[1]) + "/" + name;
    const std::vector<uint8_t> bytes = BmpFile(dib);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so both a file that could not be opened and a failed
    // write end the program with 1; files already written stay.
    if (!out) {
      std::fprintf(stderr, "fixturebitmaps: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
