// gaugepaint DELIVERABLE OUTDIR: paints the bitmaps of one deliverable into OUTDIR/<id>.bmp.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "art/dib.h"
#include "art/painters.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gaugepaint DELIVERABLE OUTDIR\n");
    return 2;
  }
  const auto& painters = gaugeart::Painters();
  const auto painter = painters.find(argv[1]);
  if (painter == painters.end()) {
    std::string known;
    for (const auto& [name, unused] : painters) known += " " + name;
    std::fprintf(stderr, "gaugepaint: no art for deliverable %s (known:%s)\n", argv[1],
                 known.empty() ? " none" : known.c_str());
    return 1;
  }
  try {
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    for (const gaugeart::Bitmap& bitmap : painter->second()) {
      gaugeart::WriteDib(out / (std::to_string(bitmap.id) + ".bmp"), bitmap.image);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gaugepaint: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
