// doc: the catalogue for panel makers, generated from the modules.
#include <cstdio>

#include "host/cli/cli.h"
#include "host/doc/catalogue.h"

namespace gaugehost {

int RunDoc(const std::vector<std::string>& args) {
  std::vector<std::string> modules;
  std::string dir;
  Arguments a(args);
  while (a.Next()) {
    if (a.arg() == "-o") {
      dir = a.Value();
    } else if (a.IsOption()) {
      throw UsageError("unknown option " + a.arg());
    } else {
      modules.push_back(a.arg());
    }
  }
  if (modules.empty()) throw UsageError("doc needs at least one module");
  if (dir.empty()) throw UsageError("doc needs -o DIR");
  const std::vector<CatalogueFile> files = MakeCatalogue(modules);
  WriteCatalogue(files, dir);
  std::printf("%s: %zu modules, %zu files\n", dir.c_str(), modules.size(), files.size());
  return 0;
}

}  // namespace gaugehost
