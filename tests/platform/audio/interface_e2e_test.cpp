// The receive interface as an operator meets it: the filters follow the
// shift the program sets (parameter file, F8), DUALTERM's unit follows its
// mode keys, and --track finds a signal off frequency. Generated
// recordings, decoded into the programs' log files in fast runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/audio/sample_io.h"
#include "tests/support/run.h"
#include "tests/support/teleterm_station.h"

namespace {

using testsupport::bin;
using testsupport::lf_only;
using testsupport::read_file;
using testsupport::run;
using testsupport::write_file;
using Station = testsupport::TeletermStation;

void siggen(Station& st, const std::string& args) {
  auto g = run(bin("siggen") + " --rate 11025 " + args, st.dir.path());
  ASSERT_EQ(g.exit_code, 0) << g.output;
}

double seconds_of(const std::string& wav) {
  uint32_t rate = 0;
  auto samples = pc::audio::read_all(wav, rate);
  return double(samples.size()) / rate;
}

const std::string kText = "CQ CQ DE TEST TEST\nRYRY 599 73 (1-2/3) ?.,:\nEND\n";

// No --shift-hz: the receiver takes SFT 170 from the user's parameter file.
TEST(TeletermFollows, TheShiftOfTheParameterFile) {
  Station st;
  st.settings(45, 0, 170);
  siggen(st, "-o in.wav --snr-db 6 rtty --baud 45.45 --shift-hz 170 --text '" + kText + "'");
  EXPECT_EQ(st.receive_log("--rx in.wav", 0.05), lf_only(kText));
}

// The station changes from 850 to 170 Hz shift; the operator follows with
// F8 and the receiver with the program.
TEST(TeletermFollows, F8InTheMiddleOfARun) {
  Station st;
  st.settings(45, 0, 850);
  siggen(st, "-o a.wav rtty --baud 45.45 --shift-hz 850 --text 'FIRST PART 850\n'");
  siggen(st, "-o b.wav rtty --baud 45.45 --shift-hz 170 --text 'SECOND PART 170\n'");
  ASSERT_EQ(run("sox a.wav b.wav in.wav", st.dir.path()).exit_code, 0);
  double f8_s = seconds_of(st.dir.file("a.wav")) - 0.2;  // in the idle between the parts
  auto r = st.teleterm("0.05 F7\n+0.05 Enter\n" + std::to_string(f8_s) + " F8\neof+0.5 F7\n+0.1 S-F10\n",
                       "--rx in.wav");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(st.dir.file("TEST.TXT")), "FIRST PART 850\nSECOND PART 170\n");
}

// --track: a signal 80 Hz above the set tones is found once it keys both
// tones (in its RYRY preamble, as stations send it) and decoded.
TEST(TeletermTrack, RecoversASignal80HzOff) {
  Station st;
  st.settings(45, 0, 170);
  siggen(st, "-o in.wav --snr-db 10 rtty --lead-s 2 --baud 45.45 --mark-hz 1355 --shift-hz 170 --text 'RYRYRYRYRY\n" +
                 kText + "'");
  std::string got = st.receive_log("--rx in.wav --track", 0.05), want = lf_only(kText);
  ASSERT_GE(got.size(), want.size()) << got;
  EXPECT_EQ(got.substr(got.size() - want.size()), want);
  // Without it the pair sits between the filters.
  EXPECT_EQ(st.receive_log("--rx in.wav", 0.05).find(want), std::string::npos);
}

// On a weak signal the two detectors differ: DIGITAL takes the
// regenerated comparator, ANALOG the discriminator level with its
// undecided band, and noise pushes some of the level into that band.
TEST(TeletermDetectors, AnalogAndDigitalDifferOnANoisySignal) {
  std::string logs[2];
  for (int dec : {0, 1}) {
    Station st;
    st.settings({"BAU 45", "MOD 0", "SFT 170", "DEC " + std::to_string(dec)});
    siggen(st, "-o in.wav --seed 5 --snr-db -8 rtty --baud 45.45 --shift-hz 170 --text '" + kText + kText + "'");
    logs[dec] = st.receive_log("--rx in.wav", 0.05);
  }
  EXPECT_NE(logs[0], logs[1]);
}

