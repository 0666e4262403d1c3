// The one way the server writes JSON. A file name, a path or a module's string need not be UTF-8, which JSON text
// must be: such bytes are sent as U+FFFD, never refused (the library's default throws, and a throw there ended
// the server).
#ifndef HOST_SERVE_JSON_TEXT_H
#define HOST_SERVE_JSON_TEXT_H
#include <nlohmann/json.hpp>
#include <string>

namespace gaugehost {

inline std::string JsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace gaugehost

#endif
