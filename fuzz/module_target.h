// The module target: a real gauge module with some of its records overwritten, run through everything the host does
// with a module. An input names one of the built modules and lists writes into its records: the file's data
// sections and resources (gauge header, element records, failure and mouse lists, needle tables, strings, bitmaps),
// never its code, its headers or its relocations, which the pe_image target covers.
//
//   byte 0                 which module (modulo the number of modules, in file name order); its top bit also
//                          asks for the module's catalogue page, the slowest of the host's work with it
//   then, repeated         offset (4 bytes, little-endian) into the records, taken modulo their size;
//                          a length byte; that many bytes to write there (fewer at the end of the input)
//
// The records are the module's non-code sections but its relocations, end to end in file order. Shared by the
// libFuzzer entry point (fuzz/module_fuzz.cpp, which adds a mutator that writes values a record would hold) and
// the test suite's replay of the seeds and kept failures.
#ifndef FUZZ_MODULE_TARGET_H
#define FUZZ_MODULE_TARGET_H
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/check/check.h"
#include "host/cli/cli.h"
#include "host/doc/catalogue.h"
#include "host/draw/layers.h"
#include "host/draw/painter.h"
#include "host/load/input.h"
#include "host/load/module.h"
#include "host/load/pe_image.h"
#include "host/scene/gauge.h"
#include "host/scene/panel.h"

namespace gaugehost::fuzz {

// One built module and where its records lie in its file.
struct ModuleSeed {
  std::string stem;  // "Halvirk_Fuel"
  std::vector<uint8_t> bytes;
  struct Range {
    uint32_t file_offset, size;
  };
  std::vector<Range> records;  // the sections written into, in file order
  uint32_t record_size = 0;    // their sizes added up
  uint32_t base = 0, image_size = 0;
  std::vector<uint32_t> pointers;        // record offsets of words holding an address in the image
  std::vector<uint32_t> bitmap_headers;  // record offsets of the bitmap resources' information headers

