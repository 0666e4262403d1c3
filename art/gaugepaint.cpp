// gaugepaint DELIVERABLE OUTDIR: paints the bitmaps of one deliverable into OUTDIR/<id>.bmp and writes the lists
// the module's two builds take them from: OUTDIR/bitmaps.rc (included by the gauge's resource script) and
// OUTDIR/bitmaps.S (the native module's GaugeResources table). The ids are the ones the painter returns, read from
// the gauge's geometry header, so no build file repeats them.
//
// A file whose bytes are already in OUTDIR is left alone, file time and all. Each list carries a checksum of the
// bitmaps, so it changes exactly when a picture does and the build relinks only the modules whose pictures
// changed.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "art/dib.h"
#include "art/painters.h"

namespace {

void WriteIfChanged(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  {
    std::ifstream file(path, std::ios::binary);
    if (file && std::vector<uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()} == bytes)
      return;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file.flush()) throw std::runtime_error(path.string() + ": cannot write");
}

void WriteIfChanged(const std::filesystem::path& path, const std::string& text) {
  WriteIfChanged(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// FNV-1a over every bitmap's bytes.
uint64_t Checksum(uint64_t hash, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3u;
  return hash;
}

}  // namespace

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
    uint64_t sum = 0xcbf29ce484222325u;
    std::string rc = "LANGUAGE 9, 1\n", body = "\t.section .rodata\n";
    std::string table =
        "\t.section .data.rel.ro,\"aw\"\n\t.balign 8\n\t.globl GaugeResources\n\t.type GaugeResources, "
        "@object\nGaugeResources:\n";
    for (const gaugeart::Bitmap& bitmap : painter->second()) {
      const std::string id = std::to_string(bitmap.id), file = id + ".bmp";
      const std::vector<uint8_t> bytes = gaugeart::EncodeDib(bitmap.image);
      WriteIfChanged(out / file, bytes);
      sum = Checksum(sum, bytes);
      rc += id + " BITMAP \"" + file + "\"\n";
      body += "\t.balign 4\nbitmap_" + id + ":\n\t.incbin \"" + (out / file).string() + "\"\nbitmap_" + id + "_end:\n";
      table += "\t.long " + id + ", 0\n\t.quad bitmap_" + id + ", bitmap_" + id + "_end\n";
    }
    table += "\t.long 0, 0\n\t.quad 0, 0\n\t.section .note.GNU-stack,\"\",@progbits\n";
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "bitmaps %016llx", static_cast<unsigned long long>(sum));
    WriteIfChanged(out / "bitmaps.rc", "// " + std::string(stamp) + "\n" + rc);
    WriteIfChanged(out / "bitmaps.S", "/* " + std::string(stamp) + " */\n" + body + table);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gaugepaint: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
