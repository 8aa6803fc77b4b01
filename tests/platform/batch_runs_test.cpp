// The programs run from a shell in a station directory, standard output and
// standard error caught apart. Every command runs under timeout: a run that
// does not end by itself fails with 124.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/run.h"

namespace {

using testsupport::bin;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

// Exit codes the runs are checked against: 3 when a run ended itself for want of further input or
// change, 4 when the printer output failed.
constexpr int kNothingMoreCanHappen = 3;
constexpr int kOutputFailed = 4;

struct Shell {
  int exit_code = -1;
  std::string out, err;
};

class BatchRun : public ::testing::Test {
 protected:
  // Writes the station's configuration into the test's own directory. The programs look for
  // MODE.DAT there, and a test below removes it to see the complaint.
  void SetUp() override {
    ASSERT_EQ(run(bin("statcfg") + " write --serial-port 1 --serial-irq 4", dir.path()).exit_code, 0);
  }
  // `command` starts with a program name of build/bin.
  Shell sh(const std::string& command) {
    // The exit code is the program's own unless timeout steps in. Both output files are
    // overwritten by the next call, so their contents are copied into the result at once.
    testsupport::RunResult r = run("{ timeout 60 " + bin("") + command + " >out.txt 2>err.txt; }", dir.path());
    return {r.exit_code, read_file(dir.file("out.txt")), read_file(dir.file("err.txt"))};
  }
  void picture() {
    ASSERT_EQ(run(bin("wpctool") + " demo --width 64 --height 16 CHART", dir.path()).exit_code, 0);
  }
  // Seconds of 16-bit mono audio in a WAV file at `rate_hz`.
  double wav_seconds(const std::string& name, int rate_hz) {
    // Takes off the 44 bytes of WAV header and counts two bytes a sample: 368044 bytes at 8000 Hz
    // are 368000 / 16000 = 23 s.
    return double(read_file(dir.file(name)).size() - 44) / (2.0 * rate_hz);
  }
  TempDir dir;
};

TEST_F(BatchRun, PlatformOptionsAfterTheProgramsArgumentsAreTaken) {
  picture();
  write_file(dir.file("pk"), "0.5 F10\n");
  Shell r = sh("picview CHART --keys pk");
  EXPECT_EQ(r.exit_code, 0) << "F10 of the key script ended it: " << r.err;

  write_file(dir.file("STANDARD.PAR"), "UPM 240\r\n");
  write_file(dir.file("sk"), "0.5 F1\n");
  r = sh("picsend CHART STANDARD 0 --keys sk --tx fax.wav --audio-rate 8000");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // 20 start-tone, 30 phasing, 16 picture and 20 stop-tone lines at 4 a
  // second.
  EXPECT_GT(wav_seconds("fax.wav", 8000), 21.0);
}

TEST_F(BatchRun, ATransmittingRunEndsAndItsLineOutputDecodesBack) {
  write_file(dir.file("S.RCF"), "BAU 50\r\n");
  write_file(dir.file("tk"), "0.2 F1\n+0.2 \"RYRY CQ CQ DE TEST\"\n");
  Shell r = sh("teleterm S --keys tk --tx tx.wav --audio-rate 8000");
  // The script has no key that quits, so the run has to notice by itself that the sending is over.
  EXPECT_EQ(r.exit_code, kNothingMoreCanHappen) << r.err;
  EXPECT_NE(r.err.find("nothing more can happen"), std::string::npos) << r.err;
  // 18 characters of 7.5 bits at 50 baud, then the grace of 2 s of mark.
  double seconds = wav_seconds("tx.wav", 8000);
  // The text takes 18 * 7.5 / 50 = 2.7 s and the grace 2 s, about 4.7 s together. The bounds leave
  // room for the time before the keys and for the shutdown.
  EXPECT_GT(seconds, 3.0);
  EXPECT_LT(seconds, 8.0);

  r = sh("teleterm --rx tx.wav");
  EXPECT_EQ(r.exit_code, kNothingMoreCanHappen) << r.err;
  // Compared whole, so neither the mark tone before and after the text nor the end of the
  // recording may add a character.
  EXPECT_EQ(r.out, "RYRY CQ CQ DE TEST");

  // Idle LTRS change the tone for ever: 60 s after the screen last changed
  // (the shift strip fills with L in about 11 s) the run ends all the same.
  write_file(dir.file("Y.RCF"), "BAU 50\r\nSYN 1\r\n");
  r = sh("teleterm Y --keys tk --tx idle.wav --audio-rate 8000");
  EXPECT_EQ(r.exit_code, kNothingMoreCanHappen) << r.err;
  EXPECT_NE(r.err.find("only the tones sent changed for 60.0 s"), std::string::npos) << r.err;
  seconds = wav_seconds("idle.wav", 8000);
  // About 11 s until the strip is full and 60 s after that give some 71 s, which lies between the
  // two limits.
  EXPECT_GT(seconds, 60.0);
  EXPECT_LT(seconds, 80.0);
}

TEST_F(BatchRun, MisspelledOptionsAndVersionAreAnsweredBeforeTheProgramStarts) {
  Shell r = sh("teleterm --rxx foo");
  EXPECT_EQ(r.exit_code, 2);
  // Only the first line is compared exactly, since the usage text follows it.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "teleterm: unknown option --rxx (did you mean --rx?)");
  EXPECT_NE(r.err.find("usage: teleterm [OPTIONS] [--] [NAME]"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");

  r = sh("picview CHART --scren-dump x.txt");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("did you mean --screen-dump?"), std::string::npos) << r.err;

  r = sh("teleterm --version");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("teleterm ", 0), 0u) << r.out;
  // The version goes to standard output alone, while the option errors above go to standard error
  // and leave standard output empty.
  EXPECT_EQ(r.err, "");
}

TEST_F(BatchRun, HeadlessRunsWithoutAKeyScriptEndSayingWhatTheProgramWasDoing) {
  picture();
  // The last command runs on the real-time clock, so there the 2 s of quiet are really waited for.
  for (const char* command : {"teleterm", "picview CHART", "dualterm", "teleterm --clock realtime"}) {
    Shell r = sh(command);
    EXPECT_EQ(r.exit_code, kNothingMoreCanHappen) << command << ": " << r.err;
    EXPECT_NE(r.err.find("nothing more can happen (no keys or receive input left, nothing changed for 2.0 s): "
                         "the program was polling the keyboard\n"),
              std::string::npos)
        << command << ": " << r.err;
  }
  // The option changes both the wait and the figure quoted in the message.
  Shell r = sh("teleterm --grace 0.5");
  EXPECT_NE(r.err.find("nothing changed for 0.5 s"), std::string::npos) << r.err;
}

TEST_F(BatchRun, TheEditorLeftOpenAtTheEndOfTheScriptIsNamed) {
  // Shift-F10 quits only from the main screen; in the editor it is ignored.
  write_file(dir.file("ek"), "0.5 Esc\n+0.5 \"HELLO\"\n+0.2 S-F10\n");
  Shell r = sh("teleterm --keys ek");
  // Had Shift-F10 been obeyed in the editor, the run would have ended with 0 and without this
  // message.
  EXPECT_EQ(r.exit_code, kNothingMoreCanHappen);
  EXPECT_NE(r.err.find("the program was polling the keyboard in the editor\n"), std::string::npos) << r.err;
}

TEST_F(BatchRun, ErrorBoxesAppearOnStandardErrorAsTheyAreShown) {
  write_file(dir.file("ok"), "0.5 Enter\n+0.5 S-F10\n");
  Shell r = sh("teleterm NOPE --keys ok");
  EXPECT_EQ(r.exit_code, 0) << "the missing parameter file is not fatal";
  // The whole of standard error is compared: the box is reported once, and a run ended by its key
  // script adds no "nothing more can happen".
  EXPECT_EQ(r.err, "teleterm: NOPE.RCF: No such file or directory\n");

  picture();
  // No key script is given this time, so nothing can dismiss the box and the run ends with code 3
  // instead of 0.
  r = sh("picsend CHART NOPE");
  EXPECT_EQ(r.exit_code, kNothingMoreCanHappen) << "the box waits for a key that cannot come";
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "picsend: NOPE.PAR: No such file or directory");

