/*
 * Parses, explains and completes a command line from one Command declaration. The CommandLine
 * constructor walks the words once: plain words become arguments, and option words are matched
 * against the declared options and have their values read by type through ReadValue. Any mistake
 * throws a UsageError, and parse errors from the shared parsers are converted to that type. Values
 * are stored per declared option, so readers can tell an option that was not given (empty list)
 * from one that was never declared (logic_error). Usage and Help render the same declaration as
 * text. Complete repeats the constructor's rules about values, so the shell offers what the parser
 * would accept.
 */
#include "host/cli/command_line.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include "host/load/input.h"

namespace gaugehost {

namespace {

// A value on the command line that does not parse is a usage mistake.
template <class F>
auto AsUsage(F parse) {
  try {
    // The return type follows whatever parse returns, so the same wrapper serves integers,
    // id/value pairs and coordinate pairs.
    return parse();
  } catch (const InputError& e) {
    // The shared parsers throw InputError. Rethrowing as UsageError sends the mistake down the
    // usage-error path, which prints the usage text and exits with status 2.
    throw UsageError(e.what());
  }
}

// A lone "-" does not count as an option, so it is taken as a plain argument.
bool LooksLikeOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// A long option with its value attached, "--name=value": the name and the value. Any other word is a name alone.
std::pair<std::string, std::optional<std::string>> SplitAttached(const std::string& arg) {
  const size_t eq = arg.find('=');
  // Only the long form splits. "-o=x" stays one unknown name, while "--set=74=3700" splits at its
  // first '=' into "--set" and "74=3700".
  if (!arg.starts_with("--") || eq == std::string::npos) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// "--width W", "--native".
std::string Spelled(const OptionSpec& o) { return std::string(o.name) + (*o.placeholder ? " " : "") + o.placeholder; }

// A word option's choices, from its placeholder "day|night".
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  // The loop runs while at <= size, so an empty text gives one empty word and a trailing '|' gives
  // a trailing empty word. Tracing "day|night": at 0 finds bar 3 and gives "day", at 4 takes bar 9
  // (end of text) and gives "night", and at 10 the loop ends.
  for (size_t at = 0; at <= text.size();) {
    size_t bar = std::min(text.find('|', at), text.size());
    words.push_back(text.substr(at, bar - at));
    at = bar + 1;
  }
  return words;
}

// "a, b or c".
std::string Alternatives(const std::vector<std::string>& words) {
  std::string s;
  // {"day","night"} gives "day or night". A single word appears alone, and three words get commas
  // before the final "or".
  for (size_t i = 0; i < words.size(); ++i) s += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return s;
}

OptionValue ReadValue(const OptionSpec& o, const std::string& text) {
  OptionValue v;
  // The raw text is always kept, because Text() returns it and the twice-given message quotes it.
  v.text = text;
  switch (o.type) {
    case OptionSpec::kFlag:
    // A flag never reaches this point with a value, and text needs no reading.
    case OptionSpec::kText: break;
    case OptionSpec::kInteger: v.integer = AsUsage([&] { return ParseInteger(text, o.name, o.min, o.max); }); break;
    case OptionSpec::kWord: {
      const std::vector<std::string> words = Words(o.placeholder);
      // The match is exact and case-sensitive against the placeholder's words.
      if (std::find(words.begin(), words.end(), text) == words.end())
        throw UsageError(std::string(o.name) + " '" + EscapeControls(text) + "': expected " + Alternatives(words));
      break;
    }
    case OptionSpec::kAssignment:
      std::tie(v.id, v.number) = AsUsage([&] { return ParseAssignment(text, o.name); });
      break;
    case OptionSpec::kPoint: std::tie(v.point.x, v.point.y) = AsUsage([&] { return ParseXY(text, o.name); }); break;
  }
  return v;
}

// Each result is one of the line formats that Complete promises to the shell.
std::string Offer(Completion completion, const char* words) {
  switch (completion) {
    case Completion::kNothing: return "nothing";
    case Completion::kModule: return "files *.gau *.so";
    case Completion::kPanelFile: return "files *.cfg";
    case Completion::kScenario: return "files *.txt";
    case Completion::kPng: return "files *.png";
    case Completion::kWebp: return "files *.webp";
    case Completion::kFolder: return "folders";
    case Completion::kWords: {
      std::string s = "words";
      for (const std::string& w : Words(words)) s += " " + w;
      return s;
    }
  }
  // Reached only for a Completion value outside the listed ones.
  return "nothing";
}

}  // namespace

const OptionSpec* Command::FindOption(const std::string& option) const {
  // The match is exact, so an attached form must be split before lookup.
  for (const OptionSpec& o : options)
    if (option == o.name) return &o;
  return nullptr;
}

CommandLine::CommandLine(const Command& command, const std::vector<std::string>& args) : command_(command) {
  // An empty entry is made for every declared option, so Values can tell "not given" from "not
  // declared".
  for (const OptionSpec& o : command.options) values_[o.name];
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!LooksLikeOption(arg)) {
      if (arg.empty())
        throw UsageError(std::string("an empty argument where ") + command.argument.placeholder + " goes");
      // Without `many`, only the first plain word is accepted, and the second one is reported.
      if (!arguments_.empty() && !command.argument.many)
        throw UsageError("unexpected argument '" + EscapeControls(arg) + "'");
      arguments_.push_back(arg);
      continue;
    }
    // "--state=cruise" is "--state cruise".
    const auto [name, attached] = SplitAttached(arg);
    const OptionSpec* o = command.FindOption(name);
    if (!o) throw UsageError("unknown option " + EscapeControls(name));
    OptionValue value;
    if (attached) {
      if (o->type == OptionSpec::kFlag) throw UsageError(name + " takes no value");
      if (attached->empty()) throw UsageError(name + " needs a value");
      value = ReadValue(*o, *attached);
    } else if (o->type != OptionSpec::kFlag) {
      // The next word is the value, unless it is another of the command's options: then the value was forgotten.
      if (i + 1 == args.size() || args[i + 1].empty() || command.FindOption(SplitAttached(args[i + 1]).first))
        throw UsageError(arg + " needs a value");
      // The increment consumes the value word, so the loop does not see it again as an argument.
      value = ReadValue(*o, args[++i]);
    }
    // The key is the declared name, which the exact match in FindOption makes identical to the
    // name that was typed.
    std::vector<OptionValue>& given = values_[o->name];
    if (!given.empty() && !o->repeatable)
      throw UsageError(o->type == OptionSpec::kFlag
                           ? name + " is given twice"
                           : name + " is given twice ('" + EscapeControls(given[0].text) + "', then '" +
                                 EscapeControls(value.text) + "'): it takes one value");
    given.push_back(std::move(value));
  }
  // Every command needs at least one plain argument. This is checked before the required options,
  // so a missing argument is reported first.
  if (arguments_.empty())
    throw UsageError(command.argument.many ? std::string(command.name) + " needs at least one " + command.argument.noun
                                           : std::string("missing ") + command.argument.noun);
  for (const OptionSpec& o : command.options)
    if (o.required && values_[o.name].empty()) throw UsageError(std::string(command.name) + " needs " + Spelled(o));
}

