// One declaration per command: its argument, its options with their values and limits, its help. The parser, the
// help texts and the shell completion are all made from it, so they cannot disagree.
#ifndef HOST_CLI_COMMAND_LINE_H
#define HOST_CLI_COMMAND_LINE_H
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/load/records.h"

namespace gaugehost {

// A mistake in the command line: reported with the usage text, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the shell offers for a value: files of a kind (and folders to reach them), folders, fixed words, or nothing.
enum class Completion { kNothing, kModule, kPanelFile, kScenario, kPng, kWebp, kFolder, kWords };

struct OptionSpec {
  enum Type { kFlag, kText, kInteger, kWord, kAssignment, kPoint };
  const char* name = "";         // "--width", "-o"
  const char* placeholder = "";  // "W", "ID=VALUE"; a word option's words joined by '|'; "" for a flag
  Type type = kFlag;
  long min = 0, max = 0;  // an integer's limits
  Completion completion = Completion::kNothing;
  const char* help = "";
  const char* fallback = "";  // what holds when the option is not given, for the help
  bool repeatable = false;
  bool required = false;

  constexpr OptionSpec Repeatable() const {
    OptionSpec o = *this;
    o.repeatable = true;
    return o;
  }
  constexpr OptionSpec Required() const {
    OptionSpec o = *this;
    o.required = true;
    return o;
  }
  constexpr OptionSpec Default(const char* text) const {
    OptionSpec o = *this;
    o.fallback = text;
    return o;
  }
};

// The kinds of option, so that a declaration reads as a list. Constant, so that options shared by several
// commands are ready before any command's declaration is built.
constexpr OptionSpec Flag(const char* name, const char* help) {
  return {.name = name, .type = OptionSpec::kFlag, .help = help};
}
constexpr OptionSpec TextOption(const char* name, const char* placeholder, Completion completion, const char* help) {
  return {.name = name, .placeholder = placeholder, .type = OptionSpec::kText, .completion = completion, .help = help};
}
constexpr OptionSpec IntegerOption(const char* name, const char* placeholder, long min, long max, const char* help) {
  return {.name = name, .placeholder = placeholder, .type = OptionSpec::kInteger, .min = min, .max = max, .help = help};
}
// `words` are the choices joined by '|' ("day|night"): the usage line shows them as they are.
constexpr OptionSpec WordOption(const char* name, const char* words, const char* help) {
  return {
      .name = name, .placeholder = words, .type = OptionSpec::kWord, .completion = Completion::kWords, .help = help};
}
constexpr OptionSpec AssignmentOption(const char* name, const char* help) {
  return {.name = name, .placeholder = "ID=VALUE", .type = OptionSpec::kAssignment, .help = help};
}
constexpr OptionSpec PointOption(const char* name, const char* help) {
  return {.name = name, .placeholder = "X,Y", .type = OptionSpec::kPoint, .help = help};
}

// The plain arguments: one (`many` false) or at least one.
struct ArgumentSpec {
  const char* placeholder;  // "MODULE"
  const char* noun;         // "module", for the message when it is missing
  bool many;
  Completion completion;
};

class CommandLine;

// One command: `gaugehost --help` lists the summaries, `gaugehost NAME --help` prints the rest.
struct Command {
  const char* name;
  const char* summary;  // one line
  const char* about;    // what it does, in a few lines
  ArgumentSpec argument;
  std::vector<OptionSpec> options;
  const char* example;  // one or more command lines
  int (*run)(const CommandLine& line);

  const OptionSpec* FindOption(const std::string& name) const;
};

// One value given on the command line, read by its option's type.
struct OptionValue {
  std::string text;
  long integer = 0;  // kInteger
  Point point{};     // kPoint
  int32_t id = 0;    // kAssignment
  double number = 0;
};

// A command line checked against its command's declaration: every value read, every limit kept.
class CommandLine {
 public:
  CommandLine(const Command& command, const std::vector<std::string>& args);  // UsageError for any mistake

  const std::vector<std::string>& arguments() const { return arguments_; }
  const std::string& argument() const { return arguments_.front(); }
  bool Has(const std::string& option) const { return !Values(option).empty(); }
  // A single option's value, or `fallback` when it is not given.
  std::string Text(const std::string& option, const std::string& fallback = "") const;
  long Integer(const std::string& option, long fallback) const;
  // Every value of an option, in the order given.
  const std::vector<OptionValue>& Values(const std::string& option) const;

 private:
  const Command& command_;
  std::vector<std::string> arguments_;
  std::map<std::string, std::vector<OptionValue>> values_;
};

// "usage: gaugehost NAME ..." line's arguments, made from the declaration.
std::string Usage(const Command& command);
// `gaugehost NAME --help`.
std::string Help(const Command& command);
// What the shell completes for `words` (the words after the program's name, the last one being completed) among
// `commands`: one line, "words WORD...", "files PATTERN...", "folders" or "nothing".
std::string Complete(const std::vector<const Command*>& commands, const std::vector<std::string>& words);

}  // namespace gaugehost

#endif
