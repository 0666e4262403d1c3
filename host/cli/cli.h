// The gaugehost command line: one function per command, and the parsing they share.
#ifndef HOST_CLI_CLI_H
#define HOST_CLI_CLI_H
#include <stdexcept>
#include <string>
#include <vector>

#include "host/draw/layers.h"
#include "host/load/input.h"
#include "host/scene/gauge.h"

namespace gaugehost {

// A mistake in the command line: reported with the usage text.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Numbers on the command line: a bad one is a usage mistake.
long OptionInteger(const std::string& text, const std::string& what, long min, long max);
// "ID=VALUE" into `variables`.
void ParseSet(const std::string& text, Variables& variables);
// "X,Y" in whole pixels.
Point ParsePoint(const std::string& text, const std::string& what);
// --light: "day" or "night".
Lighting ParseLighting(const std::string& text);

// Walks the arguments of one command: options with a value, and plain arguments.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> args) : args_(std::move(args)) {}
  bool Next() { return ++at_ < args_.size(); }
  const std::string& arg() const { return args_[at_]; }
  bool IsOption() const { return arg().size() > 1 && arg()[0] == '-'; }
  std::string Value();  // the option's value, or a UsageError

 private:
  std::vector<std::string> args_;
  size_t at_ = static_cast<size_t>(-1);
};

// One command with its help: `gaugehost --help` lists the summaries, `gaugehost NAME --help` prints the rest.
struct Command {
  const char* name;
  const char* usage;    // the arguments after the name
  const char* summary;  // one line
  const char* about;    // what it does, in a few lines
  const char* options;  // one "  OPTION VALUE  meaning" line each, or "" for none
  const char* example;  // one or more command lines
  int (*run)(const std::vector<std::string>& args);
};

int RunRender(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);
// What info prints of an installed gauge.
void PrintInfo(Gauge& gauge);
int RunPanel(const std::vector<std::string>& args);
int RunFly(const std::vector<std::string>& args);
int RunDoc(const std::vector<std::string>& args);
int RunServe(const std::vector<std::string>& args);

}  // namespace gaugehost

#endif
