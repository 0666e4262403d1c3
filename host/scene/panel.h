// The simulator's plain-text panel configuration: windows with their gauges, and drawing them.
#ifndef HOST_SCENE_PANEL_H
#define HOST_SCENE_PANEL_H
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/load/bitmap.h"
#include "host/load/input.h"
#include "host/scene/gauge.h"

namespace gaugehost {

// The widest window, and the farthest place and largest size of a gauge, a panel file may give, in design units:
// far beyond any panel, and it keeps a hostile file from asking for gigabytes. A module's default_size beyond it
// needs a width on the gauge's line.
constexpr long kMaxDesign = 16384;

struct PanelGauge {
  int line = 0;  // where it was declared, for errors
  std::string module;
  std::string gauge_name;
  Point position;
  std::optional<int32_t> width, height;  // design units
};

struct PanelWindow {
  std::string section;  // e.g. "Window00"
  std::string title;
  std::string background_file;
  int width = 0;                  // design width: gauge coordinates are in these units
  std::optional<int> height;      // design height, when size_mm gives one
  std::optional<Rgb> background;  // background_color
  std::vector<PanelGauge> gauges;
};

struct PanelFile {
  std::string path;
  std::vector<PanelWindow> windows;
};

// Reads a panel file's text; `path` names it in errors, which also give the line.
PanelFile ParsePanelFile(std::string_view text, const std::string& path);
PanelFile ReadPanelFile(const std::string& path);

// Module names are plain file names: a panel file never reaches outside the gauge folder.
bool IsPlainModuleName(const std::string& name);

// What a window does when a gauge's module fails to load or faults while running.
enum class ModuleFaults {
  kThrow,     // the error ends the window's work (the commands that draw once)
  kSetAside,  // that gauge stops with its error, the others keep running (a live panel)
};

// The window a section name means, matched as the parser matches sections (case aside); nullptr if none.
const PanelWindow* FindWindow(const PanelFile& file, const std::string& section);

// How a panel finds its modules in the gauge folder: NAME.gau, run on the emulated CPU; or, only when the user
// asks for it, the native build NAME.so, whose code runs in this process.
enum class ModuleLookup { kGau, kNative };

// The gauges of one window, loaded and placed, drawn together at the window's design size.
class PanelWindowView {
 public:
  struct Placed {
    PanelGauge entry;
    std::unique_ptr<Gauge> gauge;  // null while the gauge is set aside
    std::string error;             // why it was set aside
    std::string module_path;       // the file it was loaded from, or would be
    Point origin;                  // where the face's top-left pixel lands in the window
    int width, height;             // of the drawn gauge, in window pixels
    double scale_x, scale_y;       // window pixels per face pixel
  };

  PanelWindowView(const PanelFile& file, const PanelWindow& window, const std::string& gauge_dir, Variables* variables,
                  ModuleLookup lookup = ModuleLookup::kGau, ModuleFaults faults = ModuleFaults::kThrow);
  ~PanelWindowView();

  const PanelWindow& window() const { return window_; }
  std::vector<Placed>& gauges() { return gauges_; }
  const std::vector<Placed>& gauges() const { return gauges_; }
  int height() const { return height_; }
  // The emulated address space the window's modules share (null until one is loaded).
  const std::shared_ptr<EmulatedSpace>& space() const { return space_; }
  const std::optional<IndexedBitmap>& background() const { return background_; }
  // One simulator frame: every gauge's Update (drawing the window is the drawing stage's).
  void Update();
  // Every gauge's Draw, before the drawing stage composes the window.
  void Draw();
  // One gauge's Draw: a window redrawn in part asks only the gauges it redraws.
  void DrawGauge(size_t index);
  // A click at window pixel (x, y) goes to the gauge under it; returns what happened.
  std::string Click(int x, int y);
  // The window closes: every gauge's Kill, as the simulator calls it. The first fault is raised once every gauge
  // has had its Kill. A view destroyed without it kills its gauges quietly (it is being abandoned on an error).
  void Kill();

  struct Hit {
    size_t gauge;  // index into gauges()
    Point face;    // the face pixel under the click
  };
  // The topmost gauge at window pixel (x, y).
  std::optional<Hit> GaugeAt(int x, int y) const;
  // A click at a face pixel of one gauge; returns what happened.
  std::string ClickGauge(size_t index, Point face);
  // Loads the gauge's module again from its file (a rebuilt module) through Install and Initialize, and places it
  // anew. False when it was set aside (its error says why).
  bool Reload(size_t index);

 private:
  void Place(Placed& p);
  template <class F>
  void Guard(Placed& p, F run);

  std::string panel_path_;
  std::string gauge_dir_;
  Variables* variables_;
  ModuleLookup lookup_;
  ModuleFaults faults_;
  std::shared_ptr<EmulatedSpace> space_;  // created with the first emulated module
  PanelWindow window_;
  std::vector<Placed> gauges_;
  std::optional<IndexedBitmap> background_;
  int height_ = 0;
  bool killed_ = false;
};

}  // namespace gaugehost

#endif
