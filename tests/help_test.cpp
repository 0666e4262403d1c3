// The command line explains itself: `--help` for the program and each command, the version, unknown options, and
// the bash completion, which asks the program what fits.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/support.h"

namespace gaugehost::testing {
namespace {

namespace fs = std::filesystem;

// Every test runs the program at this path through a shell, so redirections such as 2>&1 are
// written into the command text.
const std::string kHost = GAUGEHOST_PATH;

// The commands `gaugehost --help` lists.
std::vector<std::string> Commands() {
  // Each test that needs the command list takes it from the real help text rather than a fixed
  // list, so a new command is checked without editing the tests.
  ShellResult r = RunShell(kHost + " --help");
  std::vector<std::string> names;
  // The 11 skipped characters are the heading "\ncommands:\n" itself, so reading starts at the
  // first listed command.
  std::istringstream in(r.output.substr(r.output.find("\ncommands:\n") + 11));
  // The list ends at the first empty line. Each entry is two spaces of indent, the name, then a
  // space: "  render  ..." gives a space at index 8 and the name "render". A line with no space
  // after the name yields the rest of the line.
  for (std::string line; std::getline(in, line) && !line.empty();)
    names.push_back(line.substr(2, line.find(' ', 2) - 2));
  return names;
}

TEST(Help, ListsEveryCommand) {
  ShellResult r = RunShell(kHost + " --help");
  EXPECT_EQ(r.status, 0);
  // rfind at position 0 can only match at the very start, so a result of 0 means the output begins
  // with the usage prefix.
  EXPECT_EQ(r.output.rfind("usage: gaugehost COMMAND", 0), 0u) << r.output;
  std::vector<std::string> names = Commands();
  // These six must be present; the list may hold more, and the tests below check every listed one.
  for (const char* expected : {"render", "info", "check", "panel", "fly", "doc"})
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected << "\n" << r.output;
}

TEST(Help, EveryCommandSaysWhatItDoesItsOptionsAndAnExample) {
  for (const std::string& name : Commands()) {
    // With 2>&1 the output is captured even if a command prints its help to standard error.
    ShellResult r = RunShell(kHost + " " + name + " --help 2>&1");
    const std::string& help = r.output;
    EXPECT_EQ(r.status, 0) << name;
    // An ASSERT failure here ends the whole test, so a later command goes unchecked until this one
    // passes.
    ASSERT_EQ(help.rfind("usage: gaugehost " + name + " ", 0), 0u) << help;
    const std::string usage = help.substr(0, help.find('\n'));
    // Both headings follow a blank line, and the example must begin with a full call of this same
    // command.
    size_t options_at = help.find("\n\noptions:\n"), example_at = help.find("\n\nexample:\n  gaugehost " + name + " ");
    ASSERT_NE(options_at, std::string::npos) << help;
    ASSERT_NE(example_at, std::string::npos) << help;
    // More than 40 characters must stand between the usage line and the options heading, which is
    // where the description goes.
    EXPECT_GT(options_at, usage.size() + 40) << "a few words on what " << name << " does\n" << help;
    // The options text runs from its heading up to the example heading; the example runs to the
    // end of the help.
    const std::string options = help.substr(options_at, example_at - options_at), example = help.substr(example_at);
    // The usage line and the options list name the same options, and the example uses only those.
    std::set<std::string> in_usage, listed, in_example;
    // An option counts only after a space, optionally inside "[", and only its lowercase letters:
    // "[--set V]" gives "--set", while "--no-x" would give "--no".
    for (const auto& m : AllMatches(usage, " \\[?(--?[a-z]+)")) in_usage.insert(m[1]);
    // Only the first option on each indented line is taken, so "  -h, --help" contributes "-h"
    // alone.
    for (const auto& m : AllMatches(options, "\n  (--?[a-z]+)")) listed.insert(m[1]);
    for (const auto& m : AllMatches(example, " (--?[a-z]+)")) in_example.insert(m[1]);
    // Help is listed but is not expected on the usage line, so it is dropped before the two sets
    // are compared.
    listed.erase("-h");
    EXPECT_EQ(in_usage, listed) << help;
    for (const std::string& o : in_example) EXPECT_TRUE(listed.count(o)) << o << "\n" << help;
    EXPECT_NE(options.find("  -h, --help"), std::string::npos) << help;
    // Asking for help anywhere among the arguments runs nothing.
    EXPECT_EQ(RunShell(kHost + " " + name + " /nonexistent.gau -h 2>&1").output, help);
  }
}

TEST(Help, VersionAndUnknownOptions) {
  ShellResult v = RunShell(kHost + " --version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.output.rfind(std::string("gaugehost ") + GAUGE_VERSION + "\n", 0), 0u) << v.output;
  EXPECT_NE(v.output.find("Unicorn"), std::string::npos) << v.output;

  ShellResult top = RunShell(kHost + " --frobnicate 2>&1");
  // Unknown options end with status 2, which these tests keep apart from the 0 of help and
  // version.
  EXPECT_EQ(top.status, 2);
  EXPECT_NE(top.output.find("unknown option --frobnicate"), std::string::npos) << top.output;
  EXPECT_NE(top.output.find("'gaugehost --help'"), std::string::npos) << top.output;
  // Each command's complaint must point at that command's own help, not the program's.
  for (const std::string& name : Commands()) {
    ShellResult r = RunShell(kHost + " " + name + " --frobnicate 2>&1");
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_NE(r.output.find("--frobnicate"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("'gaugehost " + name + " --help'"), std::string::npos) << r.output;
  }
}

// ---- Bash completion, asked of the program.

class CompletionTest : public ::testing::Test {
 protected:
  // Completion runs inside this folder, so its contents are exactly what file completion can
  // offer.
  fs::path dir = FreshDir();
  void SetUp() override {
    // The extensions differ so each argument's filter shows: c.txt fits no argument, and the
    // folder sub is offered wherever files are.
    for (const char* f : {"a.gau", "b.so", "c.txt", "p.cfg"}) std::ofstream(dir / f) << "x";
    fs::create_directories(dir / "sub");
  }
  // The completions offered for the words, the last being completed.
  std::set<std::string> Complete(const std::string& words) {
    // The script fills COMP_WORDS from shell text, where '' is an empty word, and points
    // COMP_CWORD at the last word: "gaugehost re" gives index 1. COMPREPLY is then printed one
    // entry per line.
    std::ofstream(dir / "complete.sh") << "source '" GAUGE_SOURCE_DIR "/host/cli/gaugehost-completion.bash'\n"
                                       << "COMP_WORDS=(" << words << ")\n"
                                       << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                       << "_gaugehost 2>/dev/null\n"
                                       << "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // The program's folder goes first on PATH so that a gaugehost the completion script runs by
    // name is the one under test.
    ShellResult r = RunShell("cd " + ShellQuoted(dir) + " && PATH=" + ShellQuoted(fs::path(kHost).parent_path()) +
                             ":$PATH bash complete.sh");
    // Order and repeats in COMPREPLY are not checked; only the set of non-empty lines.
    std::set<std::string> words_out;
    std::istringstream in(r.output);
    for (std::string w; std::getline(in, w);)
      if (!w.empty()) words_out.insert(w);
    return words_out;
  }
};

TEST_F(CompletionTest, CompletesCommandsOptionsAndTheFilesEachArgumentTakes) {
  std::vector<std::string> commands = Commands();
  std::set<std::string> expected(commands.begin(), commands.end());
  // Besides the commands, only the two program-wide options are offered for the first word.
  expected.insert({"--help", "--version"});
  EXPECT_EQ(Complete("gaugehost ''"), expected);
  EXPECT_EQ(Complete("gaugehost re"), (std::set<std::string>{"render"}));
  EXPECT_EQ(Complete("gaugehost render a.gau --u"), (std::set<std::string>{"--updates"}));
  EXPECT_TRUE(Complete("gaugehost panel p.cfg -").count("-o"));
  // A module argument offers a.gau and b.so but not c.txt or p.cfg.
  EXPECT_EQ(Complete("gaugehost render ''"), (std::set<std::string>{"a.gau", "b.so", "sub"}));
  EXPECT_EQ(Complete("gaugehost check a.gau ''"), (std::set<std::string>{"a.gau", "b.so", "sub"}));
  EXPECT_EQ(Complete("gaugehost check a.gau --v"), (std::set<std::string>{"--verbose"}));
  EXPECT_EQ(Complete("gaugehost check --verbose ''"), (std::set<std::string>{"a.gau", "b.so", "sub"}));
  EXPECT_EQ(Complete("gaugehost panel ''"), (std::set<std::string>{"p.cfg", "sub"}));
  EXPECT_EQ(Complete("gaugehost fly c.txt --panel ''"), (std::set<std::string>{"p.cfg", "sub"}));
  // --gauges takes a folder, so only sub is offered.
  EXPECT_EQ(Complete("gaugehost panel p.cfg --gauges ''"), (std::set<std::string>{"sub"}));
  // --set takes a free value, so nothing is offered.
  EXPECT_EQ(Complete("gaugehost render a.gau --set ''"), std::set<std::string>{});
  EXPECT_EQ(Complete("gaugehost render a.gau --light ''"), (std::set<std::string>{"day", "night"}));
  EXPECT_EQ(Complete("gaugehost fly c.txt --panel p.cfg --light n"), (std::set<std::string>{"night"}));
  // Once -o is given it is not offered again, and help appears here only in its long form.
  EXPECT_EQ(
      Complete("gaugehost render a.gau -o a.png -"),
      (std::set<std::string>{"--set", "--state", "--fail", "--click", "--updates", "--width", "--light", "--help"}));
  // The states offered for --state are filtered by the typed prefix as well.
  EXPECT_EQ(Complete("gaugehost serve p.cfg --state c"), (std::set<std::string>{"cruise"}));
}

}  // namespace
}  // namespace gaugehost::testing
