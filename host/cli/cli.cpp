/*
 * Gathers what several commands read from their parsed command line: starting simulator variables,
 * the lighting, the list of commands with lookup by name, and the folder holding the gauge
 * modules. SetValues layers --set values over a named flight state. GaugeFolder tries an explicit
 * folder, then the working directory, then a path derived from the running executable, and names
 * every place it looked when it finds none.
 */
#include "host/cli/cli.h"

#include <filesystem>

#include "host/load/input.h"
#include "host/scene/session.h"

namespace gaugehost {

Variables SetValues(const CommandLine& line) {
  Variables variables;
  const std::string state = line.Text(kStateOption.name);
  if (!state.empty() && !ApplyFlightState(state, variables))
    throw UsageError("no flight state '" + state + "'");  // the words drifted
  // --set values are applied after the flight state and in the order given, so they sit on top of
  // the state's values.
  for (const OptionValue& v : line.Values(kSetOption.name)) variables.Set(v.id, v.number);
  return variables;
}

Lighting LightValue(const CommandLine& line) {
  // The parser allows only day or night, and an absent option gives the empty fallback, which also
  // lands on day.
  return line.Text(kLightOption.name) == "night" ? Lighting::kNight : Lighting::kDay;
}

const std::vector<const Command*>& Commands() {
  // Built once, on first call. Its order is the order the top-level help lists the commands.
  static const std::vector<const Command*> commands = {&kRenderCommand, &kInfoCommand, &kCheckCommand, &kPanelCommand,
                                                       &kFlyCommand,    &kDocCommand,  &kServeCommand};
  return commands;
}

const Command* FindCommand(const std::string& name) {
  for (const Command* c : Commands())
    if (name == c->name) return c;
  return nullptr;
}

std::string GaugeFolder(const CommandLine& line) {
  // A folder named with --gauges is returned without checking that it exists.
  if (line.Has(kGaugesOption.name)) return line.Text(kGaugesOption.name);
  namespace fs = std::filesystem;
  std::error_code ec;
  // A relative "dist" resolves against the working directory. Errors are collected in ec instead
  // of being thrown, so an unreadable path simply counts as absent.
  if (fs::is_directory("dist", ec)) return "dist";
  std::string looked = "dist";
  // The path comes from the Linux /proc link to the running executable. For
  // /usr/local/bin/gaugehost it gives /usr/local/share/cockpit-gauges/gauges. When the link cannot
  // be read, only dist is named in the error.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = program.parent_path().parent_path() / "share" / "cockpit-gauges" / "gauges";
    if (fs::is_directory(installed, ec)) return installed.string();
    looked += " nor " + installed.string();
  }
  // Said once here, rather than by every gauge line of the panel that would look there.
  throw InputError("no gauge folder: neither " + looked + " is there; name one with --gauges");
}

}  // namespace gaugehost
