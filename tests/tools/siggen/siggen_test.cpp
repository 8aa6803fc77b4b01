// siggen as the user runs it, measured by sigscope, and the generator's
// encoders.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "platform/audio/sample_io.h"
#include "tests/support/run.h"
#include "tools/siggen/signal_gen.h"
#include "tools/sigscope/analysis.h"

namespace {

using testsupport::bin;
using testsupport::run;

TEST(Siggen, BaudotEncodingShiftsOnlyWhenTheCharacterNeedsIt) {
  // LTRS first; R Y; FIGS 1; space and CR LF in either shift; LTRS A.
  EXPECT_EQ(siggen::baudot_encode("RY1 \nA"),
            (std::vector<uint8_t>{31, 10, 21, 27, 29, 4, 2, 8, 31, 24}));
}

TEST(Siggen, BaudotDecodingPrintsWhatATeleprinterWould) {
  EXPECT_EQ(siggen::baudot_decode(siggen::baudot_encode("RY1 \nA")), "RY1 \nA");
  // A lost LTRS: the space does not unshift, A (24) prints as its figure.
  EXPECT_EQ(siggen::baudot_decode({31, 27, 29, 4, 24}), "1 -");
}

TEST(Siggen, RttyFramesAreStartDataStopAtTheBaudRate) {
  siggen::RttyParams sig;
  sig.text = "E";  // LTRS (11111), E (10000)
  sig.lead_s = 0;
  auto bits = siggen::rtty_bits(sig);
  std::vector<std::pair<int, double>> want = {{1, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1.5},
                                              {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1.5}, {1, 0}};
  EXPECT_EQ(bits, want);
}

TEST(Siggen, WritesTonesThatSigscopeMeasuresWithNoiseAndOffset) {
  testsupport::TempDir dir;
  struct Case {
    std::string args;
    double from_s, to_s, hz, tolerance;
  };
  const Case cases[] = {
      {"tone --hz 1234.5 --seconds 2", 0.1, 1.9, 1234.5, 0.1},
      {"tone --hz 1000 --seconds 2 --offset-hz 37 --rate 48000", 0.1, 1.9, 1037, 0.1},
      // The start signal alternates black and white evenly: 1900 Hz on average.
      {"fax --rpm 120 --lines 2 --start-s 2 --stop-s 2", 0.1, 1.9, 1900, 5},
      {"rtty --text RRRR --lead-s 2", 0.1, 1.9, 1275, 0.1},
  };
  for (const Case& c : cases) {
    std::string wav = dir.file("t.wav");
    auto r = run(bin("siggen") + " " + c.args + " -o " + wav);
    ASSERT_EQ(r.exit_code, 0) << c.args << ": " << r.output;
    auto m = run(bin("sigscope") + " freq " + wav + " --from " + std::to_string(c.from_s) + " --to " + std::to_string(c.to_s));
    ASSERT_EQ(m.exit_code, 0) << m.output;
    EXPECT_NEAR(std::stod(m.output), c.hz, c.tolerance) << c.args;
  }
}

TEST(Siggen, NoiseHasTheStatedPowerIn3KHz) {
  std::vector<float> samples(8000 * 10, 0.0f);
  siggen::add_noise(samples, 8000, 10, 0.5, 9);
  double power = 0;
  for (float s : samples) power += double(s) * s;
  power /= double(samples.size());
  double want = 0.125 / 10 * (4000.0 / 3000.0);  // tone power / SNR, spread over 4 kHz
  EXPECT_NEAR(power, want, want * 0.02);
}

TEST(Siggen, MorseKeyingFollowsParisTiming) {
  siggen::MorseParams sig;
  sig.text = "PARIS PARIS";
  sig.wpm = 12;
  sig.lead_s = 0;
  auto keying = siggen::morse_keying(sig);
  double dot = 1.2 / 12;
  // One PARIS plus the word gap is 50 dots.
  ASSERT_EQ(keying.size(), 28u);
  EXPECT_NEAR(keying[14].first - keying[0].first, 50 * dot, 1e-9);
  EXPECT_NEAR(keying[0].second - keying[0].first, dot, 1e-9);      // P: . - - .
  EXPECT_NEAR(keying[1].second - keying[1].first, 3 * dot, 1e-9);
}

TEST(Siggen, FaxSendsEachPixelOfAWpcPictureAtItsGreyTone) {
  testsupport::TempDir dir;
  // 4 x 2 pixels, low nibble first: line 0 = 0, 15, 5, 10; line 1 = 15, 0, 10, 5.
  std::string wpc(36, '\0');
  wpc[0] = 4, wpc[2] = 2;
  wpc += std::string("\xF0\xA5\x0F\x5A", 4);
  testsupport::write_file(dir.file("pic.wpc"), wpc);
  auto r = run(bin("siggen") + " fax --wpc pic.wpc --rpm 60 --start-s 1 --phasing-lines 0 --stop-s 1 -o fax.wav", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  uint32_t rate = 0;
  auto audio = pc::audio::read_all(dir.file("fax.wav"), rate);
  auto crossings = sigscope::zero_crossings(audio, rate);
  const int grey[2][4] = {{0, 15, 5, 10}, {15, 0, 10, 5}};
  EXPECT_NEAR(sigscope::frequency_hz(crossings, 0.1, 0.9), 1900, 5);  // start: black/white at 300 Hz
  for (int line = 0; line < 2; ++line) {
    for (int x = 0; x < 4; ++x) {
      double start = 1 + line + 0.25 * x;  // one line a second, four pixels
      double want = 1500 + grey[line][x] * 800.0 / 15;
      EXPECT_NEAR(sigscope::frequency_hz(crossings, start + 0.02, start + 0.23), want, 1) << line << "," << x;
    }
  }
  EXPECT_NEAR(sigscope::frequency_hz(crossings, 3.1, 3.9), 1900, 5);  // stop: black/white at 450 Hz
}

}  // namespace
