// The simulator's plain-text panel configuration, as the user names it: its windows with their gauges, the
// windows' background bitmaps, and the modules it names, found in the gauge folder.
#ifndef HOST_LOAD_PANEL_FILE_H
#define HOST_LOAD_PANEL_FILE_H
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/load/bitmap.h"
#include "host/load/input.h"
#include "host/load/module.h"
#include "host/load/records.h"

namespace gaugehost {

// The widest window, and the farthest place and largest size of a gauge, a panel file may give, in design units:
// far beyond any panel, and it keeps a hostile file from asking for gigabytes. A module's default_size beyond it
// needs a width on the gauge's line.
constexpr long kMaxDesign = 16384;

struct PanelGauge {
  int line = 0;  // where it was declared, for errors
  std::string module;
  std::string gauge_name;  // as the file spells it: matched against the module's own name
  std::string label;       // the same as UTF-8 text, to show
  Point position;
  std::optional<int32_t> width, height;  // design units
};

struct PanelWindow {
  std::string section;  // e.g. "Window00"
  std::string title;    // UTF-8
  std::string background_file;
  std::shared_ptr<const IndexedBitmap> background_bitmap;  // read by ReadPanelFile when the window names one
  int width = 0;                                           // design width: gauge coordinates are in these units
  std::optional<int> height;                               // design height, when size_mm gives one
  std::optional<Rgb> background;                           // background_color
  std::vector<PanelGauge> gauges;
};

struct PanelFile {
  std::string path;
  std::vector<PanelWindow> windows;
};

// Reads a panel file's text; `path` names it in errors, which also give the line. No other file is read. Text that
// is not UTF-8 is taken as Windows-1252 (a file written on Windows) and shown as UTF-8: its titles and gauge labels.
PanelFile ParsePanelFile(std::string_view text, const std::string& path);
// Reads the panel file and each window's background bitmap.
PanelFile ReadPanelFile(const std::string& path);
// The background bitmap `window` names, in the panel file's folder; read, an InputError names what is wrong with it.
std::string BackgroundPath(const PanelFile& file, const PanelWindow& window);
std::shared_ptr<const IndexedBitmap> ReadBackground(const PanelFile& file, const PanelWindow& window);

// Module names are plain file names: a panel file never reaches outside the gauge folder.
bool IsPlainModuleName(const std::string& name);

// The window a section name means, matched as the parser matches sections (case aside); nullptr if none.
const PanelWindow* FindWindow(const PanelFile& file, const std::string& section);

// How a panel finds its modules in the gauge folder: NAME.gau, run on the emulated CPU; or, only when the user
// asks for it, the native build NAME.so, whose code runs in this process.
enum class ModuleLookup { kGau, kNative };

// A panel's module by its name: the file it is, in `gauge_dir`.
std::string PanelModulePath(const std::string& gauge_dir, const std::string& name, ModuleLookup lookup);
// Opens that module; an emulated one goes into `space`, which is created with the first, sharing the image of the
// same file loaded there (ImageSharing::kShared). An InputError when there is no such file; a ModuleError when it
// cannot be loaded.
std::unique_ptr<LoadedModule> OpenPanelModule(const std::string& gauge_dir, const std::string& name,
                                              ModuleLookup lookup, std::shared_ptr<EmulatedSpace>& space);

// Every file drawing the panel reads: the panel file, its windows' backgrounds and their modules in `gauge_dir`.
std::vector<std::string> PanelInputs(const PanelFile& file, const std::string& gauge_dir, ModuleLookup lookup);

}  // namespace gaugehost

#endif
