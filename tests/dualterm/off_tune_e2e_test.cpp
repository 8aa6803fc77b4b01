// dualterm's Morse receiver off tune, run as a user would: a recording at
// 10 dB SNR with its tone in tune, a few hertz off, and 50, 200 and 500 Hz
// off the receive tone, decoded with and without --track into the write
// file; a signal the detector cannot read prints nothing, and --track finds
// one within its range on the first letter. A minute of band noise alone
// prints nothing either.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run.h"

using testsupport::bin;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

constexpr const char* kText = "CQ CQ DE TEST TEST K";

// Decodes `wav` (in `dir`) in MORSE, listening at 800 Hz, into the default
// write file.
std::string decode(const TempDir& dir, const std::string& wav, bool track) {
  write_file(dir.file("keys.txt"), "0.1 A-F3\n+0.1 Enter\neof+1 A-F3\n+0.1 C-C\n");
  auto r = run(bin("dualterm") + " --screen headless --clock fast --max-seconds 300 --keys keys.txt --rx " + wav +
                   " --mark-hz 800 --shift-hz 0" + (track ? " --track" : ""),
               dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  return read_file(dir.file("F3-TEXT.KES"));
}

struct OffTune {
  const char* name;
  double tone_hz;
  bool decodes, decodes_tracking;  // the whole text, or nothing at all
};

class MorseOffTune : public ::testing::TestWithParam<OffTune> {};

TEST_P(MorseOffTune, DecodesTheTextOrPrintsNothing) {
  const OffTune& c = GetParam();
  TempDir dir;
  auto g = run(bin("siggen") + " -o in.wav --rate 11025 --snr-db 10 morse --text '" + kText + "' --tone-hz " +
                   std::to_string(c.tone_hz),
               dir.path());
  ASSERT_EQ(g.exit_code, 0) << g.output;
  for (bool track : {false, true}) {
    const bool decodes = track ? c.decodes_tracking : c.decodes;
    EXPECT_EQ(decode(dir, "in.wav", track), decodes ? kText : "") << (track ? "with --track" : "without --track");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tones, MorseOffTune,
    ::testing::Values(OffTune{"in_tune", 800, true, true}, OffTune{"8_hz_off", 808, true, true},
                      OffTune{"50_hz_off", 850, false, true},
                      // Outside the 150 Hz the tracking searches.
                      OffTune{"200_hz_off", 1000, false, false}, OffTune{"500_hz_off", 1300, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MorseNoise, AMinuteOfBandNoiseAlonePrintsNothing) {
  TempDir dir;
  // A 60 s lead of noise either side of one space: nothing keyed at all.
  auto g = run(bin("siggen") + " -o noise.wav --rate 11025 --snr-db 0 --seed 7 morse --lead-s 30 --text ' '",
               dir.path());
  ASSERT_EQ(g.exit_code, 0) << g.output;
  for (bool track : {false, true}) EXPECT_EQ(decode(dir, "noise.wav", track), "") << (track ? "with --track" : "");
}

}  // namespace
