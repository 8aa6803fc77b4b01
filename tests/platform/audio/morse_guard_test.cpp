// The tone interface's Morse detector beside strong tones off its channel:
// keying 50 Hz off (in a guard channel) or further off (its edges' clicks)
// never raises DCD, keying in the channel keeps every element, and with
// tracking a tone 50 Hz off is tuned in before its first element ends.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/audio/tone_interface.h"
#include "tools/siggen/signal_gen.h"

namespace {

using pc::audio::MemorySource;
using pc::audio::ToneInterface;
using pc::audio::ToneSettings;

constexpr uint32_t kRate = 11025;

struct Keyed {
  std::vector<float> audio;
  std::vector<std::pair<double, double>> keying;
};

Keyed keyed_tone(double tone_hz, double snr_db) {
  siggen::MorseParams sig;
  sig.text = "CQ CQ DE TEST TEST K";
  sig.tone_hz = tone_hz;
  Keyed k;
  k.audio = siggen::morse_signal(sig, kRate, 0, &k.keying);
  siggen::add_noise(k.audio, kRate, snr_db, sig.amplitude, 3);
  return k;
}

// DCD's elements (on, off), read every 0.1 ms, less the model's latency.
std::vector<std::pair<double, double>> dcd_elements(const Keyed& k, bool track) {
  ToneSettings s;
  s.mark_hz = 800, s.shift_hz = 0, s.track = track;
  ToneInterface model(std::make_unique<MemorySource>(k.audio.data(), k.audio.size(), kRate), s, kRate);
  std::vector<std::pair<double, double>> out;
  const double latency = model.delay_seconds(), seconds = double(k.audio.size()) / kRate;
  bool last = false;
  for (double t = 0; t < seconds + latency; t += 1e-4) {
    const bool dcd = model.lines(pc::seconds_to_units(t), 0x02) & 0x80;
    if (dcd && !last) out.push_back({t - latency, 0});
    if (!dcd && last) out.back().second = t - latency;
    last = dcd;
  }
  return out;
}

TEST(MorseGuards, KeyingOffTheChannelNeverRaisesDcdAndKeyingInItKeepsEveryElement) {
  struct Case {
    double offset_hz;
    bool heard;
  };
  for (Case c : {Case{0, true}, Case{8, true}, Case{-8, true}, Case{50, false}, Case{-50, false}, Case{200, false},
                 Case{500, false}}) {
    const Keyed k = keyed_tone(800 + c.offset_hz, 30);
    const auto got = dcd_elements(k, false);
    EXPECT_EQ(got.size(), c.heard ? k.keying.size() : 0) << c.offset_hz << " Hz off";
  }
}

TEST(MorseGuards, TrackingTunesInAToneFiftyHertzOffOnItsFirstElement) {
  const Keyed k = keyed_tone(850, 10);
  const auto got = dcd_elements(k, true);
  ASSERT_EQ(got.size(), k.keying.size());
  // The first element (a dash) starts and ends within a few milliseconds of
  // its time, as every later one does.
  for (size_t e = 0; e < got.size(); ++e) {
    EXPECT_NEAR(got[e].first, k.keying[e].first, 0.012) << "element " << e;
    EXPECT_NEAR(got[e].second, k.keying[e].second, 0.012) << "element " << e;
  }
}

}  // namespace
