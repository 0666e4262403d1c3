// gaugehost: the stand-in simulator on the command line.
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/cli/cli.h"
#include "host/load/input.h"

using namespace gaugehost;

namespace {

// Prints the general usage, then one line per registered command from Commands(), then the notes
// on modules, option syntax and exit statuses.
void PrintHelp() {
  std::puts(
      "usage: gaugehost COMMAND [ARGUMENT]...\n"
      "       gaugehost COMMAND --help\n"
      "       gaugehost --help | --version\n"
      "\n"
      "A stand-in for the flight simulator's 2D panels: it loads gauge modules, calls them as the\n"
      "simulator would and draws them.\n"
      "\n"
      "commands:");
  // Command names are left-aligned in 8 columns so that the summaries line up.
  for (const Command* c : Commands()) std::printf("  %-8s %s\n", c->name, c->summary);
  std::puts(
      "\n"
      "MODULE is a .gau file (run on an emulated 32-bit CPU) or a native module built from the same\n"
      "sources. An option's value follows it as the next word or after '=' (--state=cruise). Bad input\n"
      "gets one line on stderr and exit status 1; a wrong command line, status 2.");
}

// Reports the emulator library's version as found at run time through uc_version, next to the
// host's own build version.
void PrintVersion() {
  unsigned major = 0, minor = 0;
  uc_version(&major, &minor);
  std::printf("gaugehost %s\nemulator: Unicorn %u.%u, under the GNU General Public License version 2\n",
              GAUGEHOST_VERSION, major, minor);
}

// Both the long and the short help spelling are accepted, before a command and anywhere after it.
bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

// Exit status is 0 on success or help, 2 for a UsageError (a wrong command line), and 1 for any
// other std::exception. A command's own return value is passed through.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Declared outside the try block so that the UsageError handler can tell whether a command was
  // recognised and print that command's usage.
  const Command* command = nullptr;
  try {
    if (args.empty()) throw UsageError("missing command");
    if (IsHelp(args[0])) {
      PrintHelp();
      return 0;
    }
    if (args[0] == "--version") {
      PrintVersion();
      return 0;
    }
    // The shell completion asks what to offer for the words after the program's name, the last being completed.
    if (args[0] == "--complete") {
      // Every word after --complete goes to Complete, and its answer is printed as one block for
      // the shell.
      std::puts(Complete(Commands(), std::vector<std::string>(args.begin() + 1, args.end())).c_str());
      return 0;
    }
    // A lone "-" is not taken for an option. It falls through to the command lookup and is
    // reported as an unknown command.
    if (args[0].size() > 1 && args[0][0] == '-') throw UsageError("unknown option " + EscapeControls(args[0]));
    command = FindCommand(args[0]);
    if (!command) throw UsageError("unknown command '" + EscapeControls(args[0]) + "'");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // --help anywhere among the command's arguments prints that command's help and runs nothing,
    // even after other options.
    for (const std::string& arg : rest)
      if (IsHelp(arg)) {
        std::fputs(Help(*command).c_str(), stdout);
        return 0;
      }
    // The command parses its own arguments through CommandLine, which can throw UsageError. That
    // error is reported with this command's usage.
    return command->run(CommandLine(*command, rest));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "gaugehost: %s\n", EscapeControls(e.what()).c_str());
    if (command)
      std::fprintf(stderr, "usage: gaugehost %s %s\nSee 'gaugehost %s --help'.\n", command->name,
                   Usage(*command).c_str(), command->name);
    else
      std::fputs("See 'gaugehost --help'.\n", stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gaugehost: %s\n", EscapeControls(e.what()).c_str());
    return 1;
  }
}
