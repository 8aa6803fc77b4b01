/*
 * Checks the functions that turn option text into settings: start times, COM port lists, printer
 * targets, defaults and the split of a command line. The parsers answer with a bool and fill an
 * output argument, while the splitter returns two word lists and throws UnknownOption for an
 * option it cannot place. No state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include "platform/options.h"
#include "platform/printer_file.h"

TEST(PlatformOptions, StartTimesAreCheckedAndCountedAsLocalWallClock) {
  struct Row {
    const char* text;
    bool ok;
    int64_t seconds;
  };
  const Row rows[] = {
      {"1970-01-01 00:00:00", false, 0},  // before DOS dates
      {"1980-01-01 00:00:00", true, 315532800},
      {"2024-02-29 12:00:00", true, 1709208000},
      {"2023-02-29 12:00:00", false, 0},
      {"2024-04-31 00:00:00", false, 0},
      {"2024-01-01 24:00:00", false, 0},
      {"2024-01-01 12:00", false, 0},
      {"2024-01-01 12:00:00x", false, 0},
  };
  for (const Row& r : rows) {
    // Starts at -1, so a parse that returns true but leaves the output unset fails the comparison
    // below.
    int64_t s = -1;
    EXPECT_EQ(pc::parse_start_time(r.text, s), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(s, r.seconds) << r.text;
    }
  }
}

TEST(PlatformOptions, ComPortListsAndPrinterTargets) {
  std::vector<int> ports;
  EXPECT_TRUE(pc::parse_com_ports("1,2", ports));
  EXPECT_EQ(ports, (std::vector<int>{1, 2}));
  // The vector still holds 1 and 2 here, so "none" has to clear it, not just add nothing.
  EXPECT_TRUE(pc::parse_com_ports("none", ports));
  EXPECT_TRUE(ports.empty());
  EXPECT_TRUE(pc::parse_com_ports("4", ports));
  EXPECT_EQ(ports, (std::vector<int>{4}));
  // Ports run from 1 to 4 with a comma between them, so "12" is refused as a number out of range,
  // not read as 1 and 2.
  for (const char* bad : {"0", "5", "1,", ",2", "1;2", "12"}) EXPECT_FALSE(pc::parse_com_ports(bad, ports)) << bad;

  std::string path;
  EXPECT_TRUE(pc::FilePrinter::file_target("PRN.OUT", path));
  EXPECT_EQ(path, "PRN.OUT");
  EXPECT_TRUE(pc::FilePrinter::file_target("file:out/lpt1.txt", path));
  EXPECT_EQ(path, "out/lpt1.txt");
  EXPECT_TRUE(pc::FilePrinter::file_target("./a:b", path)) << "a colon after a slash is part of the path";
  // A word before the first colon picks the kind of target: "pipe:" is no file, and "file:" with
  // nothing after it names no path.
  EXPECT_FALSE(pc::FilePrinter::file_target("pipe:lpr -l", path));
  EXPECT_FALSE(pc::FilePrinter::file_target("file:", path));
}

TEST(PlatformOptions, DefaultsFollowWhetherThereIsATerminal) {
  pc::PlatformOptions o;
  pc::resolve_platform_options(o, true);
  EXPECT_EQ(o.screen_kind, pc::ScreenKind::tty);
  EXPECT_EQ(o.clock_mode, pc::ClockMode::realtime);
  pc::PlatformOptions h;
  pc::resolve_platform_options(h, false);
  EXPECT_EQ(h.screen_kind, pc::ScreenKind::headless);
  EXPECT_EQ(h.clock_mode, pc::ClockMode::fast);
  pc::PlatformOptions mixed;
  mixed.screen = "headless";
  mixed.clock = "realtime";
  pc::resolve_platform_options(mixed, true);
  EXPECT_EQ(mixed.clock_mode, pc::ClockMode::realtime);
  // Only screen and clock were set on this object, so the two ports are the default list.
  EXPECT_EQ(mixed.machine_config().com_ports, (std::vector<int>{1, 2}));
}

TEST(PlatformOptions, TheSplitterTakesKnownOptionsAnywhereAndStopsAtTheSeparator) {
  // The bool says whether the option takes a value. That is why "--rx" carries the "-" after it to
  // the platform side, while "--track" leaves the next word to the program.
  const std::vector<pc::OptionName> known = {{"--rx", true}, {"--tx", true}, {"--track", false}, {"--keys", true}};
  struct Row {
    std::vector<std::string> args, platform, program;
  };
  const Row rows[] = {
      {{"PIC", "--rx", "-", "2"}, {"--rx", "-"}, {"PIC", "2"}},
      {{"--keys=k", "PIC", "--track"}, {"--keys=k", "--track"}, {"PIC"}},
      {{"-", "--", "--rx", "-x"}, {}, {"-", "--rx", "-x"}},
      {{"PIC", "--keys"}, {"--keys"}, {"PIC"}},  // the parser reports the missing value
  };
  for (const Row& row : rows) {
    pc::SplitCommandLine s = pc::split_command_line(row.args, known);
    EXPECT_EQ(s.platform, row.platform) << row.args.front();
    EXPECT_EQ(s.program, row.program) << row.args.front();
  }
  struct Bad {
    std::string word, nearest;
  };
  // A flag given a value, as in "--track=1", is refused with its own name as the nearest. An empty
  // nearest means no known option is close enough to suggest.
  const Bad bad[] = {{"--rxx", "--rx"}, {"--trakc", "--track"}, {"--track=1", "--track"}, {"--ke", "--keys"},
                     {"-x", ""},        {"--zzzz", ""}};
  for (const Bad& b : bad) {
    try {
      pc::split_command_line({"PIC", b.word}, known);
      ADD_FAILURE() << b.word << " was taken";
    } catch (const pc::UnknownOption& e) {
      EXPECT_EQ(e.option, b.word);
      EXPECT_EQ(e.nearest, b.nearest) << b.word;
    }
  }
}