  // Undoes part of SetUp, so this has to stay behind the runs above that expect a configured
  // station.
  std::remove(dir.file("MODE.DAT").c_str());
  r = sh("teleterm");
  EXPECT_EQ(r.exit_code, kNothingMoreCanHappen);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "teleterm: file MODE.DAT required (use STATCFG !)");
  EXPECT_NE(r.err.find("the program waits for a key"), std::string::npos) << r.err;
}

TEST_F(BatchRun, PicdumpToAFailingPrinterEndsWithExitCodeFourAndTheReason) {
  picture();
  ASSERT_EQ(run("cp " + testsupport::source_dir() + "/printers/9pin-120dpi.ctl PRINTER.CTL", dir.path()).exit_code, 0);
  // One printer setting and the text its failure must leave on standard error. An empty reason
  // marks the printer that has to succeed.
  struct Row {
    std::string printer, reason;
  };
  const Row rows[] = {
      {"pipe:no-such-print-command", "cannot run no-such-print-command: No such file or directory"},
      {"'pipe:sh -c \"cat >/dev/null; exit 3\"'", "sh ended with exit status 3"},
      // A broken pipe or its exit status 1, whichever comes first.
      {"pipe:false", "printer LPT1 (false): "},
      {"/dev/full", "No space left on device"},
      {"none", ""},
  };
  for (const Row& row : rows) {
    // Each printer is tried with and without the MENU argument, so both ways into the program must
    // hand the failure on as the exit code.
    for (const char* menu : {"", " MENU"}) {
      Shell r = sh("picdump CHART" + std::string(menu) + " --printer " + row.printer);
      EXPECT_EQ(r.exit_code, row.reason.empty() ? 0 : kOutputFailed) << row.printer << menu << ": " << r.err;
      // An empty reason is found in any string, so for the printer "none" only the exit code is
      // really tested.
      EXPECT_NE(r.err.find(row.reason), std::string::npos) << row.printer << ": " << r.err;
    }
  }
  // The counterpart to the failures: a command that reads all its input and ends with 0 gives exit
  // code 0, and the bytes arrive in its file.
  Shell r = sh("picdump CHART --printer 'pipe:dd status=none of=print.bin'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_GT(read_file(dir.file("print.bin")).size(), 1000u);
}

TEST_F(BatchRun, ARecordingDecodesInOneCommand) {
  // Letters, figures and line ends are mixed so that the decoder has to change shift and return
  // each line end as a single newline.
  const std::string text = "RYRYRY CQ CQ DE TEST TEST\nTHE QUICK BROWN FOX 1234567890\n";
  ASSERT_EQ(run(bin("siggen") + " -o rtty.wav rtty --baud 50 --text '" + text + "'", dir.path()).exit_code, 0);
  Shell r = sh("teleterm --rx rtty.wav --screen headless");
  EXPECT_EQ(r.exit_code, kNothingMoreCanHappen) << r.err;
  EXPECT_EQ(r.out, text);

  r = sh("teleterm --rx rtty.wav --rx-text text.txt");
  // With --rx-text the received text goes to the file instead of standard output, not to both.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir.file("text.txt")), text);

  ASSERT_EQ(run(bin("siggen") + " -o morse.wav morse --wpm 20 --text 'CQ CQ DE TEST K'", dir.path()).exit_code, 0);
  // A shift of 0 with the mark at 800 Hz sets the receiver to a single keyed tone rather than a
  // pair.
  r = sh("dualterm --rx morse.wav --shift-hz 0 --mark-hz 800");
  EXPECT_EQ(r.exit_code, kNothingMoreCanHappen) << r.err;
  EXPECT_EQ(r.out, "CQ CQ DE TEST K");
}

}  // namespace
