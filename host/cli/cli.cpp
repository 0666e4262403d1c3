#include "host/cli/cli.h"

#include <filesystem>

#include "host/scene/session.h"

namespace gaugehost {

Variables SetValues(const CommandLine& line) {
  Variables variables;
  const std::string state = line.Text(kStateOption.name);
  if (!state.empty() && !ApplyFlightState(state, variables))
    throw UsageError("no flight state '" + state + "'");  // the words drifted
  for (const OptionValue& v : line.Values(kSetOption.name)) variables.Set(v.id, v.number);
  return variables;
}

Lighting LightValue(const CommandLine& line) {
  return line.Text(kLightOption.name) == "night" ? Lighting::kNight : Lighting::kDay;
}

const std::vector<const Command*>& Commands() {
  static const std::vector<const Command*> commands = {&kRenderCommand, &kInfoCommand, &kCheckCommand, &kPanelCommand,
                                                       &kFlyCommand,    &kDocCommand,  &kServeCommand};
  return commands;
}

const Command* FindCommand(const std::string& name) {
  for (const Command* c : Commands())
    if (name == c->name) return c;
  return nullptr;
}

std::string DefaultGaugeFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory("dist", ec)) return "dist";
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "dist";
  const fs::path installed = program.parent_path().parent_path() / "share" / "cockpit-gauges" / "gauges";
  return fs::is_directory(installed, ec) ? installed.string() : "dist";
}

}  // namespace gaugehost
