// The gauges of a panel window, loaded from what the panel file gives and placed at the window's design size.
#ifndef HOST_SCENE_PANEL_H
#define HOST_SCENE_PANEL_H
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/load/bitmap.h"
#include "host/load/input.h"
#include "host/load/panel_file.h"
#include "host/scene/gauge.h"

namespace gaugehost {

// What a window does when a gauge's module fails to load or faults while running.
enum class ModuleFaults {
  kThrow,     // the error ends the window's work (the commands that draw once)
  kSetAside,  // that gauge stops with its error, the others keep running (a live panel)
};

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
    // Changes with each of the gauge's Draw and when it is set aside, unique in the process (0 before either):
    // the drawing stage finds the gauge's layers again only when it has changed.
    uint64_t drawn = 0;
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
  // The gauges' Draw, as the simulator calls it once a frame's updates are done: each gauge whose elements show
  // something other than at its last Draw (an update or a click moved them, it was installed anew, it never drew)
  // draws, and no other. True when what the window shows has changed since the last call: a gauge drew, or was
  // set aside.
  bool Draw();
  // Every gauge draws at the next Draw, as the simulator redraws a panel whose lights change.
  void DrawAllNext();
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
  // Drops the gauge, and leaves the image of its module to the other gauges sharing it.
  void SetAside(Placed& p);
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
  // By gauge: the install and readings it had at its last Draw (install 0: it must draw).
  struct Look {
    uint64_t serial = 0;
    std::vector<ElementReading> readings;
  };
  std::vector<Look> looks_;
  std::optional<IndexedBitmap> background_;
  int height_ = 0;
  bool killed_ = false;
};

}  // namespace gaugehost

#endif
