// dualterm run as a user would: generated recordings decoded onto the
// screen and into the write file, typed text and read files sent on the
// line output and decoded again, function keys and their status messages,
// and the exit code.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run.h"

using testsupport::bin;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

struct Station {
  TempDir dir;
  testsupport::RunResult dualterm(const std::string& keys, const std::string& options, const std::string& args = "") {
    write_file(dir.file("keys.txt"), keys);
    return run(bin("dualterm") + " --screen headless --clock fast --max-seconds 300 --keys keys.txt " + options +
                   (args.empty() ? "" : " " + args),
               dir.path());
  }
  void siggen(const std::string& args) {
    auto g = run(bin("siggen") + " " + args, dir.path());
    ASSERT_EQ(g.exit_code, 0) << g.output;
  }
  std::string file(const std::string& name) { return read_file(dir.file(name)); }
};

// Keys that leave MORSE for RTTY (F10: EXP is passed over, END waits; the
// second F10 is "any other key"), then ASCII and IBM with further F10s.
std::string to_mode(int mode) {
  std::string k = "0.1 F10\n+0.1 F10\n";
  for (int i = 0; i < mode; ++i) k += "+0.1 F10\n";
  return k;
}

// Receives `wav` in `mode` into the default write file F3-TEXT.KES.
std::string receive(Station& st, int mode, const std::string& wav, const std::string& options,
                    const std::string& extra_keys = "") {
  std::string keys = (mode == 3 ? std::string() : to_mode(mode)) + extra_keys +
                     "+0.1 A-F3\n+0.1 Enter\neof+1 A-F3\n+0.1 C-C\n";
  auto r = st.dualterm(keys, "--rx " + wav + " " + options);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return st.file("F3-TEXT.KES");
}

std::string without_cr_lf(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = '|';
  return s;
}

struct RttyCase {
  const char* name;
  double baud;
  int shift_hz;
  const char* keys;  // F3 steps from 50 Bd, F8 for the HI shift in transmit only
  double snr_db;
};

class RttyRecording : public ::testing::TestWithParam<RttyCase> {};

