// AFC on the RTTY pair (--track): which signal it settles on, how it
// follows a drifting one, and what it leaves alone, on generated signals
// read through the interface model as the terminal reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/rtty_interface.h"
#include "tools/sigscope/analysis.h"
#include "tools/siggen/signal_gen.h"

namespace {

using pc::VTime;
using pc::audio::MemorySource;
using pc::audio::RttyInterface;
using pc::audio::RttySettings;

constexpr uint32_t kRate = 8000;
constexpr uint8_t kRtsHigh = 0x02;

VTime at_seconds(double s) { return pc::seconds_to_units(s); }

const std::string kText =
    "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 RYRYRYRYRY CQ CQ DE TEST TEST K "
    "NOW IS THE TIME FOR ALL GOOD MEN TO COME TO THE AID OF THE PARTY 73";

struct Trace {
  int bit_errors = 0, bits = 0;
  double worst_offset_error_hz = 0;  // over the bits counted, against the signal's offset
  double final_offset_hz = 0;
};

// Reads the comparator (RTS high) at every bit centre, the model's latency
// later, from `skip_s` on, and the offset found against the signal's
// offset at that time.
Trace follow(const siggen::RttyParams& sig, const std::vector<float>& audio, const RttySettings& settings,
             double offset_hz, double drift_hz_per_s, double skip_s) {
  RttyInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), kRate), settings);
  const bool mark_high = settings.shift_hz < 0;  // mark is the lower tone with a positive shift
  Trace r;
  double t_bits = 0;
  for (auto [level, length] : siggen::rtty_bits(sig)) {
    for (double k = 0.5; k < length; k += 1.0) {
      const double t = (t_bits + k) / sig.baud;
      if (t < skip_s || t * kRate >= double(audio.size())) continue;
      const bool upper = model.lines(at_seconds(t + model.delay_seconds()), kRtsHigh) != 0;
      r.bit_errors += (upper == mark_high ? 1 : 0) != level;
      ++r.bits;
      r.worst_offset_error_hz =
          std::max(r.worst_offset_error_hz, std::fabs(model.offset_hz() - (offset_hz + drift_hz_per_s * t)));
    }
    t_bits += length;
  }
  r.final_offset_hz = model.offset_hz();
  return r;
}

TEST(Afc, FindsAndFollowsTheSignalNotItsSidebandsNorANeighbour) {
  struct Case {
    const char* what;
    double shift_hz, baud, snr_db, offset_hz, drift_hz_per_s;
    double neighbour_hz, neighbour_db;  // a second station keying other text; 0 dB: none
    double skip_s;                      // the time to find the signal
  };
  const Case cases[] = {
      // A strong signal's keying sidebands stand out of the spectrum
      // beside its tones, and fit under a 170 Hz pair of filters.
      {"strong, 100 Hz above, 170 Hz shift", 170, 45.45, 20, 100, 0, 0, 0, 1.5},
      {"100 Hz below at 0 dB, 850 Hz shift", 850, 50, 0, -100, 0, 0, 0, 1.5},
      {"100 Hz above at 0 dB, 170 Hz shift", 170, 45.45, 0, 100, 0, 0, 0, 1.5},
      // In tune from the start, then followed by the fine loop.
      {"drifting 1 Hz/s, 170 Hz shift", 170, 45.45, 0, 0, 1, 0, 0, 0},
      {"drifting -1 Hz/s, 850 Hz shift", 850, 50, 0, 0, -1, 0, 0, 0},
      // In tune beside a louder station inside the search range: the pair
      // that fits is kept.
      {"in tune beside one 6 dB louder 250 Hz above", 170, 45.45, 0, 0, 0, 250, 6, 0},
      {"in tune beside one 10 dB louder 240 Hz below", 850, 50, 0, 0, 0, -240, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    siggen::RttyParams sig;
    sig.text = kText, sig.baud = c.baud, sig.shift_hz = c.shift_hz, sig.amplitude = 0.1;
    auto audio = siggen::rtty_signal(sig, kRate, c.offset_hz, c.drift_hz_per_s);
    siggen::add_noise(audio, kRate, c.snr_db, sig.amplitude, 3);
    if (c.neighbour_db != 0) {
      siggen::RttyParams other = sig;
      other.text = "VVV VVV DE OTHER STATION QRL? " + std::string(kText.rbegin(), kText.rend());
      other.amplitude = sig.amplitude * std::pow(10.0, c.neighbour_db / 20);
      auto loud = siggen::rtty_signal(other, kRate, c.neighbour_hz);
      for (size_t n = 0; n < std::min(audio.size(), loud.size()); ++n) audio[n] += loud[n];
    }
    RttySettings s;
    s.shift_hz = c.shift_hz, s.baud = c.baud, s.track = true;
    Trace r = follow(sig, audio, s, c.offset_hz, c.drift_hz_per_s, c.skip_s);
    EXPECT_GT(r.bits, 600);
    EXPECT_EQ(r.bit_errors, 0);
    EXPECT_LT(r.worst_offset_error_hz, 6);
  }
}

// What the AFC must not move for: band noise, and an idle line's single
// tone off frequency (it fits under either filter of a pair). Meanwhile
// the line rests on mark rather than show noise as characters.
TEST(Afc, NoiseAndAnIdleToneDoNotMoveThePairAndNoiseLeavesTheLineAtRest) {
  struct Case {
    const char* what;
    double tone_hz;  // 0: noise alone
    bool rests;
  };
  const Case cases[] = {{"noise", 0, true}, {"a steady tone 100 Hz above mark", 1375, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> audio(size_t(20 * kRate), 0.0f);
    if (c.tone_hz > 0) audio = siggen::tone_signal(c.tone_hz, 20, kRate, 0.1);
    siggen::add_noise(audio, kRate, 0, 0.1, 5);
    RttySettings s;
    s.shift_hz = 170, s.baud = 45.45, s.track = true;
    RttyInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), kRate), s);
    int changes = 0;
    uint8_t last = model.lines(at_seconds(0.0), kRtsHigh);
    for (double t = 0.001; t < 19.5; t += 0.001) {
      const uint8_t msr = model.lines(at_seconds(t), kRtsHigh);
      changes += msr != last;
      last = msr;
      ASSERT_EQ(model.offset_hz(), 0.0) << "at " << t << " s";
    }
    if (c.rests) {
      EXPECT_EQ(changes, 0);
      EXPECT_EQ(last, 0);  // mark, the lower tone
    }
  }
}

// The generator's drift moves every tone from the start of the file.
TEST(Siggen, DriftMovesEveryToneSteadilyFromTheStart) {
  auto tone = siggen::tone_signal(1000, 10, kRate, 0.5, 2.0);
  for (const auto& p : sigscope::track(tone, kRate, 1.0)) EXPECT_NEAR(p.hz, 1000 + 2.0 * (p.time_s + 0.5), 0.5) << p.time_s;
  // The idle mark before and after an RTTY text of about 5 s.
  siggen::RttyParams sig;
  sig.text = "RYRY", sig.lead_s = 2;
  auto rtty = siggen::rtty_signal(sig, kRate, 10, -1.0);
  const double end_s = double(rtty.size()) / kRate;
  auto points = sigscope::track(rtty, kRate, 0.5);
  ASSERT_GT(points.size(), 4u);
  EXPECT_NEAR(points.front().hz, 1275 + 10 - 0.25, 0.5);
  const auto& last = points[size_t(std::floor((end_s - 0.5) / 0.5)) - 1];
  EXPECT_NEAR(last.hz, 1275 + 10 - (last.time_s + 0.25), 0.5);
}

}  // namespace
