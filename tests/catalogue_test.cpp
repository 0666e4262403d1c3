// The catalogue for panel makers, checked against what `info` says of the same module, and what a panel maker needs
// from it to place the altimeter: its line, which variable drives each hand and what the knob's halves do.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support.h"

namespace gaugehost::testing {
namespace {

namespace fs = std::filesystem;

// Path of the host executable that every test here runs through a shell; each command adds 2>&1 so
// a failing assertion prints the host's error output as well.
const std::string kHost = GAUGEHOST_PATH;

// The lines of a Markdown section "## TITLE", up to the next section.
std::string Section(const std::string& page, const std::string& title) {
  // The heading must have a newline on both sides, so a title that is only the start of a longer
  // heading does not match; a heading on the page's very first line has no newline before it and
  // is not found. A missing section returns "", so every later Row lookup in it returns "" and the
  // test fails there.
  size_t at = page.find("\n## " + title + "\n");
  if (at == std::string::npos) return "";
  // The search starts one character past the match so that it skips this section's own heading.
  size_t end = page.find("\n## ", at + 1);
  return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The table row of a section whose first cell starts with `first`.
std::string Row(const std::string& section, const std::string& first) {
  // Callers pass the first cell followed by " |" (as in "300 |"), so "3" cannot match a row whose
  // first cell is "30".
  size_t at = section.find("\n| " + first);
  if (at == std::string::npos) return "";
  // The leading newline is dropped; on the last line, find returns npos, the length wraps to a
  // huge value, and substr takes everything to the end.
  return section.substr(at + 1, section.find('\n', at + 1) - at - 1);
}

// ---- The catalogue against `info`.

class CatalogueTest : public ::testing::TestWithParam<bool> {
 protected:
  // These members are set up again for each test, before SetUp runs; the test parameter picks
  // which build of the altimeter is used.
  std::string module = ModulePath("Druvenna_Altimeter", GetParam());
  fs::path dir = FreshDir();
  std::string info, page, index;

  void SetUp() override {
    ShellResult i = RunShell(kHost + " info " + module + " 2>&1");
    ASSERT_EQ(i.status, 0) << i.output;
    info = i.output;
    // doc writes one page per module, named after it, plus README.md as the index; both are read
    // back for the tests.
    ShellResult d = RunShell(kHost + " doc " + module + " -o " + ShellQuoted(dir / "catalogue") + " 2>&1");
    ASSERT_EQ(d.status, 0) << d.output;
    page = ReadFile(dir / "catalogue" / "Druvenna_Altimeter.md");
    index = ReadFile(dir / "catalogue" / "README.md");
    ASSERT_FALSE(page.empty());
  }
};

TEST_P(CatalogueTest, GivesThePanelLineWithTheNameAndSizeInfoReports) {
  std::smatch name, size;
  ASSERT_TRUE(std::regex_search(info, name, std::regex("gauge +\"([^\"]*)\"")));
  ASSERT_TRUE(std::regex_search(info, size, std::regex("default (\\d+), face (\\d+) x (\\d+)")));
  // The panel line keeps the face's aspect ratio: for a default of 100 and a face of 80 x 60, the
  // height is lround(60 * 100 / 80) = 75.
  const long d = std::stol(size[1]), w = std::stol(size[2]), h = std::stol(size[3]);
  const std::string line = "gauge00=Druvenna_Altimeter!" + name[1].str() + ", X, Y, " + std::to_string(d) + ", " +
                           std::to_string(std::lround(static_cast<double>(h) * d / w));
  // The line has to stand alone in a fenced block so that a panel maker can copy it as it is.
  EXPECT_NE(page.find("```\n" + line + "\n```"), std::string::npos) << line << "\n" << page;
  EXPECT_NE(index.find(line), std::string::npos) << index;
  EXPECT_NE(index.find("(Druvenna_Altimeter.md)"), std::string::npos) << index;
  // Every picture the page shows is there, at the face's size.
  auto pictures = AllMatches(page, "\\]\\(([^)]+\\.png)\\)");
  EXPECT_GE(pictures.size(), 3u);
  for (const auto& m : pictures)
    EXPECT_EQ(PngSize(dir / "catalogue" / m[1]), std::make_pair(uint32_t(w), uint32_t(h))) << m[1];
}

TEST_P(CatalogueTest, ListsEveryVariableBitmapFailureHelpAndEventInfoReports) {
  const std::string variables = Section(page, "Simulator variables it reads");
  for (const auto& m : AllMatches(info, "variable (\\d+),"))
    EXPECT_NE(Row(variables, m[1] + " |"), "") << "variable " << m[1] << "\n" << variables;
  const std::string drawn = Section(page, "What it draws");
  // info writes the size as "W x H", but the page writes it with a multiplication sign.
  for (const auto& m : AllMatches(info, "(?:needle|image|sprite) (\\d+): bitmap (\\d+) x (\\d+)"))
    EXPECT_NE(drawn.find(m[1] + ": " + m[2] + " × " + m[3]), std::string::npos) << m[0] << "\n" << drawn;
  const std::string failures = Section(page, "Failures");
  for (const auto& m : AllMatches(info, "key (\\d+) action (\\d+)")) {
    std::string row = Row(failures, m[1] + " |");
    // The action has to close the row's first cell, after a semicolon.
    EXPECT_NE(row.find("; action " + m[2] + " |"), std::string::npos) << m[0] << "\n" << failures;
  }
  const std::string mouse = Section(page, "Mouse");
  for (const auto& m : AllMatches(info, "help (\\d+)"))
    if (m[1] != "0") {
      EXPECT_NE(mouse.find("| " + m[1] + " |"), std::string::npos) << m[0] << "\n" << mouse;
    }
  auto events = AllMatches(info, "a click ([^\\n]+ \\(event \\d+\\))");
  // There are exactly two click events, one for each half of the knob checked in the next test.
  EXPECT_EQ(events.size(), 2u) << info;
  for (const auto& m : events) EXPECT_NE(mouse.find(m[1]), std::string::npos) << m[0] << "\n" << mouse;
}

TEST_P(CatalogueTest, SaysWhichVariableDrivesEachHandAndWhatTheKnobHalvesDo) {
  const std::string drawn = Section(page, "What it draws");
  struct Hand {
    const char* name;
    const char* turn;
  } hands[] = {{"short hand 300", "one turn every 100000 ft"},
               {"medium hand 400", "one turn every 10000 ft"},
               {"long hand 500", "one turn every 1000 ft"}};
  for (const Hand& h : hands) {
    std::string row = Row(drawn, h.name);
    EXPECT_NE(row.find("| 74 altitude |"), std::string::npos) << h.name << "\n" << drawn;
    EXPECT_NE(row.find("12 o'clock at 0 ft"), std::string::npos) << row;
    EXPECT_NE(row.find(h.turn), std::string::npos) << row;
  }
  EXPECT_NE(Row(drawn, "card 600").find("76 barometric pressure setting"), std::string::npos) << drawn;
  const std::string mouse = Section(page, "Mouse");
  const std::string left = Row(mouse, "left half"), right = Row(mouse, "right half");
  // The halves sit side by side, split between columns 36 and 37, over the same rows 243–304; the
  // ranges use en dashes.
  EXPECT_NE(left.find("| 6–36, 243–304 |"), std::string::npos) << left;
  EXPECT_NE(left.find("lowers the pressure setting"), std::string::npos) << left;
  // One click changes the setting by 0.01 inHg either way from 29.92.
  EXPECT_NE(left.find("from 29.92 inHg to 29.91 inHg"), std::string::npos) << left;
  EXPECT_NE(right.find("| 37–67, 243–304 |"), std::string::npos) << right;
  EXPECT_NE(right.find("raises the pressure setting"), std::string::npos) << right;
  EXPECT_NE(right.find("from 29.92 inHg to 29.93 inHg"), std::string::npos) << right;
  EXPECT_TRUE(fs::exists(dir / "catalogue" / "Druvenna_Altimeter-mouse.png"));
}

// Runs each test above once for each value of the parameter, with test names from BuildName.
INSTANTIATE_TEST_SUITE_P(Builds, CatalogueTest, ::testing::Bool(), BuildName);

TEST(CatalogueErrors, ABadModuleOrNameClashWritesNothing) {
  fs::path dir = FreshDir();
  const std::string gau = ModulePath("Halvirk_Fuel", true);
  fs::create_directories(dir / "other");
  // The copy in another directory gives two modules the same name.
  fs::copy_file(gau, dir / "other" / "Halvirk_Fuel.gau");
  std::ofstream(dir / "notes.gau") << "these are not a module\n";
  struct Case {
    std::string args, says;
    int status;
  } cases[] = {
      {gau + " " + ShellQuoted(dir / "other" / "Halvirk_Fuel.gau"), "a second module named Halvirk_Fuel", 1},
      {gau + " " + ShellQuoted(dir / "notes.gau"), "notes.gau: not a gauge module", 1},
      {"/nonexistent/Fuel.gau", "/nonexistent/Fuel.gau: cannot be opened", 1},
  };
  for (const Case& c : cases) {
    ShellResult r = RunShell(kHost + " doc " + c.args + " -o " + ShellQuoted(dir / "out") + " 2>&1");
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
    // A failing run must leave no output directory behind, not even a partial catalogue.
    EXPECT_FALSE(fs::exists(dir / "out")) << c.args;
  }
  // A module named as the index gets a page of its own name beside it.
  fs::copy_file(gau, dir / "README.gau");
  ShellResult readme = RunShell(kHost + " doc " + gau + " " + ShellQuoted(dir / "README.gau") + " -o " +
                                ShellQuoted(dir / "out") + " 2>&1");
  EXPECT_EQ(readme.status, 0) << readme.output;
  std::ifstream index(dir / "out" / "README.md");
  const std::string text(std::istreambuf_iterator<char>(index), {});
  EXPECT_NE(text.find("(README-gauge.md)"), std::string::npos) << text;
  EXPECT_NE(text.find("(Halvirk_Fuel.md)"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(dir / "out" / "README-gauge.md"));
  ShellResult r = RunShell(kHost + " doc " + gau + " 2>&1");
  // A missing -o is a usage error (status 2), not a module failure (status 1).
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("doc needs -o DIR"), std::string::npos) << r.output;
}

// A catalogue written over an earlier one is whole: a module no longer in it leaves no page or picture behind, and
// nothing the earlier catalogue did not write is touched.
TEST(CatalogueErrors, ASecondCatalogueReplacesTheFirstWhole) {
  fs::path dir = FreshDir();
  const std::string fuel = ModulePath("Halvirk_Fuel", true), vsi = ModulePath("Halvirk_VSI", true);
  std::ofstream(dir / "notes.md") << "the panel maker's own\n";
  // This file starts with the module's name but was not written by the catalogue, so the rewrite
  // cannot remove files by name prefix alone.
  std::ofstream(dir / "Halvirk_Fuel-sketch.png") << "not the catalogue's\n";
  ShellResult first = RunShell(kHost + " doc " + fuel + " " + vsi + " -o " + ShellQuoted(dir) + " 2>&1");
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_TRUE(fs::exists(dir / "Halvirk_Fuel.md") && fs::exists(dir / "Halvirk_Fuel-parked.png"));
  ShellResult second = RunShell(kHost + " doc " + vsi + " -o " + ShellQuoted(dir) + " 2>&1");
  ASSERT_EQ(second.status, 0) << second.output;
  std::set<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
  // The text is searched anywhere in the name, which covers the old page; the old picture is
  // checked separately on the next line.
  for (const std::string& name : left) EXPECT_EQ(name.find("Halvirk_Fuel."), std::string::npos) << name;
  EXPECT_FALSE(left.contains("Halvirk_Fuel-parked.png"));
  for (const char* kept :
       {"notes.md", "Halvirk_Fuel-sketch.png", "README.md", "Halvirk_VSI.md", "Halvirk_VSI-parked.png"})
    EXPECT_TRUE(left.contains(kept)) << kept;
}

}  // namespace
}  // namespace gaugehost::testing
