// The picsend program run as a user would: headless, fast clock, scripted
// keys, real files; the line output read back as frequency over time.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using testsupport::bin;
using testsupport::read_file;
using testsupport::run;
using testsupport::write_file;

// One line lasts 596 553 timer ticks at 120 lines per minute.
constexpr double kLineS = 596553.0 / 1193182.0;
// The divisors are the line output's counts for grey levels 15 and 0, which gives 2304 Hz for
// white and about 1516 Hz for black.
constexpr double kWhiteHz = 57600.0 / 25, kBlackHz = 57600.0 / 38;

class PicsendRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run(bin("statcfg") + " write --serial-port 1 --serial-irq 4", dir_.path()).exit_code, 0);
  }
  // A picture of `height` lines, white in its left half, black in the right.
  void write_half_white(const std::string& name, int width, int height) {
    // The header is 36 bytes, with width and height as 16-bit values, low byte first. Two pixels
    // share a byte, so a row of 1104 pixels takes 552 bytes, of which the first 276 are 0xFF.
    std::string bytes(36, '\0');
    bytes[0] = char(width & 0xFF), bytes[1] = char(width >> 8);
    bytes[2] = char(height & 0xFF), bytes[3] = char(height >> 8);
    for (int y = 0; y < height; ++y)
      for (int b = 0; b < width / 2; ++b) bytes += char(b < width / 4 ? 0xFF : 0x00);
    write_file(dir_.file(name + ".WPC"), bytes);
  }
  // Each call overwrites k.txt, so a test may run the program several times. A script line holds a
  // time in seconds and then the keys to press, or "dump" with the file that receives the screen.
  testsupport::RunResult picsend(const std::string& keys, const std::string& args, const std::string& options = "") {
    write_file(dir_.file("k.txt"), keys);
    return run(bin("picsend") + " --screen headless --clock fast --max-seconds 600 --keys k.txt " + options + " " + args,
               dir_.path());
  }
  // The index in the result is the screen row, counted from 0.
  std::vector<std::string> screen(const std::string& dump) {
    std::vector<std::string> rows;
    std::istringstream in(read_file(dir_.file(dump)));
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
  }
  // Frequency per 20 ms window of the line output, by window start time.
  std::map<long, double> track(const std::string& wav) {
    const auto r = run(bin("sigscope") + " track --window-ms 20 " + wav, dir_.path());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The key is the window start rounded to whole milliseconds, so lookups compare integers and
    // not doubles.
    std::map<long, double> hz;
    std::istringstream in(r.output);
    double t, f;
    while (in >> t >> f) hz[std::lround(t * 1000)] = f;
    return hz;
  }
  // The tone in the window that holds time `s`.
  static double at(const std::map<long, double>& hz, double s) {
    // upper_bound finds the first window that starts after `s`, and the one before it holds the
    // time: with windows at 20 and 40 ms, 0.035 s gives the one at 20. A time before the first
    // window gives 0, and one past the end gives the last window's tone.
    auto it = hz.upper_bound(std::lround(s * 1000));
    return it == hz.begin() ? 0 : std::prev(it)->second;
  }
  std::vector<std::pair<double, std::string>> ptt_log() {
    std::vector<std::pair<double, std::string>> events;
    std::istringstream in(read_file(dir_.file("ptt.log")));
    double t;
    std::string what;
    while (in >> t >> what) events.emplace_back(t, what);
    return events;
  }
  testsupport::TempDir dir_;
};

TEST_F(PicsendRun, StandbyScreenShowsTheDefaultsWithoutAParameterFile) {
  write_half_white("pic", 1104, 4);
  const auto r = picsend("0.5 dump s.txt\n1 S-F10\n", "pic 0");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const auto rows = screen("s.txt");
  // This must stop the test, since the checks below index rows directly.
  ASSERT_GE(rows.size(), 25u);
  EXPECT_NE(rows[1].find("PICSEND V1.1"), std::string::npos);
  for (const char* text : {"      STANDBY       ", "      120 rpm       ", "       NORMAL       "})
    EXPECT_NE(rows[4].find(text), std::string::npos) << text;
  for (const char* text : {" start-freq.:  300", "   stop-freq.: 200 ", "     MIRROR OFF     "})
    EXPECT_NE(rows[8].find(text), std::string::npos) << text;
}

TEST_F(PicsendRun, StandbyKeysChangeSpeedAndModulations) {
  write_half_white("pic", 1104, 4);
  // F8 offers the start value 300, which three backspaces clear; of "1505" only 150 is kept, as
  // typing stops at three digits. Shift-F8 offers the stop value 200, where one backspace and a
  // "9" make 209.
  const auto r = picsend(
      "0.5 4\n0.6 F8\n0.7 Bksp Bksp Bksp\n0.9 \"1505\"\n1.2 dump input.txt\n1.3 Enter\n"
      "1.4 S-F8\n1.5 Bksp\n1.6 \"9\"\n1.7 Enter\n2 dump s.txt\n2.5 S-F10\n",
      "pic 0");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(screen("input.txt")[23].find("start-frequency: 150 "), std::string::npos) << screen("input.txt")[23];
  const auto rows = screen("s.txt");
  EXPECT_NE(rows[4].find("      180 rpm       "), std::string::npos) << rows[4];
  EXPECT_NE(rows[8].find(" start-freq.:  150"), std::string::npos) << rows[8];
  EXPECT_NE(rows[8].find("   stop-freq.: 209 "), std::string::npos) << rows[8];
  // The search set is a space and the three UTF-8 bytes of the frame character, so any other byte
  // in the row means that the input line was not cleared.
  EXPECT_EQ(rows[23].find_first_not_of(" \xe2\x95\x91"), std::string::npos) << "status line blanked: " << rows[23];
}

