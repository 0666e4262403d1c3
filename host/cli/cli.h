// The gaugehost command line: every command's declaration and the function that runs it.
#ifndef HOST_CLI_CLI_H
#define HOST_CLI_CLI_H
#include <array>
#include <string>
#include <vector>

#include "frame/flight_states.h"
#include "host/cli/command_line.h"
#include "host/draw/layers.h"
#include "host/scene/facts.h"

namespace gaugehost {

// Options that several commands take, declared once.
inline constexpr OptionSpec kSetOption =
    AssignmentOption("--set", "set simulator variable ID; a variable never set reads 0").Repeatable();
// "parked|cruise|turn": the flight states' keys, from their one table.
inline constexpr auto kFlightStateWords = [] {
  constexpr size_t size = [] {
    size_t n = 0;
    for (const SampleFlightState& s : kSampleFlightStates) n += std::char_traits<char>::length(s.key) + 1;
    return n;
  }();
  std::array<char, size> words{};
  size_t at = 0;
  for (const SampleFlightState& s : kSampleFlightStates) {
    if (at) words[at++] = '|';
    for (const char* c = s.key; *c; ++c) words[at++] = *c;
  }
  return words;
}();
inline constexpr OptionSpec kStateOption =
    WordOption("--state", kFlightStateWords.data(), "start from a flight state's values, --set given on top of them")
        .Default("every variable 0");
inline constexpr OptionSpec kLightOption =
    WordOption("--light", "day|night", "night dims every element but the lamps").Default("day");
inline constexpr OptionSpec kGaugesOption = TextOption("--gauges", "DIR", Completion::kFolder, "where the modules are")
                                                .Default("dist, or the installed modules where there is no dist");
// The --gauges folder, or when none is named: dist/ of the folder the command runs in (a checkout after build.sh),
// else the modules installed beside this program (PREFIX/share/cockpit-gauges/gauges for PREFIX/bin/gaugehost). An
// InputError naming both when neither is there.
std::string GaugeFolder(const CommandLine& line);
inline constexpr OptionSpec kNativeOption =
    Flag("--native", "use the native modules (.so), whose code runs in this process");

// The values of those options.
Variables SetValues(const CommandLine& line);
Lighting LightValue(const CommandLine& line);

extern const Command kRenderCommand, kInfoCommand, kCheckCommand, kPanelCommand, kFlyCommand, kDocCommand,
    kServeCommand;
// Every command, in the order `gaugehost --help` lists them.
const std::vector<const Command*>& Commands();
// The command of that name, or null.
const Command* FindCommand(const std::string& name);

int RunRender(const CommandLine& line);
int RunInfo(const CommandLine& line);
int RunCheck(const CommandLine& line);
int RunPanel(const CommandLine& line);
int RunFly(const CommandLine& line);
int RunDoc(const CommandLine& line);
int RunServe(const CommandLine& line);

// What info prints of an installed gauge.
void PrintInfo(Gauge& gauge, const ModuleFacts& facts);

}  // namespace gaugehost

#endif
