// A spare copy of a module, driven apart from the one the user sees: what a click on each mouse area moves is
// found on it, in the words the page, info, the catalogue and the log use.
#ifndef HOST_SCENE_SPARE_H
#define HOST_SCENE_SPARE_H
#include <memory>
#include <string>
#include <vector>

#include "host/load/module.h"

namespace gaugehost {

// The module at `path` loaded again, apart from any copy already loaded (into `space` when one is given).
std::unique_ptr<LoadedModule> OpenSpare(const std::string& path, const std::shared_ptr<EmulatedSpace>& space);

// What a click on each of the module's mouse areas moves, in words ("moves the pitch card up"), found by clicking
// the middle of each area of a spare copy at rest; "" where nothing is seen to move (or the area takes no click).
// `direction` is +1 for what moves up, right or clockwise first, -1 the other way, 0 for nothing. A copy that
// cannot be run gives no words.
struct AreaMotion {
  std::string words;
  int direction = 0;
};
std::vector<AreaMotion> ProbeClicks(const std::string& path, const std::shared_ptr<EmulatedSpace>& space = {});

}  // namespace gaugehost

#endif
