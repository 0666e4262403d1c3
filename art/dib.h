// Windows device-independent bitmap files: 14-byte file header, 40-byte information header, 8 bits per pixel,
// uncompressed, 256 palette entries, rows bottom-up padded to 4 bytes. The same picture gives the same bytes.
#ifndef ART_DIB_H
#define ART_DIB_H
#include <cstdint>
#include <filesystem>
#include <vector>

#include "art/image.h"

namespace gaugeart {

std::vector<uint8_t> EncodeDib(const IndexedImage& image);
// Throws std::runtime_error naming the file when it cannot be written.
void WriteDib(const std::filesystem::path& path, const IndexedImage& image);

}  // namespace gaugeart

#endif
