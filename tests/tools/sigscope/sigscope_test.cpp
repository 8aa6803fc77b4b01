// sigscope as the user runs it, and its edge finder on keyed tones.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/run.h"
#include "tools/siggen/signal_gen.h"
#include "tools/sigscope/analysis.h"

namespace {

using testsupport::bin;
using testsupport::run;

TEST(Sigscope, PttCheckFindsUnreleasedAndBrokenLogs) {
  testsupport::TempDir dir;
  struct Case {
    std::string log;
    int exit_code;
  };
  // Only the first log pairs its ON with a later OFF. The others leave the key down, step back in
  // time, release without an ON, or hold an unknown word, and each must exit with exactly 1.
  for (const Case& c : {Case{"1.0 ON\n2.0 OFF\n", 0}, Case{"1.0 ON\n", 1}, Case{"1.0 ON\n0.5 OFF\n", 1},
                        Case{"1.0 OFF\n", 1}, Case{"1.0 MAYBE\n", 1}}) {
    testsupport::write_file(dir.file("p.log"), c.log);
    auto r = run(bin("sigscope") + " ptt " + dir.file("p.log"));
    EXPECT_EQ(r.exit_code, c.exit_code) << c.log << r.output;
  }
}

TEST(Sigscope, EdgesOfAKeyedToneMatchTheKeying) {
  siggen::MorseParams sig;
  sig.text = "TEST";
  std::vector<std::pair<double, double>> keying;
  auto audio = siggen::morse_signal(sig, 8000, 0, &keying);
  auto edges = sigscope::envelope_edges(audio, 8000, 0.25, 0.0015);
  // Must stop the test on a mismatch, since the loop reads two edges for each keyed element: TEST
  // has 1 + 1 + 3 + 1 = 6 elements, so 12 edges, key-down at 2k and key-up at 2k + 1.
  ASSERT_EQ(edges.size(), 2 * keying.size());
  for (size_t k = 0; k < keying.size(); ++k) {
    // 0.0015 s is 12 samples at 8000 Hz.
    EXPECT_NEAR(edges[2 * k].time_s, keying[k].first, 0.0015);
    EXPECT_NEAR(edges[2 * k + 1].time_s, keying[k].second, 0.0015);
  }
}

TEST(SigscopeEdges, FindsEveryElementOfNoisyMorseAtTheDefaultSettings) {
  testsupport::TempDir dir;
  // PARIS: 14 elements, 28 edges.
  for (const char* snr : {"20", "10", "6"}) {
    ASSERT_EQ(run(bin("siggen") + " -o m.wav --snr-db " + snr + " morse --wpm 20 --text PARIS", dir.path()).exit_code,
              0);
    auto r = run(bin("sigscope") + " edges m.wav", dir.path());
    EXPECT_EQ(r.exit_code, 0);
    size_t lines = 0;
    // One line is printed per edge, so a missed element or a false edge from noise changes the
    // count.
    for (char c : r.output) lines += c == '\n';
    EXPECT_EQ(lines, 28u) << "SNR " << snr << " dB:\n" << r.output;
  }
}

}  // namespace
