// The guide to writing a gauge quotes code that the build compiles: each block marked "quoted from FILE" must be
// found in that file, line after line in order ("..." standing for lines left out), so that the guide cannot drift
// from the sources its examples come from. The template's files are quoted as new-gauge fills them in for the
// guide's Acme_Suction.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support.h"

namespace gaugehost::testing {
namespace {

std::string Trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(Trimmed(line));
  return lines;
}

// The template's placeholders as new-gauge fills them for Acme_Suction.
std::string AsFilledIn(std::string text) {
  for (const auto& [from, to] : {std::pair<const char*, const char*>{"@PREFIX@", "AcmeSuction"}})
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::string(from).size(), to);
  return text;
}

TEST(Guide, QuotesTheSourcesAsTheyAre) {
  const std::string root = GAUGE_SOURCE_DIR;
  const std::vector<std::string> guide = Lines(ReadFile(root + "/docs/writing-a-gauge.md"));
  const std::regex marker("<!-- quoted from ([^ ]+) .*-->");
  int quoted = 0;
  for (size_t i = 0; i < guide.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(guide[i], m, marker)) continue;
    const std::string file = m[1];
    const std::vector<std::string> source = Lines(AsFilledIn(ReadFile(root + "/" + file)));
    ASSERT_FALSE(source.empty()) << file;
    ASSERT_EQ(guide.at(i + 1), "```c++") << "line " << i + 2;
    size_t at = 0;
    for (size_t j = i + 2; j < guide.size() && guide[j] != "```"; ++j) {
      if (guide[j] == "..." || guide[j].empty()) continue;
      while (at < source.size() && source[at] != guide[j]) ++at;
      ASSERT_LT(at, source.size()) << "the guide's line " << j + 1 << " is not in " << file
                                   << " (or not in its order): " << guide[j];
      ++at;
    }
    ++quoted;
  }
  EXPECT_GE(quoted, 7);
}

}  // namespace
}  // namespace gaugehost::testing
