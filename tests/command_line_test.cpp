// The command line checked against each command's declaration: options given twice, limits, unknown options,
// missing values, what the shell completes, and the README's table of limits read against the declarations.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/cli/cli.h"
#include "tests/support.h"

namespace gaugehost::testing {
namespace {

namespace fs = std::filesystem;

// Looks the command up by name and throws std::logic_error when there is none, so a misspelt
// command in a test's table stops the test instead of handing a null command to CommandLine.
const Command& Find(const std::string& name) {
  const Command* command = FindCommand(name);
  if (!command) throw std::logic_error("no command " + name);
  return *command;
}

// The words of `text`; '' stands for an empty word.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  // Splits on any whitespace, so no word can hold a space. The lone word '' becomes an empty word:
  // "check a.gau '' b.gau" gives three words with an empty middle one. Tests that need spaces
  // inside a value build the vector by hand.
  for (std::string w; in >> w;) words.push_back(w == "''" ? "" : w);
  return words;
}

// "" when the words parse, else the usage mistake.
std::string MistakeIn(const std::string& words) {
  std::vector<std::string> args = Split(words);
  // The first word names the command and is taken off; the rest are its arguments and options.
  // `words` must hold at least one word, and an unknown command name makes Find throw out of this
  // function rather than return a mistake.
  const std::string name = args.front();
  args.erase(args.begin());
  try {
    // Building the CommandLine is the parse. Only UsageError is turned into its message, so any
    // other exception still fails the test.
    CommandLine line(Find(name), args);
    return "";
  } catch (const UsageError& e) {
    return e.what();
  }
}

TEST(CommandLine, MistakesAreNamed) {
  struct Case {
    std::string words, says;
  } cases[] = {
      // A single option twice: the first value would be lost without a word.
      {"render a.gau -o a.png -o b.png", "-o is given twice ('a.png', then 'b.png'): it takes one value"},
      {"render a.gau --updates 2 --updates 3 -o a.png", "--updates is given twice"},
      {"render a.gau --light day --light night -o a.png", "--light is given twice"},
      {"panel p.cfg --native --native -o out", "--native is given twice"},
      {"check a.gau --verbose --verbose", "--verbose is given twice"},
      {"fly s.txt --panel p.cfg --panel q.cfg -o f.webp", "--panel is given twice"},
      {"serve p.cfg --port 1 --port 2", "--port is given twice"},
      {"doc a.gau -o d -o e", "-o is given twice"},
      // Limits.
      {"render a.gau --width 15 -o a.png", "--width '15' is not a whole number from 16 to 4096"},
      {"render a.gau --width 4097 -o a.png", "--width '4097' is not a whole number from 16 to 4096"},
      {"render a.gau --updates 0 -o a.png", "--updates '0' is not a whole number from 1 to 100000"},
      {"render a.gau --fail 0 -o a.png", "--fail '0' is not a whole number from 1 to 2147483647"},
      {"render a.gau --width 200px -o a.png", "--width '200px' is not a whole number"},
      {"render a.gau --width 99999999999999999999 -o a.png", "is not a whole number from 16 to 4096"},
      {"fly s.txt --panel p.cfg --quality 101 -o f.webp", "--quality '101' is not a whole number from 0 to 100"},
      {"serve p.cfg --port -1", "--port '-1' is not a whole number from 0 to 65535"},
      {"render a.gau --click 5 -o a.png", "--click 5: expected X,Y"},
      {"render a.gau --set 61 -o a.png", "--set 61: expected ID=VALUE"},
      {"render a.gau --light dusk -o a.png", "--light 'dusk': expected day or night"},
      // Values attached with '=' are held to the same rules.
      {"render a.gau --width=15 -o a.png", "--width '15' is not a whole number from 16 to 4096"},
      {"render a.gau --light=day --light=night -o a.png", "--light is given twice ('day', then 'night')"},
      {"panel p.cfg --native=yes -o out", "--native takes no value"},
      {"panel p.cfg --gauges= -o out", "--gauges needs a value"},
      {"render a.gau --frobnicate=1 -o a.png", "unknown option --frobnicate"},
      // Options the command does not have.
      {"render a.gau --frobnicate -o a.png", "unknown option --frobnicate"},
      {"info a.gau --set 61=1", "unknown option --set"},
      {"panel p.cfg --quality 5 -o out", "unknown option --quality"},
      // Values forgotten.
      {"render a.gau -o", "-o needs a value"},
      {"render a.gau --width -o a.png", "--width needs a value"},
      {"panel p.cfg --gauges --native -o out", "--gauges needs a value"},
      // Arguments.
      {"render -o a.png", "missing module"},
      {"render a.gau b.gau -o a.png", "unexpected argument 'b.gau'"},
      {"check --verbose", "check needs at least one module"},
      {"check a.gau '' b.gau", "an empty argument where MODULE goes"},
      {"doc -o d", "doc needs at least one module"},
      {"fly --panel p.cfg -o f.webp", "missing scenario"},
      {"serve --port 0", "missing panel file"},
      // Options a command cannot do without.
      {"render a.gau", "render needs -o OUT.png"},
      {"fly s.txt -o f.webp", "fly needs --panel PANEL_FILE"},
      {"doc a.gau", "doc needs -o DIR"},
  };
  // A case needs its text to appear somewhere in the message, so "--updates is given twice"
  // matches a message that goes on to name both values. A line that parses yields "", where the
  // text is never found, so that case fails too.
  for (const Case& c : cases) {
    const std::string said = MistakeIn(c.words);
    EXPECT_NE(said.find(c.says), std::string::npos) << c.words << "\n" << said;
  }
}

TEST(CommandLine, GoodLinesGiveTheirValues) {
  // Options come before and after the argument, and repeatable ones keep every value in the order
  // given: --fail gives 6 then 2, and --click gives 3,4 then 0,0. The two --set 61 collapse to the
  // later 90.
  CommandLine render(Find("render"), Split("--set 61=120 a.gau --fail 6 --set 61=90 --click 3,4 --fail 2 "
                                           "--click 0,0 --width 4096 --light night -o -a.png"));
  EXPECT_EQ(render.argument(), "a.gau");
  EXPECT_EQ(render.Text("-o"), "-a.png") << "a value may begin with a dash";
  EXPECT_EQ(render.Integer("--width", 0), 4096);
  // --updates is not on the line, so Integer returns the default it is passed, 1.
  EXPECT_EQ(render.Integer("--updates", 1), 1);
  EXPECT_EQ(LightValue(render), Lighting::kNight);
  EXPECT_EQ(SetValues(render).Get(61), 90.0) << "the last --set of a variable wins";
  ASSERT_EQ(render.Values("--fail").size(), 2u);
  EXPECT_EQ(render.Values("--fail")[0].integer, 6);
  EXPECT_EQ(render.Values("--fail")[1].integer, 2);
  ASSERT_EQ(render.Values("--click").size(), 2u);
  EXPECT_EQ(render.Values("--click")[0].point.x, 3);
  EXPECT_EQ(render.Values("--click")[0].point.y, 4);
  EXPECT_THROW(render.Text("--panel"), std::logic_error) << "asking for an option the command lacks is a bug";

  // "--name=value" for any option that takes a value; a number may have spaces around it, on either side alike.
  CommandLine attached(Find("render"), {"a.gau", "--state=cruise", "--set=61=3", "--set", "304= 5", "--set", "305=6 ",
                                        "--set", " 306 = 7 ", "--width= 200 ", "-o", "a=b.png"});
  EXPECT_EQ(attached.Text("--state"), "cruise");
  EXPECT_EQ(attached.Integer("--width", 0), 200);
  EXPECT_EQ(attached.Text("-o"), "a=b.png");
  const Variables set = SetValues(attached);
  for (auto [id, value] : {std::pair{61, 3.0}, {304, 5.0}, {305, 6.0}, {306, 7.0}}) EXPECT_EQ(set.Get(id), value) << id;

  CommandLine check(Find("check"), Split("a.gau --verbose b.gau c.so"));
  EXPECT_EQ(check.arguments(), (std::vector<std::string>{"a.gau", "b.gau", "c.so"}));
  EXPECT_TRUE(check.Has("--verbose"));
  EXPECT_EQ(LightValue(CommandLine(Find("panel"), Split("p.cfg -o out"))), Lighting::kDay);
}

// A value is any number a C program reads, beyond a double's range too, as the README promises.
TEST(CommandLine, ValuesAreAnyNumberBeyondRangeIncluded) {
  // Text beyond a double's range is not rejected: 1e400 and -1e400 become plus and minus HUGE_VAL,
  // and 1e-400 becomes 0. Whitespace on either side is ignored.
  const std::pair<std::string, double> cases[] = {{"120", 120},          {"-0.5", -0.5},    {"1e400", HUGE_VAL},
                                                  {"-1e400", -HUGE_VAL}, {"inf", HUGE_VAL}, {"1e-400", 0},
                                                  {" 120", 120},         {"120 ", 120},     {"\t120 ", 120}};
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseNumber(text, "value"), value) << text;
  EXPECT_TRUE(std::isnan(ParseNumber("NaN", "value")));
  // These are rejected with InputError: an empty or blank value, an exponent with no digits,
  // trailing letters, a bare 0x, and two numbers in one value.
  for (const char* bad : {"", "1e", "12x", "0x", " ", "1 2"})
    EXPECT_THROW(ParseNumber(bad, "value"), InputError) << bad;
}