TEST_F(PicsendRun, ModulationEntryOffersAFourDigitValueWholeAndEnterKeepsIt) {
  write_half_white("pic", 1104, 4);
  write_file(dir_.file("LONG.PAR"), "STA 1000\r\n");
  // The offered 1000 already has more digits than can be typed, so the "9" is refused and Enter
  // stores the value unchanged.
  const auto r = picsend("0.5 F8\n0.6 \"9\"\n0.7 dump input.txt\n0.8 Enter\n1 dump s.txt\n1.5 S-F10\n", "pic LONG");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(screen("input.txt")[23].find("start-frequency: 1000 "), std::string::npos) << screen("input.txt")[23];
  EXPECT_NE(screen("s.txt")[8].find(" start-freq.:  1000"), std::string::npos) << screen("s.txt")[8];
}

TEST_F(PicsendRun, FatalErrorsShowTheirMessageAndEndWithCode1) {
  struct Case {
    const char* what;
    std::string args, options, par, message;
  };
  // The second argument names the parameter file: without it STANDARD.PAR is read, and "0" runs on
  // the defaults with no file. Only the "pic bad" cases use the `par` text.
  const Case cases[] = {
      {"no picture name", "", "", "", "CALL: PICSEND wpc_nome [file di configuraz]"},
      {"no STANDARD.PAR", "pic", "", "", "STANDARD.PAR: No such file or directory"},
      {"bad OFF length", "pic bad", "", "OFF 1000 120 2040\r\n", "FEHLER IN KONFIGURATIONS-DATEI"},
      {"bad speed", "pic bad", "", "UPM 100\r\n", "FEHLER IN KONFIGURATIONS-DATEI"},
      {"no picture file", "nopic 0", "", "", "nopic.WPC: No such file or directory"},
      {"short header", "short 0", "", "", "short.WPC"},
      {"no serial port", "pic 0", "--com-ports none", "", "initialisation error"},
  };
  write_half_white("pic", 1104, 4);
  write_file(dir_.file("short.WPC"), std::string(10, '\0'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir_.file("bad.PAR"), c.par);
    // The screen is dumped while the message still waits for a key; the Enter at 1 s then lets the
    // program end.
    const auto r = picsend("0.5 dump e.txt\n1 Enter\n", c.args, c.options);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    const auto rows = screen("e.txt");
    ASSERT_GE(rows.size(), 25u);
    const size_t col = rows[21].find(c.message);
    EXPECT_NE(col, std::string::npos) << rows[21];
    // No colon may follow the expected text. This tells the short header, reported as the bare
    // file name, from a failed open, which adds the system's error text.
    EXPECT_EQ(rows[21].find(c.message + ":"), std::string::npos) << rows[21];
    EXPECT_NE(rows[23].find("premi un tasto........."), std::string::npos);
  }
  // This comes after the loop because the removal lasts for the rest of the test and the cases
  // above need the file.
  remove(dir_.file("MODE.DAT").c_str());
  const auto r = picsend("0.5 dump e.txt\n1 Enter\n", "pic 0");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(screen("e.txt")[21].find("file MODE.DAT necessario(usa STATCFG !)"), std::string::npos);
}

TEST_F(PicsendRun, ParameterFileWrittenWithCtrlPReadsBackTheSameSettings) {
  write_half_white("pic", 1104, 4);
  write_file(dir_.file("IN.PAR"), "off 1104 120 2040\r\nUPM 90\r\nNEG 0\r\nMIR 1\r\nXYZ 1\r\nCOM 2\r\n");
  // Ctrl-P offers "IN"; two backspaces and "OUT" make it OUT.PAR.
  auto r = picsend("0.5 dump a.txt\n0.6 C-P\n0.7 Bksp Bksp\n0.8 \"OUT\"\n0.9 Enter\n1.2 dump w.txt\n1.5 S-F10\n",
                   "pic IN");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Writing shows nothing: the input line stays as it was left.
  EXPECT_NE(screen("w.txt")[23].find("Parameter-Datei Name: OUT"), std::string::npos) << screen("w.txt")[23];
  const auto rows = screen("a.txt");
  EXPECT_NE(rows[4].find("       90 rpm"), std::string::npos) << rows[4];
  EXPECT_NE(rows[4].find("REVERS"), std::string::npos) << rows[4];
  EXPECT_NE(rows[8].find("MIRROR  ON"), std::string::npos) << rows[8];
  // The whole file is compared: settings not named in IN.PAR appear with their defaults, the
  // ignored XYZ and COM lines are gone, and lines end in CR LF.
  EXPECT_EQ(read_file(dir_.file("OUT.PAR")),
            "OFF 1104 60 2000\r\nOFF 1104 90 2000\r\nOFF 1104 120 2040\r\nOFF 1104 180 2000\r\n"
            "OFF 1104 240 2000\r\nOFF 1808 60 2290\r\nOFF 1808 90 2144\r\nOFF 1808 120 2047\r\n"
            "OFF 1808 180 2000\r\nOFF 1808 240 2000\r\nUPM 90\r\nSTA 300\r\nSTO 200\r\nNEG 0\r\nMIR 1\r\n");
  r = picsend("0.5 dump b.txt\n1 S-F10\n", "pic OUT");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(screen("b.txt")[4], rows[4]);
  EXPECT_EQ(screen("b.txt")[8], rows[8]);
}

