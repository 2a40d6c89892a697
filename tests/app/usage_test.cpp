/*
 * Checks that the option and command tables agree with what the program parses, prints and
 * documents. tableNames() gathers names and aliases from optionHelp, and the tests look for them
 * in the usage text, the manual page, the bash completion and the README. The manual page's
 * headings are also read back and held against the tables. The documents are read from the source
 * tree under ZV_SOURCE_DIR, so the tests need that tree at run time.
 */
#include "app/startup.h"
#include "app/usage.h"
#include "input/command.h"

#include "state/show_state.h"
#include "support/sdl_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged
// while it is used. The closing null is as in main's argv and is not counted in argc.
std::vector<char *> argvOf(std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// A file that cannot be opened gives an empty string and no error, so a caller has to check for
// that itself.
std::string readSource(const std::string &relative) {
  std::ifstream in(std::string(ZV_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Option names as a reader sees them: roff writes a hyphen as "\-".
std::string unroff(std::string text) { return std::regex_replace(text, std::regex(R"(\\-)"), "-"); }

// The option must stand alone, with no hyphen or word character on either side: "-fit" is found in
// "[-fit]" but not in "--fit" or "-fitted".
bool mentions(const std::string &text, const std::string &option) {
  return std::regex_search(text, std::regex("(^|[^-\\w])" + option + "([^-\\w]|$)"));
}

std::vector<std::string> tableNames() {
  std::vector<std::string> names;
  for (const OptionHelp *o = optionHelp; o->name; ++o) {
    names.push_back(o->name);
    if (o->alias)
      names.push_back(o->alias);
  }
  return names;
}

// The first information option wins, unless it is the value of the option before it. In "-width -h
// -h" the first -h is the width and the second asks for help, while -fade takes no value, so a
// --version after it counts.
TEST(InfoOptionTest, FoundBeforeTheShowReadsTheArgumentsAndNotInValues) {
  struct Case {
    std::vector<std::string> args;
    InfoOption expected;
  } cases[] = {
      {{}, InfoOption::none},
      {{"--help"}, InfoOption::help},
      {{"-h"}, InfoOption::help},
      {{"--version"}, InfoOption::version},
      {{"pics", "-delay", "5", "--help"}, InfoOption::help},
      {{"--version", "--help"}, InfoOption::version},
      {{"./--help"}, InfoOption::none},
      {{"-delay", "--help"}, InfoOption::none},
      {{"-width", "-h", "-bpp", "--version"}, InfoOption::none},
      {{"-width", "-h", "-h"}, InfoOption::help},
      {{"-fade", "--version"}, InfoOption::version},
      {{"--HELP", "-help", "--version=1", "-H"}, InfoOption::none},
  };
  for (Case &c : cases) {
    std::string shown;
    for (const std::string &a : c.args)
      shown += a + " ";
    std::vector<std::string> args = c.args;
    // The name goes in before argvOf takes its pointers, because an insertion can move the
    // strings.
    args.insert(args.begin(), "zelvaronix");
    std::vector<char *> argv = argvOf(args);
    EXPECT_EQ(static_cast<int>(c.expected),
              static_cast<int>(findInfoOption(static_cast<int>(args.size()), argv.data())))
        << shown;
  }
}

// The table is what --help, the manual page and the shell completion are checked against, so it
// must hold exactly the options the show reads, each with or without its value as the show
// takes it.
TEST(OptionTableTest, HoldsExactlyTheOptionsTheShowReads) {
  // Name and value-taking are compared as a pair, so an option that both sides know but treat
  // differently fails in both loops below.
  std::set<std::pair<std::string, bool>> read, listed;
  for (const CommandLineOption &o : commandLineOptions())
    read.insert({o.name, o.takesValue});
  for (const OptionHelp *o = optionHelp; o->name; ++o) {
    std::vector<std::string> args = {"zelvaronix", o->name};
    std::vector<char *> argv = argvOf(args);
    // Options that findInfoOption answers by itself, such as --help, are not read by the show and
    // are left out of the comparison.
    if (findInfoOption(2, argv.data()) == InfoOption::none)
      listed.insert({o->name, o->value != nullptr});
  }
  for (const auto &o : read)
    EXPECT_TRUE(listed.count(o)) << o.first << (o.second ? " VALUE" : "")
                                 << " is read by the show but missing from optionHelp";
  for (const auto &o : listed)
    EXPECT_TRUE(read.count(o)) << o.first << (o.second ? " VALUE" : "")
                               << " is in optionHelp but the show does not read it so";
}

TEST(OptionTableTest, UsageGivesEveryOptionOneLine) {
  testing_support::CapturedStream out(1);
  printUsage(stdout);
  std::string text = out.text();
  for (const std::string &name : tableNames()) {
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    // Only lines indented by two blanks count, which keeps out the example lines beginning with
    // "$". A name and its alias may share one line, as each is counted separately.
    while (std::getline(lines, line))
      if (line.rfind("  ", 0) == 0 && mentions(line, name))
        ++count;
    EXPECT_EQ(1, count) << name << " in:\n" << text;
  }
  EXPECT_NE(std::string::npos, text.find("man zelvaronix")) << text;
}

TEST(OptionTableTest, UsageShowsTheFitAndRateOptionsAtWork) {
  testing_support::CapturedStream out(1);
  printUsage(stdout);
  std::string text = out.text();
  EXPECT_NE(std::string::npos, text.find("\n$ zelvaronix -fit ")) << text;
  EXPECT_NE(std::string::npos, text.find("\n$ zelvaronix -fps 29.97 ")) << text;
}

TEST(OptionTableTest, ManualPageCompletionAndReadmeNameEveryOption) {
  std::string page = unroff(readSource("docs/man/zelvaronix.1"));
  std::string completion = readSource("packaging/zelvaronix.bash-completion");
  std::string readme = readSource("README.md");
  ASSERT_FALSE(page.empty());
  ASSERT_FALSE(completion.empty());
  for (const std::string &name : tableNames()) {
    EXPECT_TRUE(mentions(page, name)) << name << " is missing from zelvaronix.1";
    EXPECT_TRUE(mentions(completion, name)) << name << " is missing from the bash completion";
    EXPECT_TRUE(mentions(readme, name)) << name << " is missing from README.md";
  }
}

// The other way round: an option the manual page describes (a heading in OPTIONS) that the
// program no longer has.
TEST(OptionTableTest, ManualPageDescribesNoOptionTheProgramLacks) {
  std::string page = unroff(readSource("docs/man/zelvaronix.1"));
  size_t begin = page.find(".SH OPTIONS");
  // Without a later section end is npos, and substr then cuts the length at the end of the text.
  // If begin is npos, the assertion below stops the test before substr would throw.
  size_t end = page.find(".SH", begin + 1);
  ASSERT_NE(std::string::npos, begin);
  std::vector<std::string> names = tableNames();
  std::set<std::string> known(names.begin(), names.end());
  std::istringstream lines(page.substr(begin, end - begin));
  std::string line, previous;
  int headings = 0;
  while (std::getline(lines, line)) {
    // In roff the line after .TP is the heading of the entry, so the line before is kept in
    // previous.
    if (previous == ".TP") {
      ++headings;
      std::smatch m;
      std::string rest = line;
      // A heading may name several options: after each match the search goes on in what follows
      // it.
      while (std::regex_search(rest, m, std::regex(R"((^|[\s"])(--?[a-z]+(?:-[a-z]+)*))"))) {
        EXPECT_TRUE(known.count(m[2])) << m[2] << " in the manual page's heading: " << line;
        rest = m.suffix();
      }
    }
    previous = line;
  }
  // Without this floor the test would pass when no heading is recognised and nothing is checked.
  EXPECT_GE(headings, 12);
}

// The headings of the manual page's COMMANDS section (and of its list of properties) are the
// command table's names, each once and in its order.
TEST(CommandTableTest, ManualPageListsEveryCommandAndPropertyAsTheTableHasThem) {
  std::string page = unroff(readSource("docs/man/zelvaronix.1"));
  size_t begin = page.find(".SH COMMANDS");
  size_t end = page.find(".SH", begin + 1);
  ASSERT_NE(std::string::npos, begin);
  std::vector<std::string> headings;
  std::istringstream lines(page.substr(begin, end - begin));
  std::string line, previous;
  while (std::getline(lines, line)) {
    std::smatch m;
    // Takes the first word after .B or .BI, with or without an opening quote, and drops the
    // arguments: '.BI "name " arg' gives "name".
    if (previous == ".TP" && std::regex_match(line, m, std::regex(R"(\.BI? "?([a-z-]+).*)")))
      headings.push_back(m[1]);
    previous = line;
  }
  // Both tables are joined into one list, so the page must give all the commands before the first
  // property.
  std::vector<std::string> expected;
  for (const CommandInfo *c = commandTable; c->name; ++c)
    expected.push_back(c->name);
  for (const PropertyInfo *p = propertyTable; p->name; ++p)
    expected.push_back(p->name);
  EXPECT_EQ(expected, headings);
}

} // namespace
