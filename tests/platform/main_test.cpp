/*
 * Runs the echo program as a child process and judges the shared main from outside, by its exit
 * code, its output and the files it leaves. Each test uses a fresh temporary directory as the
 * working directory, writes key scripts there and passes them with --keys. The echo program reads
 * keys until Esc, so a script without a timely Esc ends in another way: by the time limit, for
 * lack of keys or by a signal. Exit code 2 means a refused command line and 3 a run that was cut
 * short; otherwise the code comes from the program or from the menu program that replaced it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/support/run.h"

using testsupport::read_file;
using testsupport::run;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// Looks beside the test binary through /proc/self/exe, so the result does not depend on the
// working directory.
std::string echo_program() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "services_echo").string();
}

// The limit ends a run that never gets its Esc. It stands before args, so a test can give its own
// --max-seconds after it.
RunResult run_echo(const TempDir& dir, const std::string& args) {
  return run(echo_program() + " --max-seconds 600 " + args, dir.path());
}

}  // namespace

TEST(PlatformMain, RunsTheProgramWithItsArgumentsKeysClockAndScreenDump) {
  TempDir dir;
  write_file(dir.file("k.keys"), "1 \"hi\" F1\n+0.5 S-F2 C-T\n2 Esc\n");
  RunResult r = run_echo(dir, "--keys k.keys --screen-dump s.txt --screen-dump-attrs --start-time '2024-02-29 12:00:00' -- one -two");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // The codes are h 104, i 105, F1 315, S-F2 340 + 1, C-T 512 + 20 and Esc 512 + 27.
  EXPECT_EQ(r.output, "args [one] [-two]\ndate 2024-02-29 12:00:00\nkey 104\nkey 105\nkey 315\nkey 341\nkey 532\nkey 539\n");
  std::string dump = read_file(dir.file("s.txt"));
  size_t row5 = 0;
  // Steps over 20 line ends, so the offset lands on screen row 20, where the echo program puts
  // READY.
  for (int i = 0; i < 20; ++i) row5 = dump.find('\n', row5) + 1;
  // 15 bytes: six for "READY " and three for each of the three box characters in UTF-8.
  EXPECT_EQ(dump.substr(row5, 15), "READY \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
  std::vector<std::string> lines;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 51u) << "25 text rows, a blank line, 25 attribute rows";
  EXPECT_EQ(lines[25], "");
  // Nine cells were written with attribute 1E; the tenth still has the default 07. Row 20 of the
  // attributes follows 25 text rows and the blank line.
  EXPECT_EQ(lines[26 + 20].substr(0, 20), "1E1E1E1E1E1E1E1E1E07");
  // 80 cells at two hex digits each.
  EXPECT_EQ(lines[26].size(), 160u);
}

TEST(PlatformMain, OptionsAreTakenBeforeAndAfterTheArgumentsUntilTheSeparator) {
  TempDir dir;
  write_file(dir.file("k.keys"), "0 Esc\n");
  write_file(dir.file("late.keys"), "0 \"z\" Esc\n");
  // The first --keys uses the equals form and is overridden by the second. After the lone -- even
  // --keys is an argument for the program.
  RunResult r = run_echo(dir, "--clock fast PIC --keys=k.keys 2 --keys late.keys -- --keys x -");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "args [PIC] [2] [--keys] [x] [-]");
  // 122 is z, which just late.keys types.
  EXPECT_NE(r.output.find("key 122"), std::string::npos) << "the last --keys wins: " << r.output;
}

TEST(PlatformMain, UnknownOptionsEndWithAUsageLineAndTheNearestOption) {
  TempDir dir;
  struct Row {
    std::string args, first_line;
  };
  // A suggestion appears for a near miss; -two and --zzzzzzzz are too far from the options to get
  // one.
  const Row rows[] = {
      {"--rxx foo", "services_echo: unknown option --rxx (did you mean --rx?)"},
      {"PIC --verison", "services_echo: unknown option --verison (did you mean --version?)"},
      {"PIC --screen-dump-attrs=1", "services_echo: unknown option --screen-dump-attrs=1 (did you mean --screen-dump-attrs?)"},
      {"-two", "services_echo: unknown option -two"},
      {"--zzzzzzzz", "services_echo: unknown option --zzzzzzzz"},
  };
  for (const Row& row : rows) {
    RunResult r = run_echo(dir, row.args);
    EXPECT_EQ(r.exit_code, 2) << row.args;
    // Compares the whole output, so nothing but the two lines may appear.
    EXPECT_EQ(r.output, row.first_line + "\nusage: services_echo [OPTIONS]; services_echo --help lists the options\n")
        << row.args;
  }
  // Without a file --keys lists the program's keys (this one has none).
  RunResult r = run_echo(dir, "--keys");
  EXPECT_EQ(r.exit_code, 0) << r.output;
}

TEST(PlatformMain, VersionNamesTheProgramAndTheProjectVersion) {
  TempDir dir;
  RunResult r = run_echo(dir, "PIC --version");
  EXPECT_EQ(r.exit_code, 0);
  // A prefix test; the next check asks for some digit rather than a fixed version.
  EXPECT_EQ(r.output.rfind("services_echo ", 0), 0u) << r.output;
  EXPECT_NE(r.output.find_first_of("0123456789"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("args"), std::string::npos) << "the program did not start";
}

TEST(PlatformMain, HelpListsTheSharedOptionsWithDefaults) {
  TempDir dir;
  RunResult r = run_echo(dir, "--help");
  EXPECT_EQ(r.exit_code, 0);
  for (const char* option : {"--clock", "--screen", "--keys", "--screen-dump", "--com-ports", "--printer", "--start-time",
                             "--max-seconds", "--video-mode", "PRN.OUT"})
    EXPECT_NE(r.output.find(option), std::string::npos) << option;
}

TEST(PlatformMain, RefusesBadOptionsAndKeyScriptsBeforeStarting) {
  TempDir dir;
  write_file(dir.file("bad.keys"), "1 Enter\n2 Hyper-X\n");
  struct Row {
    std::string args, message;
  };
  // Some rows hold the message in full, others just the option name that has to appear in it.
  const Row rows[] = {
      {"--keys bad.keys", "services_echo: key script bad.keys:2: unknown key name 'Hyper-X'"},
      {"--keys none.keys", "services_echo: key script none.keys: No such file or directory"},
      {"--com-ports 1,5", "--com-ports"},
      {"--start-time 2024-13-01", "--start-time"},
      {"--clock slow", "--clock"},
      {"--printer ''", "--printer"},
      // A bound that prints DBL_MAX in full tells the user nothing.
      {"--max-seconds -1", "--max-seconds: Value -1 is not a number of seconds, 0 or more\n"},
      {"--grace soon", "--grace: Value soon is not a number of seconds, 0 or more\n"},
  };
  for (const Row& row : rows) {
    RunResult r = run_echo(dir, row.args);
    EXPECT_EQ(r.exit_code, 2) << row.args;
    EXPECT_NE(r.output.find(row.message), std::string::npos) << row.args << ": " << r.output;
    // The echo program prints "args" before anything else, so its absence proves that program_main
    // never ran.
    EXPECT_EQ(r.output.find("args"), std::string::npos) << "the program did not start";
  }
}

TEST(PlatformMain, ExitCodesOfDosExitAndTheTimeLimit) {
  TempDir dir;
  write_file(dir.file("k.keys"), "0 Esc\n");
  EXPECT_EQ(run_echo(dir, "--keys k.keys exit5").exit_code, 5);
  // Esc comes at 10 s, after the limit of 2 s.
  write_file(dir.file("late.keys"), "10 Esc\n");
  RunResult r = run_echo(dir, "--keys late.keys --max-seconds 2");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.output.find("time limit"), std::string::npos) << r.output;
  // One key and no Esc: the program then waits for input that cannot come.
  write_file(dir.file("short.keys"), "1 a\n");
  r = run_echo(dir, "--keys short.keys");
  EXPECT_EQ(r.exit_code, 3) << "headless, no more keys: the run ends";
  EXPECT_NE(r.output.find("no more keys"), std::string::npos) << r.output;
}

TEST(PlatformMain, PrinterBytesGoToTheTargetFile) {
  TempDir dir;
  write_file(dir.file("k.keys"), "0 Esc\n");
  ASSERT_EQ(run_echo(dir, "--keys k.keys print").exit_code, 0);
  ASSERT_EQ(run_echo(dir, "--keys k.keys print").exit_code, 0);
  // The second run puts a form feed, 0x0C, before its text.
  EXPECT_EQ(read_file(dir.file("PRN.OUT")), "PRN\r\n\x0cPRN\r\n") << "appended on a new page, nothing lost";
  ASSERT_EQ(run_echo(dir, "--keys k.keys --printer file:LPT.TXT print").exit_code, 0);
  // A new file starts without a form feed.
  EXPECT_EQ(read_file(dir.file("LPT.TXT")), "PRN\r\n");
  ASSERT_EQ(run_echo(dir, "--keys k.keys").exit_code, 0);
  // 5 + 1 + 5 = 11 bytes, as after the second run; the run that printed to LPT.TXT left this file
  // alone too.
  EXPECT_EQ(read_file(dir.file("PRN.OUT")).size(), 11u) << "a run that prints nothing adds nothing";
}

TEST(PlatformMain, ExecStartsTheMenuProgramComThenExeOrEndsWithZero) {
  TempDir dir;
  write_file(dir.file("k.keys"), "0 Esc\n");
  RunResult r = run_echo(dir, "--keys k.keys exec");
  EXPECT_EQ(r.exit_code, 0) << "no menu program: exit code 0";

  // A shell script plays the menu program. It records its argument count and ends with 4, a code
  // the echo program would not give here.
  write_file(dir.file("KELDAR.exe"), "#!/bin/sh\necho \"menu exe $#\" > menu.txt\nexit 4\n");
  ::chmod(dir.file("KELDAR.exe").c_str(), 0755);
  r = run_echo(dir, "--keys k.keys exec");
  EXPECT_EQ(r.exit_code, 4) << "the menu program replaced the process";
  EXPECT_EQ(read_file(dir.file("menu.txt")), "menu exe 0\n");

  // Now both files exist, and the text "menu com" shows that .com is tried before .exe.
  write_file(dir.file("KELDAR.com"), "#!/bin/sh\necho \"menu com $#\" > menu.txt\n");
  ::chmod(dir.file("KELDAR.com").c_str(), 0755);
  r = run_echo(dir, "--keys k.keys exec");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(dir.file("menu.txt")), "menu com 0\n");
}

TEST(PlatformMain, HeadlessRunStoppedBySignalStillRunsTheExitHooks) {
  TempDir dir;
  // On the realtime clock this Esc is 100 s away, so the signal comes first.
  write_file(dir.file("late.keys"), "100 Esc\n");
  // Waits until the program has started (it prints its date line), then
  // stops it.
  std::string script = echo_program() + " --clock realtime --keys late.keys --screen-dump end.txt > out.txt 2>&1 & p=$!; " +
                       "n=0; until grep -q date out.txt || [ $n -ge 200 ]; do sleep 0.05; n=$((n+1)); done; " +
                       "kill -TERM $p; wait $p; echo rc=$?";
  // The script goes inside single quotes and so must not contain one. Its loop gives up after 200
  // tries of 0.05 s, about 10 s, so a program that never starts cannot hang the test.
  RunResult r = run("sh -c '" + script + "'", dir.path());
  // 143 is 128 + 15, the shell's code for an end by SIGTERM.
  EXPECT_NE(r.output.find("rc=143"), std::string::npos) << r.output;
  EXPECT_NE(read_file(dir.file("out.txt")).find("stopped by signal"), std::string::npos);
  std::string dump = read_file(dir.file("end.txt"));
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 25) << "the screen dump of the exit hooks";
}