TEST_P(RttyRecording, DecodesIntoTheWriteFile) {
  const RttyCase& c = GetParam();
  Station st;
  std::string text = "CQ CQ DE DL0XYZ\nRYRY 599 73 (1-2/3) ?.,:\nEND\n";
  std::string noise = c.snr_db < 90 ? " --snr-db " + std::to_string(c.snr_db) : "";
  // Two seconds of mark first: the write file is open before the text
  // starts (what comes during the name entry goes to the page only).
  st.siggen("-o in.wav" + noise + " rtty --lead-s 2 --baud " + std::to_string(c.baud) + " --shift-hz " +
            std::to_string(c.shift_hz) + " --text '" + text + "'");
  std::string got = receive(st, 0, "in.wav", "--shift-hz " + std::to_string(c.shift_hz), c.keys);
  EXPECT_EQ(without_cr_lf(got), "CQ CQ DE DL0XYZ|RYRY 599 73 (1-2/3) ?.,:|END|") << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rates, RttyRecording,
    ::testing::Values(RttyCase{"b50_lo", 50, 170, "", 99}, RttyCase{"b45_hi", 45.45, 850, "+0.1 F3\n+0.1 F3\n+0.1 F3\n+0.1 F3\n+0.1 F3\n", 99},
                      RttyCase{"b75_lo", 75, 170, "+0.1 F3\n", 99},
                      RttyCase{"b100_hi", 100, 850, "+0.1 F3\n+0.1 F3\n", 99},
                      RttyCase{"b50_lo_noisy", 50, 170, "", 12}, RttyCase{"b50_lo_3db", 50, 170, "", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DualtermRun, AsciiRecordingDecodesWithTheGermanCharacterSet) {
  Station st;
  st.siggen(
      "-o in.wav rtty --code ascii8 --baud 100 --shift-hz 170 --stop-bits 2 --lead-s 2 --text 'Hallo Welt [ok] 42!'");
  std::string got = receive(st, 1, "in.wav", "--shift-hz 170", "+0.1 F3\n+0.1 F3\n");
  EXPECT_EQ(got, "Hallo Welt \x8Eok\x9A 42!");
}

struct MorseCase {
  const char* name;
  double wpm;
  double snr_db;
  double jitter = 0;  // hand keying: spread of each element and gap
};

class MorseRecording : public ::testing::TestWithParam<MorseCase> {};

TEST_P(MorseRecording, DecodesOntoTheScreenAndIntoTheWriteFile) {
  const MorseCase& c = GetParam();
  Station st;
  std::string noise = c.snr_db < 90 ? " --snr-db " + std::to_string(c.snr_db) : "";
  st.siggen("-o in.wav" + noise + " morse --jitter " + std::to_string(c.jitter) + " --wpm " + std::to_string(c.wpm) +
            " --text 'CQ CQ DE DL0XYZ DL0XYZ PSE K'");
  std::string got = receive(st, 3, "in.wav", "--shift-hz 0 --mark-hz 800");
  EXPECT_EQ(got, "CQ CQ DE DL0XYZ DL0XYZ PSE K") << c.name;
}

INSTANTIATE_TEST_SUITE_P(Speeds, MorseRecording,
                         ::testing::Values(MorseCase{"wpm15", 15, 99}, MorseCase{"wpm20", 20, 99},
                                           MorseCase{"wpm30", 30, 99}, MorseCase{"wpm20_noisy", 20, 10},
                                           MorseCase{"wpm20_5db", 20, 5}, MorseCase{"wpm18_hand_sent", 18, 99, 0.1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DualtermRun, TypedRttyComesBackFromTheLineOutput) {
  Station st;
  auto r = st.dualterm(to_mode(0) + "+0.2 F1\n+0.3 \"RYRY DE TEST 599 (73) ?\"\n+0.1 Enter\n+0.1 \"]\"\n+8 C-C\n",
                       "--tx tx.wav --ptt log:ptt.txt");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(st.file("ptt.txt").find("ON"), std::string::npos);
  // Line tones of the LO shift: 57600 / 44 and 57600 / 39 Hz.
  std::string got = receive(st, 0, "tx.wav", "--mark-hz 1309.1 --shift-hz 167.8");
  EXPECT_EQ(without_cr_lf(got), "RYRY|DE TEST 599 (73) ?|");
}

TEST(DualtermRun, TypedMorseComesBackFromTheLineOutput) {
  Station st;
  auto r = st.dualterm("0.2 F1\n+0.2 \"CQ DE TEST 73\"\n+14 C-C\n", "--tx tx.wav");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The Morse line tone: 57600 / 56 Hz.
  std::string got = receive(st, 3, "tx.wav", "--shift-hz 0 --mark-hz 1028.6");
  EXPECT_EQ(got, "CQ DE TEST 73");
}

TEST(DualtermRun, ReadFileIsSentInAsciiAndEndsWithF7Close) {
  Station st;
  write_file(st.dir.file("MSG.TXT"), "Hello from a file\nsecond line\n");
  // Alt-F7, the name editor: "MSG.TXT" over the default from cell 2.
  auto r = st.dualterm(to_mode(1) + "+0.2 F1\n+0.2 A-F7\n+0.1 \"MSG.TXT    \"\n+0.1 Enter\n+10 dump s.txt\n+0.1 C-C\n",
                       "--tx tx.wav");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string screen = st.file("s.txt");
  EXPECT_NE(screen.find("F7-CLOSE"), std::string::npos) << screen;
  std::string got = receive(st, 1, "tx.wav", "--mark-hz 1309.1 --shift-hz 167.8");
  EXPECT_EQ(got, "Hello from a file\r\nsecond line\r\n");
}

// The end marker in a read file sent with the KEYER in transmit: nothing
// takes codes out of the queue there, so the run must go on and end by
// Ctrl-C, not by the time limit.
TEST(DualtermRun, EndMarkerInAReadFileSentWithTheKeyerDoesNotHang) {
  Station st;
  write_file(st.dir.file("MSG.TXT"), "CQ]DE\n");
  auto r = st.dualterm("0.2 F1\n+0.1 F6\n+0.1 A-F7\n+0.1 \"MSG.TXT    \"\n+0.1 Enter\n+1 dump s.txt\n+0.1 C-C\n",
                       "--max-seconds 30");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(st.file("s.txt").find("F7-CLOSE"), std::string::npos) << st.file("s.txt");
}

// Text received while a prompt waits for its key reaches the write file
// in full: more than the 256 characters of the receive ring.
struct PromptCase {
  const char* name;
  int mode;
  const char* prompt;  // the key that opens the prompt; Enter closes it
  const char* signal;  // siggen arguments without the text
};

class ReceiveDuringPrompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(ReceiveDuringPrompt, LosesNothing) {
  const PromptCase& c = GetParam();
  Station st;
  std::string text;
  for (int i = 0; i < 24; ++i) text += "CQ DE DL" + std::to_string(i % 10) + "XYZ ";
  text += "END";
  ASSERT_GT(text.size(), 300u);
  st.siggen(std::string("-o in.wav ") + c.signal + " --text '" + text + "'");
  std::string keys = (c.mode == 3 ? std::string() : to_mode(c.mode)) + "+0.1 A-F3\n+0.1 Enter\n+0.1 " + c.prompt +
                     "\neof+0.5 Enter\n+0.1 A-F3\n+0.1 C-C\n";
  auto r = st.dualterm(keys, std::string("--rx in.wav ") + (c.mode == 3 ? "--shift-hz 0 --mark-hz 800" : "--shift-hz 170"));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(without_cr_lf(st.file("F3-TEXT.KES")), text) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, ReceiveDuringPrompt,
    ::testing::Values(PromptCase{"morse_speed_prompt", 3, "F3", "morse --wpm 40"},
                      PromptCase{"rtty_invers_editor", 0, "F4", "rtty --baud 50 --shift-hz 170"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DualtermRun, FunctionKeysShowTheirStatusMessages) {
  Station st;
  std::string keys =
      "0.1 dump start.txt\n"
      "+0.1 A-F7\n+0.1 \"NOPE.TXT   \"\n+0.1 Enter\n+0.1 dump notfound.txt\n"
      "+0.1 A-F3\n+0.1 Esc\n+0.1 dump abort.txt\n"
      "+0.1 A-F3\n+0.1 Enter\n+0.1 dump open.txt\n"
      "+0.1 A-F3\n+0.1 dump close.txt\n"
      "+0.1 A-F1\n+0.1 dump printer.txt\n"
      "+0.1 F6\n+0.1 F4\n+0.1 dump keyer.txt\n"
      "+0.1 F10\n+0.1 dump end.txt\n+0.1 F9\n";
  auto r = st.dualterm(keys, "--printer prn.out");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  struct Check {
    const char* dump;
    const char* text;
  } checks[] = {{"start.txt", " MORSE-VERSION  "}, {"notfound.txt", " FILE NOT FOUND "},
                {"abort.txt", " STOP-KEY-ABORT "}, {"open.txt", "    F3-OPEN     "},
                {"open.txt", "DISK    ON "},       {"close.txt", "    F3-CLOSE    "},
                {"close.txt", "DISK    OFF"},      {"printer.txt", "PRINTER    ON "}};
  for (const auto& c : checks) EXPECT_NE(st.file(c.dump).find(c.text), std::string::npos) << c.dump << ": " << c.text;
  // The text page shows the mode names as the modes are entered.
  std::string end = st.file("end.txt");
  EXPECT_NE(end.find("EXP"), std::string::npos) << end;
  EXPECT_NE(end.find("END"), std::string::npos) << end;
  EXPECT_EQ(st.file("prn.out"), std::string("\x07\r"));
  EXPECT_TRUE(st.file("F3-TEXT.KES").empty());
}

TEST(DualtermRun, ExitsWithCodeZeroAndAnEmptyPageByCtrlCOrF9AtEnd) {
  Station st;
  auto a = st.dualterm("0.2 \"xyz\"\n+0.1 C-C\n", "--screen-dump a.txt");
  EXPECT_EQ(a.exit_code, 0) << a.output;
  auto b = st.dualterm("0.2 F10\n+0.1 F9\n", "--screen-dump b.txt");
  EXPECT_EQ(b.exit_code, 0) << b.output;
  for (const char* dump : {"a.txt", "b.txt"}) {
    std::string s = st.file(dump);
    EXPECT_EQ(s.find_first_not_of(" \n"), std::string::npos) << dump << ":\n" << s;
  }
}

TEST(DualtermRun, CommandCharactersSelectThePortAndHelpExplainsThem) {
  Station st;
  auto h = run(bin("dualterm") + " --help", st.dir.path());
  EXPECT_EQ(h.exit_code, 0);
  EXPECT_NE(h.output.find("serial port"), std::string::npos) << h.output;
  // COM2 by "1": the signal on COM2's lines is decoded (every port carries
  // the same interface here, so only the run itself is checked).
  st.siggen("-o in.wav morse --wpm 20 --text 'TEST TEST'");
  auto r = st.dualterm("0.1 A-F3\n+0.1 Enter\neof+0.5 A-F3\n+0.1 C-C\n", "--rx in.wav --shift-hz 0 --mark-hz 800", "1 1");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(st.file("F3-TEXT.KES"), "TEST TEST");
}

}  // namespace
