// doc: the catalogue for panel makers, generated from the modules.
#include <cstdio>
#include <filesystem>

#include "host/cli/cli.h"
#include "host/doc/catalogue.h"
#include "host/output/file.h"

namespace gaugehost {

// Needs one or more modules and a required -o folder.
const Command kDocCommand = {
    "doc",
    "write the catalogue of the gauges for panel makers",
    "Writes a Markdown catalogue generated from the modules themselves: an index (README.md) and a\n"
    "page per module with its pictures in a few flight states, the panel-file line at its default\n"
    "size, the simulator variables it reads, what moves and how, its failures, its mouse areas with\n"
    "what a click on each does, and the module's file and version.",
    {"MODULE", "module", true, Completion::kModule},
    {TextOption("-o", "DIR", Completion::kFolder, "the folder to write").Required()},
    "gaugehost doc dist/*.gau -o docs/gauges",
    RunDoc};

int RunDoc(const CommandLine& line) {
  const std::vector<std::string>& modules = line.arguments();
  const std::string dir = line.Text("-o");
  // The whole catalogue is built in memory before anything touches the disk.
  const std::vector<CatalogueFile> files = MakeCatalogue(modules);
  // Each destination is checked against the input modules before any file is written, so a failure
  // stops the run with nothing written.
  for (const CatalogueFile& f : files) CheckNotAnInput((std::filesystem::path(dir) / f.name).string(), modules);
  WriteCatalogue(files, dir);
  // The counts are of the modules given and of the files written, which can differ because of the
  // index file.
  std::printf("%s: %zu modules, %zu files\n", dir.c_str(), modules.size(), files.size());
  return 0;
}

}  // namespace gaugehost
