// The tools' command lines as an operator meets them: usage errors, files
// that are not what they should be, a disk or an output that fills up.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/run.h"
#include "tools/tool_cli/tool_cli.h"

namespace {

using testsupport::bin;
using testsupport::run;

// Runs `command` in `dir` with writes limited to `blocks` of the shell's
// ulimit unit; the limit is hit as EFBIG (SIGXFSZ ignored), as a full disk
// is hit as ENOSPC.
testsupport::RunResult run_limited(const std::string& command, int blocks, const std::filesystem::path& dir) {
  // The trap and the limit both outlive exec, and exec makes the exit code the tool's own. A
  // redirection inside `command` is opened by the limited shell, so it falls under the limit too.
  // `command` sits between single quotes and must not contain one.
  return run("sh -c 'trap \"\" XFSZ; ulimit -f " + std::to_string(blocks) + "; exec " + command + "'", dir);
}

// None of the input files named here exist in the fresh directory. An exit code of 2 with the
// expected message therefore also shows that the command line is judged before a file is opened,
// since a missing file would be a different error.
TEST(ToolCli, UsageErrorsExitTwoNamingTheToolAndTheNearestOption) {
  struct Case {
    const char* tool;
    const char* args;
    // A piece of the output, not the whole of it. Where it ends in a newline, as for
    // --nothing-like-it, it also proves that no suggestion follows when no option is near.
    const char* message;
  } cases[] = {
      {"statcfg", "--hlep", "unknown option --hlep (did you mean --help?)"},
      {"statcfg", "write --screen-widht 640", "unknown option --screen-widht (did you mean --screen-width?)"},
      {"statcfg", "write --chip nosuchchip", "neither a number nor a known name"},
      {"statcfg", "", "A subcommand is required"},
      {"wpctool", "info --versoin X.WPC", "unknown option --versoin (did you mean --version?)"},
      {"wpctool", "info", "file is required"},
      {"wpctool", "export a.WPC b.png c.png", "not expected: c.png"},
      {"wpctool", "import a.png b.WPC --widht 100", "(did you mean --width?)"},
      {"siggen", "rtty --text RY --offset-hz -30 --baudd 45", "unknown option --baudd (did you mean --baud?)"},
      {"siggen", "--rate 3 tone", "--rate"},
      {"siggen", "tone --nothing-like-it", "unknown option --nothing-like-it\n"},
      {"sigscope", "freq", "file is required"},
      {"sigscope", "edges a.wav --treshold 0.2", "(did you mean --threshold?)"},
      {"sigscope", "freq a.wav --from", "--from"},
      {"sigscope", "freq a.wav --from 5 --to 2", "sigscope: --from 5 is not before --to 2"},
      {"sigscope", "track a.wav --window-ms 0", "--window-ms"},
      {"sigscope", "edges a.wav --threshold 0.1 --hold-ms -3", "--hold-ms"},
      {"sigscope", "edges a.wav --threshold 7", "--threshold"},
      {"prnpreview", "out.prn", "png is required"},
      {"prnpreview", "--pgn out.prn a.png", "unknown option --pgn"},
      {"picrecv", "--hlep", "unknown option --hlep (did you mean --help?)"},
      {"picrecv", "a.wav --pgn", "unknown option --pgn (did you mean --png?)"},
      {"picrecv", "", "no input: give it as --rx FILE (or FILE alone)"},
      {"picrecv", "a.wav b.wav", "not expected: b.wav"},
      {"picrecv", "a.wav --time 2026-02-29T10:00", "--time: '2026-02-29T10:00' is not a time"},
      {"picscore", "a.WPC", "received is required"},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    auto r = run(bin(c.tool) + " " + c.args + " 2>&1", dir.path());
    EXPECT_EQ(r.exit_code, 2) << c.tool << " " << c.args << ": " << r.output;
    // rfind with position 0 can match only at the very start, so a result of 0 means the output
    // begins with the tool's name; otherwise it is npos.
    EXPECT_EQ(r.output.rfind(std::string(c.tool) + ": ", 0), 0u) << c.tool << " " << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.tool << " " << c.args << ": " << r.output;
  }
  // Asking for the version or the help is a success, unlike the usage errors above, and has to
  // work without the subcommand or file that the tool otherwise requires.
  for (const char* tool : {"statcfg", "wpctool", "siggen", "sigscope", "prnpreview", "picrecv", "picscore"}) {
    auto r = run(bin(tool) + " --version", dir.path());
    EXPECT_EQ(r.exit_code, 0) << tool << ": " << r.output;
    EXPECT_EQ(r.output.rfind(std::string(tool) + " 1.", 0), 0u) << r.output;
    r = run(bin(tool) + " --help", dir.path());
    EXPECT_EQ(r.exit_code, 0) << tool << ": " << r.output;
    EXPECT_NE(r.output.find(std::string("Usage: ") + tool + " "), std::string::npos) << tool << ": " << r.output;
  }
}

TEST(ToolCli, WpctoolInfoRefusesOtherFilesAndNamesACutOffPicture) {
  testsupport::TempDir dir;
  // demo is given the bare name D, and the picture is then found as D.WPC.
  ASSERT_EQ(run(bin("wpctool") + " demo D --width 400 --height 150", dir.path()).exit_code, 0);
  // 67 whole lines of 200 bytes after the 36-byte header, and a part line.
  ASSERT_EQ(run("head -c " + std::to_string(36 + 67 * 200 + 50) + " D.WPC > cut.WPC", dir.path()).exit_code, 0);
  // A complete picture of 400 x 150 = 60000 one-byte pixels, with values of 7 under the maximum of
  // 15. It is refused for its format, not for being damaged.
  testsupport::write_file(dir.file("chart.pgm"), "P5\n400 150\n15\n" + std::string(60000, '\x07'));
  testsupport::write_file(dir.file("notes.txt"), "Station log, 24 December: DDK9 on 10100.8 kHz, good copy.\n");
  // The exit code differs by case: a picture with lines missing is still reported with 0, because
  // what it holds is usable, while a file of another kind gives 1.
  struct Case {
    const char* args;
    int exit_code;
    const char* message;
  } cases[] = {
      {"info cut.WPC", 0, "header claims 150 lines, the file holds 67"},
      {"info D.WPC", 0, "height       150 lines\n"},
      {"info chart.pgm", 1, "chart.pgm: not a WPC picture (the file is a PGM/PPM picture"},
      {"info notes.txt", 1, "notes.txt: not a WPC picture (the file is text"},
      {"export chart.pgm out.png", 1, "not a WPC picture"},
  };
  for (const Case& c : cases) {
    auto r = run(bin("wpctool") + " " + c.args, dir.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
  }
  // The refused export must not leave an empty or partial output file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.png")));
}

// A write that fails part way (the disk full) leaves no cut-off picture: not
// under a new name, not over an existing picture, and no temporary file.
TEST(ToolCli, WpctoolImportOnAFullDiskLeavesNoCutOffPicture) {
  testsupport::TempDir dir;
  // 400 x 300 pixels make a WPC file of 36 + 300 * 200 = 60036 bytes. That is well over 20 blocks,
  // whether the shell counts 512 bytes (10240) or 1024 bytes (20480) to a block.
  testsupport::write_file(dir.file("chart.pgm"), "P5\n400 300\n255\n" + std::string(120000, '\x80'));
  // The old picture is far smaller, 36 + 16 * 32 = 548 bytes, so comparing sizes is enough to tell
  // whether the import replaced it.
  ASSERT_EQ(run(bin("wpctool") + " demo old --width 64 --height 16", dir.path()).exit_code, 0);
  const auto old_size = std::filesystem::file_size(dir.file("old.WPC"));
  // The first target does not exist yet and the second does; a failed write must leave both as
  // they were.
  for (const char* target : {"new.WPC", "old.WPC"}) {
    auto r = run_limited(bin("wpctool") + " import chart.pgm " + target, 20, dir.path());
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find(std::string("wpctool: ") + target + ": File too large"), std::string::npos) << r.output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.WPC")));
  EXPECT_EQ(std::filesystem::file_size(dir.file("old.WPC")), old_size);
  // Looks for leftovers named after the target with something added, such as old.WPC.x. The
  // finished old.WPC does not match, as no dot follows its extension.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".WPC."), std::string::npos) << entry.path();
  // Without the limit the same import replaces the old picture.
  ASSERT_EQ(run(bin("wpctool") + " import chart.pgm old.WPC", dir.path()).exit_code, 0);
  // Two pixels share a byte, so a line of 400 pixels takes 200 bytes.
  EXPECT_EQ(std::filesystem::file_size(dir.file("old.WPC")), 36u + 300 * 200);
}

// The report on standard output is what the caller asked for: losing it is
// a failure, not a success.
TEST(ToolCli, AFailedWriteToStandardOutputFailsTheRun) {
  testsupport::TempDir dir;
  // Both input files are made without the limit, so that in the loop the report itself is what
  // fails.
  ASSERT_EQ(run(bin("statcfg") + " -f M.DAT write", dir.path()).exit_code, 0);
  ASSERT_EQ(run(bin("wpctool") + " demo D --width 64 --height 16", dir.path()).exit_code, 0);
  // The help text is included because it is printed while the command line is parsed, apart from
  // the subcommands' own reports.
  for (const std::string& command : {bin("statcfg") + " show M.DAT", bin("wpctool") + " info D.WPC",
                                     bin("statcfg") + " --help"}) {
    // With a limit of 0 blocks out.txt can still be created, but its first byte cannot be written.
    // Such an error may surface only when buffered output is flushed, so the tool has to check the
    // flush as well as the printing.
    auto r = run_limited(command + " > out.txt", 0, dir.path());
    EXPECT_EQ(r.exit_code, 1) << command << ": " << r.output;
    EXPECT_NE(r.output.find(": standard output: "), std::string::npos) << command << ": " << r.output;
  }
}

// The first seven texts are one instant: 13:00+01:00 and 07:30-0430 both come to 12:00 UTC, and a
// time without a zone is taken as UTC. A date alone means midnight, 43200 seconds earlier. Of the
// century years 2000 is a leap year and 2100 is not.
TEST(ToolCli, TimesAreIso8601InUtcOrWithTheirZoneOrSecondsSince1970) {
  struct Case {
    const char* text;
    // Empty means the text must be refused. An unset result stays distinct from 0, which is a
    // valid time, the start of 1970.
    std::optional<int64_t> seconds;
  } cases[] = {
      {"1798113600", 1798113600},
      {"2026-12-24T12:00:00", 1798113600},
      {"2026-12-24 12:00", 1798113600},
      {"2026-12-24T12:00:00Z", 1798113600},
      {"2026-12-24T13:00:00+01:00", 1798113600},
      {"2026-12-24T07:30-0430", 1798113600},
      {"2026-12-24T14:00+02", 1798113600},
      {"2026-12-24", 1798070400},
      {"2028-02-29T00:00:00", 1835395200},
      {"1970-01-01T00:00:00", 0},
      {"2000-02-29T00:00", 951782400},
      {"2027-02-29T00:00", std::nullopt},
      {"2100-02-29T00:00", std::nullopt},
      {"2026-04-31T00:00", std::nullopt},
      {"2026-12-24T24:00", std::nullopt},
      {"2026-12-24T12", std::nullopt},
      {"2026-12-24T 1:-5", std::nullopt},
      {"2026-12-24T12:00+1", std::nullopt},
      {"2026-12-24T12:00:00 UTC", std::nullopt},
      {"24.12.2026 12:00", std::nullopt},
      {"-5", std::nullopt},
      {"", std::nullopt},
  };
  // Comparing the optionals checks both sides at once: a refused text must give no value, and an
  // accepted one must give exactly these seconds.
  for (const Case& c : cases) EXPECT_EQ(tools::parse_time_utc(c.text), c.seconds) << c.text;
}

}  // namespace
