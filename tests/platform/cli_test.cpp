/*
 * Runs the built programs as a user would and checks what they print. The help and key tests go
 * through one table, kPrograms, and compare each program's output with its entry there or with its
 * README. The remaining tests play a key script in a temporary directory and search the screen
 * dump it leaves, which has to be read before the directory object goes out of scope.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using testsupport::bin;
using testsupport::run;

struct Program {
  const char* name;
  const char* arguments;  // as the usage line gives them
  const char* opening;    // the paragraph's first words
};

// A program added here is covered by both table-driven tests, and then needs a README.md with its
// key rows in its own source directory.
const Program kPrograms[] = {
    {"teleterm", "[NAME]", "teleterm is the station's RTTY terminal"},
    {"picsend", "PICTURE [PARAMETERS | 0] [menu]", "picsend is the station's weather-fax sender"},
    {"picview", "PICTURE [COLOURS]", "picview is the station's weather-fax viewer"},
    {"picdump", "PICTURE [menu]", "picdump is the station's fax printer program"},
    {"dualterm", "[P [V]]", "dualterm is the station's stand-alone RTTY"},
    {"keldar", "", "keldar is the station menu"},
};

// The rows of `PROGRAM --keys`: "key|action", headings as they stand.
std::vector<std::string> key_rows(const std::string& table) {
  // Picks the rows out of the printed table by their layout alone: "  Shift F10   Quit" becomes
  // "Shift F10|Quit".
  std::vector<std::string> rows;
  std::istringstream in(table);
  std::string line;
  // A row is indented by two, and two or more blanks part key and action.
  while (std::getline(in, line)) {
    // A blank in the third column means a deeper indent, such as a continued line, and is no row
    // of its own.
    if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
    // The search is for two blanks, so a single blank inside a key's name does not split it. In
    // the example above the gap is at 11 and the action starts at 14.
    size_t gap = line.find("  ", 3);
    if (gap == std::string::npos) continue;
    size_t action = line.find_first_not_of(' ', gap);
    if (action == std::string::npos) continue;
    rows.push_back(line.substr(2, gap - 2) + "|" + line.substr(action));
  }
  return rows;
}

TEST(ProgramHelp, OpensWithTheProgramsArgumentsAndWhatItDoesThenTheOptions) {
  for (const Program& p : kPrograms) {
    auto r = run(bin(p.name) + " --help");
    EXPECT_EQ(r.exit_code, 0) << p.name;
    // A program without arguments has no "[--]" in its usage line either, so the separator is
    // added only along with them.
    const std::string arguments = *p.arguments ? std::string(" [--] ") + p.arguments : "";
    const std::string usage = std::string("usage: ") + p.name + " [OPTIONS]" + arguments + "\n\n" + p.opening;
    // The match has to be at position 0, so nothing may be printed ahead of the usage line.
    EXPECT_EQ(r.output.rfind(usage, 0), 0u) << p.name << ":\n" << r.output.substr(0, 300);
    EXPECT_NE(r.output.find(std::string(p.name) + " --keys"), std::string::npos) << p.name << ": where the keys are";
    EXPECT_NE(r.output.find("\nOptions:\n"), std::string::npos) << p.name;
  }
}

TEST(ProgramHelp, KeysListsTheKeyTableAndTheReadmeHasTheSameRows) {
  for (const Program& p : kPrograms) {
    auto r = run(bin(p.name) + " --keys");
    EXPECT_EQ(r.exit_code, 0) << p.name;
    std::vector<std::string> rows = key_rows(r.output);
    // Without this check a table whose layout key_rows no longer recognises would give no rows,
    // and the loop below would pass without comparing anything.
    EXPECT_GE(rows.size(), 1u) << p.name << ":\n" << r.output;
    const std::string readme = testsupport::read_file(testsupport::source_dir() + "/" + p.name + "/README.md");
    for (const std::string& row : rows) {
      const size_t bar = row.find('|');
      // Rebuilds the row as a Markdown table line. The README has to match it to the blank, so a
      // key or action reworded in one place has to be changed in the other.
      const std::string line = "| " + row.substr(0, bar) + " | " + row.substr(bar + 1) + " |";
      EXPECT_NE(readme.find(line), std::string::npos) << p.name << "/README.md lacks the row " << line;
    }
  }
}

TEST(ProgramHelp, KeysWithAFileIsStillTheKeyScript) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("keys.txt"), "0.1 dump screen.txt\n+0.1 C-C\n");
  // The same option lists the keys when it stands alone, as in the test above, and plays a script
  // when a file name follows. The script's last key ends the program.
  auto r = run(bin("dualterm") + " --keys keys.txt 0 1", dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(testsupport::read_file(dir.file("screen.txt")).find("MORSE-VERSION"), std::string::npos);
}

TEST(ScreenDumpAtExit, ShowsTheScreenTheProgramBlankedAsItEnded) {
  testsupport::TempDir dir;
  ASSERT_EQ(run(bin("statcfg") + " write", dir.path()).exit_code, 0);
  // S-F10 ends the program half a second after F9, so the dump is written at exit, when the screen
  // has already been blanked. It still has to show the text from before.
  testsupport::write_file(dir.file("keys.txt"), "0.5 F9\n+0.5 S-F10\n");
  auto r = run(bin("teleterm") + " --keys keys.txt --screen-dump end.txt", dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(testsupport::read_file(dir.file("end.txt")).find("SHORTY 9"), std::string::npos)
      << testsupport::read_file(dir.file("end.txt"));
}

}  // namespace