// Where the tuning bar (row 1, cells 2..17 for levels 0..15) shows the
// trace in screen dumps of a run: the level drawn most often in the lower
// half and in the upper half (a keying edge draws one in between). A tone
// off tune reads a level or two nearer the other one for a moment after
// each edge, and each dump shows the last five samples only: the dumps
// must be many for the most frequent level to be the trace's end.
constexpr int kDumps = 30;
std::pair<int, int> trace_ends(Station& st, const std::string& wav) {
  std::string keys;
  for (int k = 0; k < kDumps; ++k) keys += std::to_string(2.0 + 0.1 * k) + " dump d" + std::to_string(k) + ".txt\n";
  auto r = st.teleterm(keys + "+0.1 S-F10\n", "--rx " + wav);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  int count[16] = {};
  for (int k = 0; k < kDumps; ++k) {
    std::string dump = read_file(st.dir.file("d" + std::to_string(k) + ".txt"));
    std::string row = dump.substr(dump.find('\n') + 1);
    row = row.substr(0, row.find('\n'));
    // Code points of the UTF-8 row; the bar's cells are full blocks.
    int cell = 0;
    for (size_t i = 0; i < row.size(); ++cell) {
      size_t len = (row[i] & 0x80) == 0 ? 1 : (row[i] & 0xE0) == 0xC0 ? 2 : (row[i] & 0xF0) == 0xE0 ? 3 : 4;
      if (cell >= 2 && cell < 18 && row.compare(i, len, "\u2588") == 0) ++count[cell - 2];
      i += len;
    }
  }
  return {int(std::max_element(count, count + 8) - count), int(std::max_element(count + 8, count + 16) - count)};
}

// In tune the trace sits near both ends; 30 Hz off a 170 Hz shift moves
// both ends by two levels (REVERS shows the upper tone low).
TEST(TeletermTuning, A30HzMistunedSignalMovesTheTrace) {
  Station st;
  st.settings(45, 0, 170);
  std::string ry;
  for (int k = 0; k < 12; ++k) ry += "RYRYRYRYRY";
  siggen(st, "-o tuned.wav rtty --baud 45.45 --shift-hz 170 --text " + ry);
  siggen(st, "-o off.wav rtty --baud 45.45 --mark-hz 1305 --shift-hz 170 --text " + ry);
  EXPECT_EQ(trace_ends(st, "tuned.wav"), std::make_pair(2, 13));
  EXPECT_EQ(trace_ends(st, "off.wav"), std::make_pair(0, 11));
}

// DUALTERM's default interface in one run: Morse at the start (the program
// starts in MORSE), then F10 F10 to RTTY at the program's 50 baud and LO
// shift; the unit changes its detector with the mode.
TEST(DualtermFollows, ItsModeKeysFromMorseToRtty) {
  Station st;
  siggen(st, "-o a.wav --snr-db 10 morse --wpm 20 --tone-hz 1275 --text 'CQ DE DL0XYZ K'");
  siggen(st, "-o b.wav --snr-db 10 rtty --lead-s 1 --baud 50 --shift-hz 170 --text 'RYRY DE DL0XYZ\n'");
  ASSERT_EQ(run("sox a.wav b.wav in.wav", st.dir.path()).exit_code, 0);
  double switch_s = seconds_of(st.dir.file("a.wav")) + 0.2;
  write_file(st.dir.file("keys.txt"), "0.1 A-F3\n+0.1 Enter\n" + std::to_string(switch_s) +
                                          " F10\n+0.1 F10\neof+0.5 A-F3\n+0.1 C-C\n");
  auto r = run(bin("dualterm") + " --screen headless --clock fast --max-seconds 300 --keys keys.txt --rx in.wav",
               st.dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string got = read_file(st.dir.file("F3-TEXT.KES"));
  size_t morse = got.find("CQ DE DL0XYZ K");
  ASSERT_NE(morse, std::string::npos) << got;
  size_t rtty = got.find("RYRY", morse);
  ASSERT_NE(rtty, std::string::npos) << got;
  EXPECT_NE(got.find("DE DL0XYZ", rtty), std::string::npos) << got;
}

}  // namespace
