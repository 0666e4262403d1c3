// The catalogue for panel makers: a Markdown page per gauge module with its pictures, generated from what the
// module declares and from driving it as the simulator would, never from a list kept by hand.
#ifndef HOST_DOC_CATALOGUE_H
#define HOST_DOC_CATALOGUE_H
#include <string>
#include <vector>

#include "host/draw/picture.h"

namespace gaugehost {

// One file of the catalogue: a Markdown text, or a picture when `text` is empty.
struct CatalogueFile {
  std::string name;  // within the catalogue's folder
  std::string text;
  Picture picture;
};

// The page of each module at `paths`, in that order, with its pictures, and the index (README.md) linking them.
// Every module is loaded and driven before anything is returned, so a module the host cannot use stops the whole
// catalogue with its error. Module names are the files' names without the extension; two modules of one name are
// an InputError.
std::vector<CatalogueFile> MakeCatalogue(const std::vector<std::string>& paths);

// Writes the files into `dir`, creating it; a file that cannot be written is an InputError naming it.
void WriteCatalogue(const std::vector<CatalogueFile>& files, const std::string& dir);

}  // namespace gaugehost

#endif