TEST_F(PicsendRun, LineOutputCarriesTheSectionsAndThePictureHalves) {
  struct Case {
    const char* keys;
    bool white_left;
  };
  // F5 inverts every level, F6 sends the lines right to left: either puts
  // the white half on the right.
  const Case cases[] = {{"1.2 F1\n", true}, {"0.5 F5\n1.2 F1\n", false}, {"0.5 F6\n1.2 F1\n", false}};
  write_half_white("pic", 1104, 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const auto r = picsend(c.keys, "pic 0", "--tx out.wav --ptt log:ptt.log");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // Standby until 1.5 s (3 lines), start tone 19 lines, phasing 31, the
    // picture 24 lines and 8 black ones, the filler line, 19 stop lines.
    const auto events = ptt_log();
    ASSERT_EQ(events.size(), 2u);
    // The transmitter is keyed at the F1 press itself, before the start tone begins with the next
    // line.
    EXPECT_NEAR(events[0].first, 1.2, 0.01);
    // The lines add up as 3 + 19 + 31 + 24 + 8 + 1 + 19 = 105, about 52.5 s.
    EXPECT_NEAR(events[1].first, 105 * kLineS, 0.01);
    const auto hz = track("out.wav");
    // With 300 level changes a line, a 20 ms window spans about 12 of them, so it reads somewhere
    // between the tones of levels 4 and 12, about 1745 and 2133 Hz. The loop leaves out the edges
    // of the section.
    for (double s = 3 * kLineS + 0.1; s < 21 * kLineS; s += 0.5)
      EXPECT_TRUE(at(hz, s) > 1700 && at(hz, s) < 2170) << "start tone at " << s << ": " << at(hz, s);
    const double white = c.white_left ? kWhiteHz : kBlackHz, black = c.white_left ? kBlackHz : kWhiteHz;
    for (int row = 0; row < 24; ++row) {
      const double t = (53 + row) * kLineS;
      EXPECT_NEAR(at(hz, t + 0.15), white, 20) << "row " << row << " left";
      EXPECT_NEAR(at(hz, t + 0.40), black, 20) << "row " << row << " right";
    }
    for (double s = 87 * kLineS + 0.1; s < 104 * kLineS; s += 0.5)
      EXPECT_TRUE(at(hz, s) > 1700 && at(hz, s) < 2170) << "stop tone at " << s << ": " << at(hz, s);
  }
}

TEST_F(PicsendRun, KeyDuringStartToneSendsErrorToneThenStopTone) {
  write_half_white("pic", 1104, 24);
  const auto r = picsend("1.2 F1\n3.3 \"x\"\n", "pic 0", "--tx out.wav --ptt log:ptt.log");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Key in start-tone line 3: that line ends, 19 error lines, the 20th
  // becomes stop tone, then 19 more stop lines.
  const auto events = ptt_log();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NEAR(events[1].first, 46 * kLineS, 0.01);
  // 10 level changes a line: 50 ms of 1722 Hz, then 50 ms of 2149 Hz.
  const auto hz = track("out.wav");
  int low = 0, high = 0, other = 0;
  for (double s = 7 * kLineS; s < 26 * kLineS; s += 0.02) {
    const double f = at(hz, s);
    // The centres are 57600 / 33 and 57600 / 27, the line output's tones for levels 4 and 12; the
    // two bands do not overlap.
    if (std::fabs(f - 1745) < 40) ++low;
    else if (std::fabs(f - 2133) < 40) ++high;
    else ++other;
  }
  // 475 windows; those across a tone change read in between.
  EXPECT_GT(low, 60) << high << " " << other;
  EXPECT_GT(high, 60) << low << " " << other;
  EXPECT_LT(other, low + high);
}

TEST_F(PicsendRun, ShiftF10DuringThePictureEndsAtOnce) {
  write_half_white("pic", 1104, 100);
  const auto r = picsend("1.2 F1\n30 S-F10\n", "pic 0", "--tx out.wav --ptt log:ptt.log");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const auto events = ptt_log();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NEAR(events[1].first, 30.0, 0.01);
}

}  // namespace