// Every number an option takes is held to its declared limits, both ends included.
TEST(CommandLine, EveryNumberKeepsItsLimits) {
  int numbers = 0;
  for (const Command* c : Commands()) {
    // Builds a line each command accepts apart from the number under test: the argument x and
    // every required option with the value y, e.g. "render x -o y".
    std::string base = std::string(c->name) + " x";
    for (const OptionSpec& o : c->options)
      if (o.required) base += std::string(" ") + o.name + " y";
    for (const OptionSpec& o : c->options) {
      if (o.type != OptionSpec::kInteger) continue;
      ++numbers;
      const std::string option = base + " " + o.name + " ";
      // Both ends must parse and one past either end must not. For render --width, 16 and 4096
      // pass while 15 and 4097 fail.
      EXPECT_EQ(MistakeIn(option + std::to_string(o.min)), "") << option;
      EXPECT_EQ(MistakeIn(option + std::to_string(o.max)), "") << option;
      EXPECT_NE(MistakeIn(option + std::to_string(o.min - 1)), "") << option;
      EXPECT_NE(MistakeIn(option + std::to_string(o.max + 1)), "") << option;
    }
  }
  // This counts the integer options across all commands, so adding or removing one means changing
  // this number.
  EXPECT_EQ(numbers, 5);
}

