#include "art/painters.h"

#include <cstdio>
#include <cstdlib>

namespace gaugeart {

namespace {
std::map<std::string, Painter>& Registry() {
  static std::map<std::string, Painter> registry;
  return registry;
}
}  // namespace

const std::map<std::string, Painter>& Painters() { return Registry(); }

PainterRegistration::PainterRegistration(const char* deliverable, Painter painter) {
  // Runs before main, where an exception cannot be reported: two painters for one name is a build mistake.
  if (!Registry().emplace(deliverable, painter).second) {
    std::fprintf(stderr, "gaugepaint: two painters for %s\n", deliverable);
    std::exit(1);
  }
}

}  // namespace gaugeart