  // The file offset of record offset `at` (< record_size).
  uint32_t FileOffset(uint32_t at) const {
    for (const Range& r : records) {
      if (at < r.size) return r.file_offset + at;
      at -= r.size;
    }
    return 0;
  }
  // The record offset of file offset `at`, if the records hold it.
  std::optional<uint32_t> RecordOffset(uint32_t at) const {
    uint32_t before = 0;
    for (const Range& r : records) {
      if (at >= r.file_offset && at - r.file_offset < r.size) return before + (at - r.file_offset);
      before += r.size;
    }
    return std::nullopt;
  }
};

inline uint32_t LoadU32(std::span<const uint8_t> d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// The records of a module built by this project (a well-formed image: its headers are trusted here).
inline ModuleSeed DescribeModule(const std::string& path) {
  ModuleSeed m;
  m.stem = std::filesystem::path(path).stem().string();
  std::ifstream in(path, std::ios::binary);
  m.bytes.assign(std::istreambuf_iterator<char>(in), {});
  const std::span<const uint8_t> b = m.bytes;
  const uint32_t pe = LoadU32(b, 0x3c);
  const uint32_t sections = b[pe + 6] | b[pe + 7] << 8;
  const uint32_t optional_size = b[pe + 20] | b[pe + 21] << 8;
  m.base = LoadU32(b, pe + 24 + 28);
  m.image_size = LoadU32(b, pe + 24 + 56);
  struct Section {
    std::string name;
    uint32_t rva, raw_size, raw_offset;
  };
  std::vector<Section> all;
  for (uint32_t i = 0; i < sections; ++i) {
    const uint32_t at = pe + 24 + optional_size + 40 * i;
    const std::string name(reinterpret_cast<const char*>(&b[at]), strnlen(reinterpret_cast<const char*>(&b[at]), 8));
    const Section s{name, LoadU32(b, at + 12), LoadU32(b, at + 16), LoadU32(b, at + 20)};
    all.push_back(s);
    const bool code = (LoadU32(b, at + 36) & 0x20000000u) != 0;
    if (code || name == ".reloc" || s.raw_size == 0 || s.raw_offset + uint64_t{s.raw_size} > b.size()) continue;
    m.records.push_back({s.raw_offset, s.raw_size});
  }
  std::sort(m.records.begin(), m.records.end(),
            [](const ModuleSeed::Range& x, const ModuleSeed::Range& y) { return x.file_offset < y.file_offset; });
  for (const ModuleSeed::Range& r : m.records) m.record_size += r.size;
  for (const ModuleSeed::Range& r : m.records)
    for (uint32_t at = r.file_offset; at + 4 <= r.file_offset + r.size; at += 4) {
      const uint32_t word = LoadU32(b, at);
      if (word >= m.base && word - m.base < m.image_size) m.pointers.push_back(*m.RecordOffset(at));
    }
  const PeImage image = PeImage::FromBytes(path, b);
  for (const PeResource& r : image.resources()) {
    if (r.type != kResourceTypeBitmap) continue;
    for (const Section& s : all)
      if (r.rva >= s.rva && r.rva - s.rva < s.raw_size)
        if (auto at = m.RecordOffset(s.raw_offset + (r.rva - s.rva))) m.bitmap_headers.push_back(*at);
  }
  return m;
}

// The modules the inputs name: every .gau in the folder named by GAUGE_FUZZ_MODULES, else in the win32 build,
// in file name order. None is an error that ends the run: the target means nothing without them.
inline const std::vector<ModuleSeed>& Modules() {
  static const std::vector<ModuleSeed> modules = [] {
    const char* dir = std::getenv("GAUGE_FUZZ_MODULES");
    const std::filesystem::path folder = dir && *dir ? dir : GAUGE_WIN32_MODULE_DIR;
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(folder, ec))
      if (f.path().extension() == ".gau") paths.push_back(f.path().string());
    if (paths.empty()) {
      std::fprintf(stderr,
                   "module target: no .gau in %s; build the win32 preset (scripts/build-all) or set "
                   "GAUGE_FUZZ_MODULES\n",
                   folder.c_str());
      std::abort();
    }
    std::sort(paths.begin(), paths.end());
    std::vector<ModuleSeed> out;
    for (const std::string& p : paths) out.push_back(DescribeModule(p));
    return out;
  }();
  return modules;
}

struct RecordWrite {
  uint32_t offset = 0;
  std::vector<uint8_t> bytes;
};

struct ModuleMutation {
  size_t module = 0;
  std::vector<RecordWrite> writes;
};

inline ModuleMutation ParseMutation(std::span<const uint8_t> data, size_t modules) {
  ModuleMutation m;
  if (data.empty()) return m;
  m.module = data[0] % modules;
  size_t at = 1;
  while (data.size() - at >= 5) {
    RecordWrite w;
    w.offset = LoadU32(data, at);
    const size_t length = std::min<size_t>(data[at + 4], data.size() - at - 5);
    w.bytes.assign(data.begin() + at + 5, data.begin() + at + 5 + length);
    at += 5 + length;
    m.writes.push_back(std::move(w));
  }
  return m;
}

inline std::vector<uint8_t> SerializeMutation(const ModuleMutation& m) {
  std::vector<uint8_t> out{static_cast<uint8_t>(m.module)};
  for (const RecordWrite& w : m.writes) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w.offset >> (8 * i)));
    out.push_back(static_cast<uint8_t>(w.bytes.size()));
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
  }
  return out;
}

// The module's file with the writes made.
inline std::vector<uint8_t> Mutated(const ModuleSeed& seed, const ModuleMutation& m) {
  std::vector<uint8_t> bytes = seed.bytes;
  if (seed.record_size == 0) return bytes;
  for (const RecordWrite& w : m.writes)
    for (size_t i = 0; i < w.bytes.size(); ++i)
      bytes[seed.FileOffset(static_cast<uint32_t>((uint64_t{w.offset} + i) % seed.record_size))] = w.bytes[i];
  return bytes;
}