const std::vector<OptionValue>& CommandLine::Values(const std::string& option) const {
  auto it = values_.find(option);
  // An undeclared option is a mistake in the program, not in the command line, so the error is a
  // logic_error and not a UsageError.
  if (it == values_.end())
    throw std::logic_error(std::string("the command ") + command_.name + " declares no option " + option);
  return it->second;
}

std::string CommandLine::Text(const std::string& option, const std::string& fallback) const {
  const std::vector<OptionValue>& given = Values(option);
  // The first value is returned. Repeatable options should be read through Values to get all of
  // them.
  return given.empty() ? fallback : given.front().text;
}

long CommandLine::Integer(const std::string& option, long fallback) const {
  const std::vector<OptionValue>& given = Values(option);
  return given.empty() ? fallback : given.front().integer;
}

std::string Usage(const Command& command) {
  std::string usage = std::string(command.argument.placeholder) + (command.argument.many ? "..." : "");
  for (const OptionSpec& o : command.options) {
    const std::string option = Spelled(o);
    // Required options appear bare and the rest in brackets, with "..." after the bracket when
    // repeatable. check gives "MODULE... [--verbose]".
    usage += " " + (o.required ? option : "[" + option + "]" + (o.repeatable ? "..." : ""));
  }
  return usage;
}

