// teleterm run as a user would: generated recordings decoded into the
// receive log (F7), and the program's own line output decoded again.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <sstream>
#include <vector>
#include <string>

#include "tests/support/run.h"
#include "tests/support/teleterm_station.h"

using testsupport::bin;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using Station = testsupport::TeletermStation;
using testsupport::lf_only;
using testsupport::write_file;

namespace {

struct RxCase {
  const char* name;
  double baud;
  int rcf_baud;
  const char* code;
  int code_mode;
  int shift_hz;
  double snr_db;  // 99: no noise
};

void PrintTo(const RxCase& c, std::ostream* os) { *os << c.name; }

class ReceiveRecording : public ::testing::TestWithParam<RxCase> {};

TEST_P(ReceiveRecording, DecodesIntoTheReceiveLog) {
  const RxCase& c = GetParam();
  Station st;
  st.settings(c.rcf_baud, c.code_mode, c.shift_hz);
  std::string text = c.code_mode == 0 ? "CQ CQ DE TEST TEST\nRYRY 599 73 (1-2/3) ?.,:\nEND\n"
                                      : "Hello, World! 0123 {|}~ #$%&\nEND\n";
  std::string noise = c.snr_db < 90 ? " --snr-db " + std::to_string(c.snr_db) : "";
  auto g = run(bin("siggen") + " -o in.wav --rate 11025" + noise + " rtty --baud " +
                   std::to_string(c.baud) + " --shift-hz " + std::to_string(c.shift_hz) +
                   " --code " + c.code + " --text '" + text + "'",
               st.dir.path());
  ASSERT_EQ(g.exit_code, 0) << g.output;
  EXPECT_EQ(st.receive("in.wav", c.baud, c.shift_hz), lf_only(text));
}

INSTANTIATE_TEST_SUITE_P(
    Rtty, ReceiveRecording,
    ::testing::Values(RxCase{"Baudot45s170", 45.45, 45, "baudot", 0, 170, 99},
                      RxCase{"Baudot50s850", 50, 50, "baudot", 0, 850, 99},
                      RxCase{"Baudot75s850", 75, 75, "baudot", 0, 850, 99},
                      RxCase{"Baudot100s850", 100, 100, "baudot", 0, 850, 99},
                      RxCase{"Baudot200s850", 200, 200, "baudot", 0, 850, 99},
                      RxCase{"Baudot600s850", 600, 600, "baudot", 0, 850, 99},
                      RxCase{"Baudot75s170", 75, 75, "baudot", 0, 170, 99},
                      RxCase{"Ascii7At100s850", 100, 100, "ascii7", 1, 850, 99},
                      RxCase{"Ascii8At200s850", 200, 200, "ascii8", 2, 850, 99},
                      RxCase{"Ascii7At45s170", 45.45, 45, "ascii7", 1, 170, 99},
                      RxCase{"Baudot45s170Snr6", 45.45, 45, "baudot", 0, 170, 6},
                      RxCase{"Baudot50s850Snr3", 50, 50, "baudot", 0, 850, 3},
                      RxCase{"Ascii8At100s850Snr6", 100, 100, "ascii8", 2, 850, 6}),
    [](const auto& info) { return std::string(info.param.name); });

struct TxCase {
  const char* name;
  int baud;
  int code_mode;
  int shift_hz;
};

void PrintTo(const TxCase& c, std::ostream* os) { *os << c.name; }

class TransmitRoundTrip : public ::testing::TestWithParam<TxCase> {};

// F1 keys the transmitter; typed text goes out as frames on the line
// output (WAV), "]" returns to receive. The recording decodes again; its
// log starts once the tone is on, since the digital silence before it
// reads as space to the interface.
TEST_P(TransmitRoundTrip, TypedTextDecodesFromTheLineOutput) {
  const TxCase& c = GetParam();
  Station st;
  st.settings(c.baud, c.code_mode, c.shift_hz);
  std::string typed = c.code_mode == 0 ? "CQ DE TEST 599 (73)" : "Hello, World! 0123 ~";
  auto r = st.teleterm("0.2 F1\n+0.5 \"" + typed + "\"\n+0.1 Enter\n+6 \"]\"\n+1 S-F10\n",
                       "--tx out.wav --audio-rate 11025 --ptt log:ptt.txt");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string ptt = read_file(st.dir.file("ptt.txt"));
  EXPECT_NE(ptt.find(" ON"), std::string::npos) << ptt;
  EXPECT_NE(ptt.find(" OFF"), std::string::npos) << ptt;  // "]" released it
  EXPECT_EQ(st.receive("out.wav", c.baud, c.shift_hz, 0.45), typed + "\n");
}

INSTANTIATE_TEST_SUITE_P(Rtty, TransmitRoundTrip,
                         ::testing::Values(TxCase{"Baudot45s170", 45, 0, 170},
                                           TxCase{"Baudot50s850", 50, 0, 850},
                                           TxCase{"Baudot75s850", 75, 0, 850},
                                           TxCase{"Ascii7At100", 100, 1, 850},
                                           TxCase{"Ascii8At100", 100, 2, 850}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The editor on air: Shift-F9 sends the whole text, and live sending (F1
// inside the editor) sends what is typed; "]" in the text ends both.
TEST(EditorOnAir, ShiftF9AndLiveSendDecodeFromTheLineOutput) {
  struct Case {
    const char* name;
    std::string keys;
    std::string decoded;
  } cases[] = {
      {"Shift-F9",
       "0.2 Esc\n+0.1 \"CQ CQ\"\n+0.1 Enter\n+0.1 \"DE TEST]\"\n+0.1 Esc\n+0.1 F1\n+0.3 S-F9\n"
       "+6 S-F10\n",
       "CQ CQ\nDE TEST"},
      {"live", "0.2 Esc\n+0.1 F1\n+0.3 \"RYRY CQ\"\n+0.1 Enter\n+0.1 \"5 ]\"\n+5 Esc\n+0.1 S-F10\n",
       "RYRY CQ\n5 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Station st;
    st.settings(50, 0, 850);
    auto r = st.teleterm(c.keys, "--tx out.wav --audio-rate 11025 --ptt log:ptt.txt");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::string ptt = read_file(st.dir.file("ptt.txt"));
    EXPECT_NE(ptt.find(" OFF"), std::string::npos) << ptt;
    // The log starts 0.1 s after the transmitter was keyed.
    double keyed_s = std::stod(ptt);
    EXPECT_EQ(st.receive("out.wav", 50, 850, keyed_s + 0.1), c.decoded);
  }
}

}  // namespace

namespace {

// The line output read back without the terminal's decoder: "U" in ASCII 7
// at 50 baud is start 0, data 1010101 (LSB first), stop 1, so the tones
// alternate in 20 ms runs: space (2133 Hz, divisor 27) and mark (1280 Hz,
// divisor 45), then mark for the stop bit and the idle line.
TEST(TransmitLineOutput, ToneRunsAreOneBitLongAtTheDivisorFrequencies) {
  Station st;
  st.settings(50, 1, 850);
  auto r = st.teleterm("0.2 F1\n+0.5 \"U\"\n+1 S-F10\n", "--tx out.wav --audio-rate 48000");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  auto t = run(bin("sigscope") + " track --window-ms 2 out.wav", st.dir.path());
  ASSERT_EQ(t.exit_code, 0) << t.output;
  // Runs of windows on one tone; windows between the tones are skipped.
  struct Run {
    int tone;  // 1 mark, 0 space
    double start_s, end_s;
  };
  std::vector<Run> runs;
  std::istringstream in(t.output);
  double at, hz;
  while (in >> at >> hz) {
    int tone = std::abs(hz - 57600.0 / 45) < 6 ? 1 : std::abs(hz - 57600.0 / 27) < 6 ? 0 : -1;
    if (tone < 0) continue;
    if (!runs.empty() && runs.back().tone == tone)
      runs.back().end_s = at + 0.002;
    else
      runs.push_back({tone, at, at + 0.002});
  }
  ASSERT_GE(runs.size(), 9u) << t.output;
  EXPECT_EQ(runs[0].tone, 1);  // the tone comes on with the stop-bit tone
  for (size_t i = 1; i < 8; ++i) {
    SCOPED_TRACE("bit " + std::to_string(i - 1));
    EXPECT_EQ(runs[i].tone, i % 2 == 1 ? 0 : 1);
    // Next start minus this start: one bit, within the UART frame that a
    // divisor change waits for.
    EXPECT_NEAR(runs[i + 1].start_s - runs[i].start_s, 0.020, 0.004);
  }
  EXPECT_EQ(runs[8].tone, 1);
  EXPECT_GT(runs[8].end_s - runs[8].start_s, 0.030);
}

}  // namespace
