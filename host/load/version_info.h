// The version resource of a module, decoded.
#ifndef HOST_LOAD_VERSION_INFO_H
#define HOST_LOAD_VERSION_INFO_H
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace gaugehost {

struct VersionInfo {
  uint32_t file_version_ms = 0, file_version_ls = 0, product_version_ms = 0, product_version_ls = 0;
  uint32_t flags_mask = 0, flags = 0, os = 0, type = 0, subtype = 0, date_ms = 0, date_ls = 0;
  std::string table;                                         // e.g. "040904b0"
  std::vector<std::pair<std::string, std::string>> strings;  // in stored order
  std::vector<uint32_t> translations;                        // language in the low word, code page in the high
};

// Parses a version resource as stored; errors name `what`.
VersionInfo ParseVersionInfo(std::span<const uint8_t> data, const std::string& what);

}  // namespace gaugehost

#endif