std::string Help(const Command& command) {
  const std::string help_option = "-h, --help";
  size_t column = help_option.size();
  // The column is the widest option spelling, at least the width of "-h, --help" (10), plus 2. For
  // doc, "-o DIR" is 6 wide, so the column is 12.
  for (const OptionSpec& o : command.options) column = std::max(column, Spelled(o).size());
  column += 2;
  auto line = [&](std::string left, std::string meaning) {
    left.resize(column, ' ');
    return "  " + left + meaning + "\n";
  };
  std::string options;
  for (const OptionSpec& o : command.options) {
    std::vector<std::string> notes;
    if (o.type == OptionSpec::kInteger) notes.push_back(std::to_string(o.min) + " to " + std::to_string(o.max));
    if (*o.fallback) notes.push_back(std::string("default: ") + o.fallback);
    if (o.repeatable) notes.push_back("repeatable");
    std::string meaning = o.help;
    // The notes join into one parenthesis. --updates reads "how many times to call Update (1 to
    // 100000; default: 1)".
    for (size_t i = 0; i < notes.size(); ++i) meaning += (i == 0 ? " (" : "; ") + notes[i];
    if (!notes.empty()) meaning += ")";
    options += line(Spelled(o), meaning);
  }
  options += line(help_option, "print this help");
  return "usage: gaugehost " + std::string(command.name) + " " + Usage(command) + "\n\n" + command.about +
         "\n\noptions:\n" + options + "\nexample:\n  " + command.example + "\n";
}

std::string Complete(const std::vector<const Command*>& commands, const std::vector<std::string>& words) {
  // With no word, or only the partial first word, the command name is being completed.
  if (words.size() <= 1) {
    std::string names = "words";
    for (const Command* c : commands) names += std::string(" ") + c->name;
    return names + " --help --version";
  }
  const Command* command = nullptr;
  for (const Command* c : commands)
    if (words[0] == c->name) command = c;
  if (!command) return "nothing";
  // Walk the words before the one being completed: which options are given, and whether the last wants a value.
  const OptionSpec* wants_value = nullptr;
  std::set<std::string> given;
  size_t plain = 0;
  // The last word is the one being completed, so the walk stops before it. Words consumed as
  // option values are not counted in plain.
  for (size_t i = 1; i + 1 < words.size(); ++i) {
    const auto [name, attached] = SplitAttached(words[i]);
    if (wants_value && !command->FindOption(name)) {
      wants_value = nullptr;  // the parser reads an option here as a forgotten value: so does the completion
    } else if (const OptionSpec* o = command->FindOption(name)) {
      given.insert(o->name);
      wants_value = o->type == OptionSpec::kFlag || attached ? nullptr : o;
    } else if (!LooksLikeOption(words[i])) {
      ++plain;
    }
  }
  if (wants_value) return Offer(wants_value->completion, wants_value->placeholder);
  const std::string& current = words.back();
  // Options are offered when the word starts with '-', or when the single argument is already
  // given. Repeatable options stay on offer after use. Tracing "render x.gau " as
  // ["render","x.gau",""]: plain becomes 1 and many is false, so the options are listed.
  if (current.starts_with("-") || (plain > 0 && !command->argument.many)) {
    std::string names = "words";
    for (const OptionSpec& o : command->options)
      if (o.repeatable || !given.count(o.name)) names += std::string(" ") + o.name;
    return names + " --help";
  }
  // Otherwise the argument's files are offered. "render x.gau --width " instead leaves wants_value
  // on --width and offers "nothing".
  return Offer(command->argument.completion, "");
}

}  // namespace gaugehost