// A folder of this process's own for the mutated modules, removed at exit.
inline const std::string& WorkFolder() {
  struct Folder {
    std::string path;
    Folder() {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/module_fuzz.XXXXXX";
      if (!mkdtemp(pattern.data())) throw std::runtime_error("module target: cannot make " + pattern);
      path = pattern;
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Folder folder;
  return folder.path;
}

// A reader's or runner's refusal: what the host does with a faulty module or a value it will not draw.
template <class F>
void Refusable(F run) {
  try {
    run();
  } catch (const ModuleError&) {
  } catch (const InputError&) {
  }
}

// Runs `run` with stdout sent nowhere (what info prints).
template <class F>
void Quietly(F run) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  struct Restore {
    int saved;
    ~Restore() {
      std::fflush(stdout);
      dup2(saved, 1);
      close(saved);
    }
  } restore{saved};
  run();
}

inline int Centre(int64_t start, int64_t size) {
  return static_cast<int>(std::clamp<int64_t>(start + size / 2, INT32_MIN, INT32_MAX));
}

// The simulator's life of one gauge: loaded into `space`, installed (and shown as info shows it), updated with a few
// values and failures in force, clicked, drawn at a few scales and lights. Returns the gauge's name once it has
// loaded.
inline std::optional<std::string> DriveGauge(const std::string& path, const std::shared_ptr<EmulatedSpace>& space) {
  std::optional<std::string> name;
  Refusable([&] {
    Variables variables;
    Gauge gauge(OpenModule(path, space), &variables);
    gauge.Load();
    name = gauge.header().name;
    gauge.Install();
    Quietly([&] { PrintInfo(gauge, *StudyModule(path, space, {.ranges = false})); });
    gauge.Initialize();
    gauge.Update();
    for (double value : {1e7, -250.25, 42.5}) {
      for (int32_t id : gauge.variables_read()) variables.Set(id, value);
      gauge.Update();
    }
    std::vector<int32_t> failures;
    for (const ElementState& e : gauge.elements())
      for (const Failure& f : e.failures) failures.push_back(f.key);
    gauge.SetFailures(failures);
    gauge.Update();
    gauge.SetFailures({});
    const std::vector<MouseArea> areas = gauge.mouse_areas();
    for (size_t i = 0; i < areas.size() && i < 8; ++i)
      gauge.Click(Centre(areas[i].box.x0, areas[i].box.width()), Centre(areas[i].box.y0, areas[i].box.height()));
    gauge.Click(gauge.face_size().x / 2, gauge.face_size().y / 2);
    gauge.Update();
    gauge.Draw();
    Compose(gauge, 1.0);
    if (!gauge.elements().empty()) {
      // At a scale that is not whole, on part of a larger canvas, placed off its corner, as a window draws it.
      const IndexedBitmap& face = gauge.elements()[0].bitmap();
      Picture canvas(std::clamp(face.width / 2 + 7, 1, 1024), std::clamp(face.height * 2 / 3 + 5, 1, 1024));
      PictureStore store;
      const std::vector<Layer> layers = GaugeLayers(gauge, store, 0.37, 0.61, Point{-3, 5});
      Rect clip{2, 3, canvas.width - 4, canvas.height / 2};
      for (const Layer& l : layers) clip = clip.Union(LayerReach(canvas, l).Intersect(WholeOf(canvas)));
      DrawLayers(canvas, layers, clip);
    }
    gauge.Kill();
  });
  return name;
}

// The gauge in a panel window at its default size, drawn, updated, clicked and drawn again.
inline void DrawPanel(const std::string& folder, const std::string& stem, const std::string& gauge_name) {
  Refusable([&] {
    const std::string text = "[Window00]\nsize_mm=400\ngauge00=" + stem + "!" + gauge_name + ", 10, 10\n";
    const PanelFile file = ParsePanelFile(text, folder + "/panel.cfg");
    Variables variables;
    PanelWindowView view(file, file.windows.at(0), folder, &variables);
    WindowPainter painter(view);
    view.Draw();
    painter.Paint();
    view.Update();
    for (int32_t id = 0; id < 400; id += 7) variables.Set(id, id * 3.5 - 300);
    view.Update();
    if (!view.gauges().empty()) {
      const auto& g = view.gauges().back();
      view.Click(Centre(g.origin.x, g.width), Centre(g.origin.y, g.height));
    }
    view.Draw();
    painter.SetLighting(Lighting::kNight);
    painter.Paint();
    view.Kill();
  });
}

// One input: the module written with its changes, then a gauge's life with info, a panel window and check.
inline void ModuleInput(std::span<const uint8_t> data) {
  const std::vector<ModuleSeed>& modules = Modules();
  const ModuleMutation m = ParseMutation(data, modules.size());
  const ModuleSeed& seed = modules[m.module];
  const std::string path = WorkFolder() + "/" + seed.stem + ".gau";
  {
    const std::vector<uint8_t> bytes = Mutated(seed, m);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("module target: cannot write " + path);
  }
  // One address space for every input, as a panel's modules share one: each input's image takes the base and the
  // heap the one before gave back, and the emulator is opened anew under them now and then.
  static std::shared_ptr<EmulatedSpace> space;
  if (!space) space = NewEmulatedSpace(path);

  if (const std::optional<std::string> name = DriveGauge(path, space)) DrawPanel(WorkFolder(), seed.stem, *name);
  if (!data.empty() && (data[0] & 0x80)) Refusable([&] { MakeCatalogue({path}); });
  CheckModule(path);  // turns every fault into a finding; anything it throws is a bug
}

}  // namespace gaugehost::fuzz

#endif