// The README's table of limits states each option's limits as the declaration has them.
TEST(CommandLine, TheReadmeStatesTheDeclaredLimits) {
  std::ifstream in(fs::path(GAUGE_SOURCE_DIR) / "README.md");
  std::string row;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("| numbers on the command line |", 0) == 0) row = line;
  ASSERT_FALSE(row.empty()) << "the README's limits table has no row for the command line";
  for (const Command* c : Commands())
    for (const OptionSpec& o : c->options)
      if (o.type == OptionSpec::kInteger) {
        // Each integer option must appear as, e.g., `render --width` 16 to 4096 with the
        // backticks, so a README that rounds or rewords a limit fails.
        const std::string stated =
            std::string("`") + c->name + " " + o.name + "` " + std::to_string(o.min) + " to " + std::to_string(o.max);
        EXPECT_NE(row.find(stated), std::string::npos) << stated << "\n" << row;
      }
}

// Complete answers with the kind of offer followed by its items: "words" and a list, "files" and
// patterns, "folders", or "nothing". The last word of the line is the one being completed, so a
// final '' asks what may start a new word.
TEST(CommandLine, CompletionOffersWhatTheDeclarationAllows) {
  struct Case {
    std::string words, offer;
  } cases[] = {
      {"''", "words render info check panel fly doc serve --help --version"},
      {"render a.gau --light ''", "words day night"},
      {"panel p.cfg --light n", "words day night"},
      {"fly s.txt --light ''", "words day night"},
      {"render ''", "files *.gau *.so"},
      {"render a.gau --set 61=1 --width ''", "nothing"},
      {"render a.gau -o ''", "files *.png"},
      {"fly s.txt --panel ''", "files *.cfg"},
      {"fly s.txt --panel p.cfg -o ''", "files *.webp"},
      {"fly ''", "files *.txt"},
      {"serve p.cfg --scenario ''", "files *.txt"},
      {"doc a.gau -o ''", "folders"},
      {"panel p.cfg --gauges ''", "folders"},
      // Options already given once are not offered again; repeatable ones are.
      {"render a.gau --set 1=2 -o a.png --light day -", "words --set --state --fail --click --updates --width --help"},
      {"check a.gau -", "words --verbose --help"},
      {"render a.gau --light=day -", "words --set --state --fail --click --updates --width -o --help"},
      {"check a.gau --verbose ''", "files *.gau *.so"},
      // A command that has its one argument is offered its options.
      {"info a.gau ''", "words --help"},
      // An option where a value should be is read as an option, as the parser reads it.
      {"render a.gau -o --width ''", "nothing"},
      {"panel p.cfg -o --native ''", "words --gauges --set --state --light --help"},
      {"paint ''", "nothing"},
  };
  // The partial word does not narrow the list: --light n is still offered both day and night, and
  // an unknown command such as paint gets nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(Complete(Commands(), Split(c.words)), c.offer) << c.words;
  }
}

}  // namespace
}  // namespace gaugehost::testing
