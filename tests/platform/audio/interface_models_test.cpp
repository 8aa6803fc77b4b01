// The receive interface models on generated signals: the RTTY interface's
// 4-bit level and comparator, the tone interface's DCD and paddle lines,
// bit decisions in noise and off frequency, and the end of the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/audio/rtty_interface.h"
#include "platform/audio/tone_interface.h"
#include "platform/uart8250.h"
#include "tools/siggen/signal_gen.h"

namespace {

using pc::VTime;
using pc::audio::MemorySource;
using pc::audio::RttyInterface;
using pc::audio::RttySettings;
using pc::audio::ToneInterface;
using pc::audio::ToneSettings;

constexpr uint8_t kRtsHigh = 0x02;

VTime at_seconds(double s) { return pc::seconds_to_units(s); }

struct LevelRange {
  int low = 99, high = -1;
};

LevelRange levels_on_tone(double hz, uint32_t rate, bool reverse, double shift_hz = 850) {
  auto tone = siggen::tone_signal(hz, 1.0, rate);
  RttySettings s;
  s.reverse = reverse, s.shift_hz = shift_hz;
  RttyInterface model(std::make_unique<MemorySource>(tone.data(), tone.size(), rate), s);
  LevelRange r;
  for (double t = 0.2; t < 0.9; t += 0.001) {
    int v = model.lines(at_seconds(t), 0) >> 4;
    r.low = std::min(r.low, v), r.high = std::max(r.high, v);
  }
  return r;
}

// A discriminator across the pair: 2 on the lower tone, 13 on the upper,
// in between for the frequencies between them, on the decided tone's half.
TEST(RttyInterface, LevelRisesAcrossTheMarkSpacePairAndReverseGives15MinusIt) {
  struct Case {
    double hz;
    int low, high;  // allowed level range with normal polarity
  };
  const Case cases[] = {
      {1275, 2, 2}, {2125, 13, 13}, {1700, 7, 8}, {1500, 4, 6}, {1900, 9, 11},
  };
  for (uint32_t rate : {8000u, 11025u, 48000u}) {
    for (const Case& c : cases) {
      for (bool reverse : {false, true}) {
        LevelRange r = levels_on_tone(c.hz, rate, reverse);
        int low = reverse ? 15 - c.high : c.low, high = reverse ? 15 - c.low : c.high;
        EXPECT_GE(r.low, low) << c.hz << " Hz at " << rate << (reverse ? " reverse" : "");
        EXPECT_LE(r.high, high) << c.hz << " Hz at " << rate << (reverse ? " reverse" : "");
      }
    }
  }
}

// The tuning indicator shows a signal 30 Hz off on a 170 Hz shift: both
// ends move by two levels, outward or inward.
TEST(RttyInterface, ThirtyHzOffMovesBothEndsOfTheTraceByTwoLevels) {
  for (double off : {30.0, -30.0}) {
    LevelRange lower = levels_on_tone(1275 + off, 11025, false, 170);
    LevelRange upper = levels_on_tone(1445 + off, 11025, false, 170);
    int step = off > 0 ? 2 : -2;
    EXPECT_EQ(lower.low, 2 + step) << off;
    EXPECT_EQ(lower.high, 2 + step) << off;
    EXPECT_EQ(upper.low, 13 + step) << off;
    EXPECT_EQ(upper.high, 13 + step) << off;
  }
}

TEST(RttyInterface, LevelIsMonotonicInFrequency) {
  int last = -1;
  for (double hz = 1275; hz <= 2125; hz += 85) {
    LevelRange r = levels_on_tone(hz, 8000, false);
    EXPECT_GE(r.low, last) << hz << " Hz";
    last = r.low;
  }
}

// The slicer's decisions on a step sequence of evidence: runs shorter than
// the minimum are noise inside the other tone; longer ones are keying, with
// their edges where the evidence changes.
TEST(RunSlicer, IgnoresRunsShorterThanTheMinimumAndKeepsEdgesOfLongerOnes) {
  struct Case {
    const char* evidence;  // per step: + upper tone, - lower tone, 0 none
    const char* decided;   // expected decision per step: 1 upper, 0 lower
  };
  const Case cases[] = {
      {"----------++----------", "0000000000000000000000"},  // 2-step glitch
      {"------+--+--+--+------", "0000000000000000000000"},  // scattered single steps
      {"----------++++--------", "0000000000111100000000"},  // a full run is kept
      {"-------+0++++++-------", "0000000111111110000000"},  // a weak step inside a run
      {"------++++++++-++-----", "0000001111111111100000"},  // a dip inside a run is no edge
  };
  constexpr unsigned kMinRun = 4, kLag = 10;
  for (const Case& c : cases) {
    pc::audio::RunSlicer slicer(pc::audio::rtty_min_run_rules(kMinRun), kLag, 0);
    std::string evidence = c.evidence, decided;
    evidence += std::string(kLag, evidence.back());  // flush the lag
    for (size_t k = 0; k < evidence.size(); ++k) {
      bool upper = slicer.push(evidence[k] == '+' ? 1.0f : evidence[k] == '-' ? -1.0f : 0.0f);
      if (k + 1 >= kLag) decided += upper ? '1' : '0';
    }
    EXPECT_EQ(decided.substr(0, std::string(c.decided).size()), c.decided) << c.evidence;
  }
}

// Runs of the decided line for runs of evidence (tone, steps; tone 2: no
// evidence) between two idles on the lower tone, 20 steps per bit; the
// leading idle is left out.
std::vector<std::pair<int, int>> decided_runs(const std::vector<std::pair<int, int>>& runs, unsigned rest_tone = 0,
                                              unsigned* rest_after = nullptr) {
  constexpr double kStepsPerBit = 20;
  constexpr unsigned kLag = 80;
  pc::audio::RunSlicer slicer(pc::audio::rtty_grid_run_rules(kStepsPerBit), kLag, rest_tone);
  std::vector<int> line;
  auto feed = [&](int tone, int steps) {
    for (int k = 0; k < steps; ++k) {
      bool upper = slicer.push(tone == 2 ? 0.0f : tone ? 1.0f : -1.0f);
      line.push_back(upper ? 1 : 0);
    }
  };
  feed(0, 400);
  for (auto [tone, steps] : runs) feed(tone, steps);
  feed(0, 400);
  std::vector<std::pair<int, int>> out;
  for (size_t k = 400 + kLag - 1; k < line.size(); ++k) {
    if (out.empty() || out.back().first != line[k]) out.push_back({line[k], 0});
    ++out.back().second;
  }
  if (rest_after) *rest_after = slicer.rest_tone();
  return out;
}

TEST(RunSlicer, KeepsTheBitGridOfAStartStopLine) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> in, out;  // runs after the idle; out ends with the idle
  } cases[] = {
      {"whole bits and a 1.5-bit stop stay as sent", {{1, 20}, {0, 40}, {1, 60}, {0, 30}, {1, 20}},
       {{1, 20}, {0, 40}, {1, 60}, {0, 30}, {1, 20}, {0, 0}}},
      {"the other tone never lasts a half bit more: a data bit does not spill into the stop",
       {{1, 45}, {0, 25}, {1, 20}}, {{1, 42}, {0, 28}, {1, 20}, {0, 0}}},
      {"a 0.3-bit glitch is no bit", {{1, 20}, {0, 6}, {1, 14}}, {{1, 40}, {0, 0}}},
      {"silence after the signal holds the tone", {{1, 20}, {0, 30}, {2, 2000}}, {{1, 20}, {0, 0}}},
  };
  for (const Case& c : cases) {
    auto got = decided_runs(c.in);
    ASSERT_EQ(got.size(), c.out.size()) << c.what;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].first, c.out[k].first) << c.what << ", run " << k;
      if (k + 1 < got.size()) {
        EXPECT_EQ(got[k].second, c.out[k].second) << c.what << ", run " << k;
      }
    }
  }
}

TEST(RunSlicer, TheRestToneIsTheToneOfTheIdleLine) {
  // Set up for the upper tone, the slicer is told otherwise by the idle,
  // and lets the lower tone hold the 1.5-bit stop.
  unsigned rest = 1;
  auto got = decided_runs({{1, 20}, {0, 30}, {1, 20}}, 1, &rest);
  EXPECT_EQ(rest, 0u);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1].second, 30);
}

TEST(RttyInterface, ComparatorOnRtsHighChangesAtTheCentreFrequency) {
  for (double hz : {1650.0, 1690.0, 1710.0, 1750.0}) {
    auto tone = siggen::tone_signal(hz, 1.0, 8000);
    RttyInterface model(std::make_unique<MemorySource>(tone.data(), tone.size(), 8000), RttySettings{});
    bool above = hz > 1700;
    for (double t = 0.3; t < 0.9; t += 0.01) {
      uint8_t msr = model.lines(at_seconds(t), kRtsHigh);
      ASSERT_EQ(msr, above ? 0x80 : 0x00) << hz << " Hz at " << t << " s";
    }
  }
}

// Compares the line decision at each bit centre, read the model's latency
// later, with the bits sent.
int bit_errors(const siggen::RttyParams& sig, const std::vector<float>& audio, uint32_t rate, double latency_s,
               const std::function<int(VTime)>& decide, double skip_s = 0.0) {
  int errors = 0;
  double t_bits = 0;
  for (auto [level, length] : siggen::rtty_bits(sig)) {
    // Sample every whole bit of the run at its centre.
    for (double k = 0.5; k < length; k += 1.0) {
      double t = (t_bits + k) / sig.baud;
      if (t < skip_s || t * rate >= audio.size()) continue;
      if (decide(at_seconds(t + latency_s)) != level) ++errors;
    }
    t_bits += length;
  }
  return errors;
}

TEST(RttyInterface, DecidesEveryBitRightAt10DbSnrAndOffFrequencyWithTracking) {
  struct Case {
    double shift_hz, baud, snr_db, offset_hz;
    bool track;
    double skip_s;
  };
  const Case cases[] = {
      {850, 45.45, 10, 0, false, 0},
      {170, 45.45, 10, 0, false, 0},
      {850, 100, 12, 0, false, 0},
      {850, 50, 0, 0, false, 0},  // at 0 dB SNR in 3 kHz the matched filters still see every bit
      {170, 45.45, 0, 0, false, 0},
      {170, 45.45, 15, 35, true, 2.0},  // 35 Hz off a 29 Hz filter: only tracking finds it
      {850, 45.45, 10, 150, true, 2.0},  // far outside the filters: found in the spectrum
      {170, 45.45, 10, -120, true, 2.0},
  };
  for (const Case& c : cases) {
    siggen::RttyParams sig;
    sig.text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 RYRYRYRYRY";
    sig.baud = c.baud, sig.shift_hz = c.shift_hz;
    const uint32_t rate = 8000;
    auto audio = siggen::rtty_signal(sig, rate, c.offset_hz);
    siggen::add_noise(audio, rate, c.snr_db, sig.amplitude, 7);
    RttySettings s;
    s.shift_hz = c.shift_hz, s.baud = c.baud, s.track = c.track;
    RttyInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), rate), s);
    // Mark (the lower tone) is level 0..4: bit 1.
    auto mark = [&](VTime t) { return (model.lines(t, 0) >> 4) < 8 ? 1 : 0; };
    int errors = bit_errors(sig, audio, rate, model.delay_seconds(), mark, c.skip_s);
    EXPECT_EQ(errors, 0) << "shift " << c.shift_hz << ", " << c.baud << " Bd, " << c.snr_db << " dB, offset "
                         << c.offset_hz;
    if (c.track) {
      EXPECT_NEAR(model.offset_hz(), c.offset_hz, 5);
    }
  }
}

// The 5-bit codes a start-stop receiver reads from a line sampled at
// `rate` (1: space): each start edge, then the data bits at their centres.
std::vector<uint8_t> line_codes(const std::vector<uint8_t>& line, uint32_t rate, double baud) {
  const double bit = rate / baud;
  std::vector<uint8_t> codes;
  for (size_t n = 1; n < line.size();) {
    if (!line[n] || line[n - 1]) {
      ++n;
      continue;
    }
    uint8_t code = 0;
    for (int j = 1; j <= 5; ++j) {
      const size_t at = n + size_t((j + 0.5) * bit);
      code = uint8_t(code << 1 | (at < line.size() && !line[at]));  // mark, the lower tone, is 1
    }
    codes.push_back(code);
    n += size_t(6.5 * bit);
  }
  return codes;
}

// The codes read from the detector's decided line (the upper tone: space).
std::vector<uint8_t> read_codes(pc::audio::RttyDetector& det, const std::vector<float>& audio, uint32_t rate,
                                double baud) {
  std::vector<uint8_t> line(audio.size());
  for (size_t n = 0; n < audio.size(); ++n) det.process(audio[n]), line[n] = det.upper();
  return line_codes(line, rate, baud);
}

// The character reader decides each data bit from the filtered tones summed
// in phase over the bit; off tune they turn, and the sums are turned back
// by the frequency error the channels hear, so 30 Hz off (two thirds of a
// turn over a 45.45-baud bit, which would all but cancel the sum) reads as
// well as in tune.
TEST(RttyDetector, ReadsEveryCharacterInNoiseInTuneAndThirtyHzOff) {
  struct Case {
    double shift_hz, baud, offset_hz;
  };
  const Case cases[] = {{170, 45.45, 0}, {170, 45.45, 30}, {170, 45.45, -30}, {850, 50, 30}, {850, 50, -30}};
  for (const Case& c : cases) {
    siggen::RttyParams sig;
    sig.text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 RYRYRYRYRY";
    sig.baud = c.baud, sig.shift_hz = c.shift_hz, sig.mark_hz = 1275;
    const uint32_t rate = 8000;
    auto audio = siggen::rtty_signal(sig, rate, c.offset_hz);
    siggen::add_noise(audio, rate, 0, sig.amplitude, 3);
    RttySettings s;
    s.mark_hz = 1275, s.shift_hz = c.shift_hz, s.baud = c.baud, s.data_bits = 5;
    pc::audio::RttyDetector det(s, rate);
    EXPECT_EQ(read_codes(det, audio, rate, c.baud), siggen::baudot_encode(sig.text))
        << "shift " << c.shift_hz << ", offset " << c.offset_hz;
  }
}

// The codes the character reader reads from a 45.45-baud, 170 Hz recording.
std::vector<uint8_t> read_45_170(const std::vector<float>& audio, uint32_t rate) {
  RttySettings s;
  s.mark_hz = 1275, s.shift_hz = 170, s.baud = 45.45, s.data_bits = 5;
  pc::audio::RttyDetector det(s, rate);
  return read_codes(det, audio, rate, s.baud);
}

// Off tune a run's filtered tone turns as each keying edge settles, so the
// reader sums runs in phase only near tune: a signal drifting from in tune
// to 68 Hz off reads every character (summed in phase all the way, 9 were
// wrong).
TEST(RttyDetector, ReadsASignalDriftingFarOffTune) {
  siggen::RttyParams sig;
  for (int k = 0; k < 3; ++k) sig.text += "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 RYRYRYRYRY ";
  sig.baud = 45.45, sig.shift_hz = 170, sig.mark_hz = 1275;
  const uint32_t rate = 11025;
  auto audio = siggen::rtty_signal(sig, rate, 0, 2);
  siggen::add_noise(audio, rate, 6, sig.amplitude, 4);
  EXPECT_EQ(read_45_170(audio, rate), siggen::baudot_encode(sig.text));
}

// The reader sums each run of one tone in phase over its bits only as far
// as the tones keep their phase from bit to bit. A sender whose tone
// starts at a new phase with every bit (switched oscillators, a PIT
// reloaded each bit) reads bit by bit, as well as it always did.
TEST(RttyDetector, ReadsATonePhaseJumpingAtEveryBitBitByBit) {
  siggen::RttyParams sig;
  sig.text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 RYRYRYRYRY";
  sig.baud = 45.45, sig.shift_hz = 170, sig.mark_hz = 1275;
  const uint32_t rate = 8000;
  std::vector<float> audio;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> turn(0, 2 * std::numbers::pi);
  double t_bits = 0;
  for (auto [level, length] : siggen::rtty_bits(sig)) {
    const double hz = level ? sig.mark_hz : sig.mark_hz + sig.shift_hz, phase = turn(rng);
    t_bits += length;
    for (size_t n = audio.size(); double(n) * sig.baud / rate < t_bits; ++n)
      audio.push_back(float(sig.amplitude * std::sin(phase + 2 * std::numbers::pi * hz * double(n) / rate)));
  }
  siggen::add_noise(audio, rate, 0, sig.amplitude, 3);
  EXPECT_EQ(read_45_170(audio, rate), siggen::baudot_encode(sig.text));
}

// The interface hands the detector its samples a block at a time (all
// those up to a read); the decided line, the level and the offset must be
// those of one sample at a time, whatever the block lengths: inside a step,
// across steps and the 1024-sample renormalisation, longer than the
// replayed history, and with the tracking that may retune after any sample.
TEST(RttyDetector, BlocksOfSamplesDecideAsOneSampleAtATime) {
  for (bool track : {false, true}) {
    siggen::RttyParams sig;
    sig.text = "RYRYRY THE QUICK BROWN FOX 0123456789";
    sig.baud = 45.45, sig.shift_hz = 170, sig.mark_hz = 1275;
    const uint32_t rate = 8000;
    auto audio = siggen::rtty_signal(sig, rate, track ? 60 : 0);
    siggen::add_noise(audio, rate, 3, sig.amplitude, 5);
    RttySettings s;
    s.mark_hz = 1275, s.shift_hz = 170, s.baud = 45.45, s.data_bits = 5, s.track = track;
    pc::audio::RttyDetector one(s, rate), blocks(s, rate);
    const size_t lengths[] = {1, 7, 13, 100, 1023, 3000, 2};
    size_t n = 0, changes = 0;
    bool upper = false;
    for (size_t k = 0; n < audio.size(); ++k) {
      const size_t count = std::min(lengths[k % std::size(lengths)], audio.size() - n);
      blocks.process(audio.data() + n, count);
      for (size_t end = n + count; n < end; ++n) {
        one.process(audio[n]);
        changes += one.upper() != upper, upper = one.upper();
      }
      ASSERT_EQ(blocks.upper(), one.upper()) << "track " << track << ", sample " << n;
      ASSERT_EQ(blocks.level(), one.level()) << "track " << track << ", sample " << n;
      ASSERT_EQ(blocks.offset_hz(), one.offset_hz()) << "track " << track << ", sample " << n;
    }
    EXPECT_GT(changes, 50u) << "track " << track;  // the signal was decoded, not silence compared
    if (track) {
      EXPECT_NEAR(one.offset_hz(), 60, 10);  // found and followed: retuned and replayed
    }
  }
}

// The interface holds back the samples that only add to a step until the
// samples that end it come, and answers a repeated read from the last one:
// reads at any times, several at one time and with either RTS level, see
// the lines of a detector that heard every sample up to the read.
TEST(RttyInterface, ReadsAtAnyTimesSeeTheLinesOfEverySampleHeard) {
  siggen::RttyParams sig;
  sig.text = "RYRYRY THE QUICK BROWN FOX 0123456789";
  sig.baud = 45.45, sig.shift_hz = 170, sig.mark_hz = 1275;
  const uint32_t rate = 11025;
  auto audio = siggen::rtty_signal(sig, rate);
  siggen::add_noise(audio, rate, 3, sig.amplitude, 5);
  RttySettings s;
  s.mark_hz = 1275, s.shift_hz = 170, s.baud = 45.45, s.data_bits = 5;
  RttyInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), rate), s);
  pc::audio::RttyDetector one(s, rate);
  const size_t gaps[] = {1, 5, 12, 0, 31, 0, 0, 240, 3, 1100, 7};
  size_t heard = 0, changes = 0;
  int level = -1;
  for (size_t k = 0, n = 0; n < audio.size(); ++k, n += gaps[k % std::size(gaps)]) {
    const pc::VTime at = pc::sample_time(n, rate);
    for (; heard <= n; ++heard) one.process(audio[heard]);
    const uint8_t low = model.lines(at, 0), high = model.lines(at, pc::uart::kMcrRts);
    ASSERT_EQ(low >> 4, one.level()) << "sample " << n;
    ASSERT_EQ(bool(high & pc::uart::kMsrDcd), one.comparator()) << "sample " << n;
    ASSERT_EQ(model.lines(at, 0), low) << "sample " << n;
    changes += one.level() != level, level = one.level();
  }
  EXPECT_GT(changes, 50u);  // the signal was decoded, not silence compared
}

TEST(RttyInterface, FiltersFollowTheTickRateOfTheRttyTerminal) {
  // The terminal's 45-baud PIT divisor ticks at 45.03 baud: the filters and
  // the bit grid take the standard rate on the air. 300 baud is none.
  struct Case {
    double tick_baud, sent_baud;
  };
  for (auto [tick_baud, baud] : {Case{45.03, 45.45}, Case{45.45, 45.45}, Case{100, 100}, Case{300, 300}}) {
    siggen::RttyParams sig;
    sig.text = "RYRY THE QUICK BROWN FOX 0123456789";
    sig.baud = baud;
    const uint32_t rate = 11025;
    auto audio = siggen::rtty_signal(sig, rate);
    siggen::add_noise(audio, rate, 12, sig.amplitude, 2);
    RttyInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), rate), RttySettings{});
    // The terminal's tick at 10 x the baud rate: four reads with RTS low,
    // one with RTS high.
    double tick = 1.0 / (10 * tick_baud);
    for (int k = 0; k < 30; ++k) {
      for (int r = 0; r < 4; ++r) model.lines(at_seconds(k * tick), 0);
      model.lines(at_seconds(k * tick), kRtsHigh);
    }
    // 45.45 baud is 9 % from the default 50: the bit grid needs the rate.
    EXPECT_NEAR(model.filter_baud(), baud, 0.002 * baud) << tick_baud << " Bd ticks";
    auto mark = [&](VTime t) { return (model.lines(t, 0) >> 4) < 8 ? 1 : 0; };
    EXPECT_EQ(bit_errors(sig, audio, rate, model.delay_seconds(), mark, 0.2), 0)
        << tick_baud << " Bd ticks";
  }
}

// The baud measurement samples at 2000 ticks/s and counts runs of mark
// levels: every keying edge must cross the undecided band 5..10 within one
// tick, and the level must not chatter on a clean signal.
TEST(RttyInterface, CleanEdgesCrossTheUndecidedBandWithinOneTickAtTheMeasurementRate) {
  for (double shift : {850.0, 170.0}) {
    for (double baud : {45.45, 75.0}) {
      siggen::RttyParams sig;
      sig.text = "RYRYRYRYRYRYRYRYRYRY";
      sig.baud = baud, sig.shift_hz = shift;
      const uint32_t rate = 11025;
      auto audio = siggen::rtty_signal(sig, rate);
      RttySettings s;
      s.shift_hz = shift;
      RttyInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), rate), s);
      const double tick = 1.0 / 2000;
      std::vector<int> classes;  // 0 mark (lower tone), 1 undecided, 2 space
      for (int k = 0; k * tick < double(audio.size()) / rate; ++k) {
        uint8_t low = 0;
        for (int r = 0; r < 4; ++r) low = model.lines(at_seconds(k * tick), 0);
        model.lines(at_seconds(k * tick), kRtsHigh);
        int v = low >> 4;
        if (k * tick > 0.3) classes.push_back(v < 5 ? 0 : v > 10 ? 2 : 1);
      }
      EXPECT_NEAR(model.filter_baud(), 200, 20);
      int edges = 0, longest_undecided = 0, run = 0, last = classes.front();
      for (int c : classes) {
        run = c == 1 ? run + 1 : 0;
        longest_undecided = std::max(longest_undecided, run);
        if (c != 1 && c != last) ++edges, last = c;
      }
      SCOPED_TRACE(std::to_string(shift) + " Hz shift, " + std::to_string(baud) + " Bd");
      EXPECT_LE(longest_undecided, 1);
      // RY: 5 data bits alternate, start and stop add one edge each way.
      int expected = 0, prev = 1;
      double t_bits = 0;
      for (auto [level, length] : siggen::rtty_bits(sig)) {
        if (t_bits / baud > 0.31 && level != prev) ++expected;
        prev = level, t_bits += length;
      }
      EXPECT_NEAR(edges, expected, 1);
    }
  }
}

// Edge times of the DCD line, read every 0.1 ms, less the model's latency.
std::vector<std::pair<double, bool>> dcd_edges(ToneInterface& model, double seconds) {
  std::vector<std::pair<double, bool>> edges;
  bool last = false;
  const double latency = model.delay_seconds();
  for (double t = 0; t < seconds + latency; t += 1e-4) {
    bool dcd = model.lines(at_seconds(t), kRtsHigh) & 0x80;
    if (dcd != last) edges.push_back({t - latency, dcd});
    last = dcd;
  }
  return edges;
}

// The filter is matched to the dot (20 WPM until told otherwise): edges
// within 0.15 of that dot at 15 to 30 WPM, once the first half second of
// keying has shown the tone's level.
TEST(ToneInterface, DcdFollowsAKeyedTonesEdgesWithinAFractionOfADotAt20DbSnr) {
  struct Case {
    uint32_t rate;
    double wpm;
  };
  for (Case c : {Case{8000, 15}, Case{8000, 30}, Case{11025, 15}, Case{11025, 30}, Case{48000, 15}, Case{48000, 30}}) {
    {
      const uint32_t rate = c.rate;
      const double wpm = c.wpm;
      siggen::MorseParams sig;
      sig.text = "CQ CQ DE TEST K";
      sig.wpm = wpm;
      sig.tone_hz = 700;
      std::vector<std::pair<double, double>> keying;
      auto audio = siggen::morse_signal(sig, rate, 0, &keying);
      siggen::add_noise(audio, rate, 20, sig.amplitude, 3);
      ToneSettings s;
      s.mark_hz = 700, s.shift_hz = 0;
      ToneInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), rate), s);
      auto edges = dcd_edges(model, double(audio.size()) / rate);
      ASSERT_EQ(edges.size(), 2 * keying.size()) << rate << " Hz, " << wpm << " wpm";
      for (size_t k = 0; k < keying.size(); ++k) {
        EXPECT_TRUE(edges[2 * k].second);
        if (keying[k].first < keying[0].first + 0.5) continue;
        const double tolerance = 0.15 * 1.2 / 20;
        EXPECT_NEAR(edges[2 * k].first, keying[k].first, tolerance) << "on edge " << k << " at " << rate;
        EXPECT_NEAR(edges[2 * k + 1].first, keying[k].second, tolerance) << "off edge " << k << " at " << rate;
      }
    }
  }
}

// Without tracking the Morse detector runs each filter over a block, then
// the keying: its decisions and levels are those of one sample at a time.
TEST(ToneInterface, MorseBlocksDecideAsOneSampleAtATime) {
  const uint32_t rate = 11025;
  std::vector<float> audio(size_t(rate) / 2, 0.0f);  // silence first
  std::mt19937 rng(4);
  for (int element = 0; element < 40; ++element) {
    const size_t on = size_t(rate * (rng() % 2 ? 0.06 : 0.18)), off = size_t(rate * 0.06 * (1 + rng() % 3));
    for (size_t n = 0; n < on; ++n) audio.push_back(0.3f * float(std::sin(2 * std::numbers::pi * 800 * double(audio.size()) / rate)));
    audio.insert(audio.end(), off, 0.0f);
  }
  siggen::add_noise(audio, rate, 0, 0.3, 6);
  ToneSettings s;
  s.mark_hz = 800, s.shift_hz = 0;
  ToneInterface one(nullptr, s, rate), blocks(nullptr, s, rate);
  const size_t lengths[] = {1, 7, 255, 256, 257, 1000, 3};
  size_t changes = 0;
  bool dcd = false;
  for (size_t k = 0, n = 0; n < audio.size(); ++k) {
    const size_t count = std::min(lengths[k % std::size(lengths)], audio.size() - n);
    blocks.process_block(audio.data() + n, count);
    for (size_t end = n + count; n < end; ++n) {
      one.process(audio[n]);
      changes += one.dcd() != dcd, dcd = one.dcd();
    }
    ASSERT_EQ(blocks.dcd(), one.dcd()) << "sample " << n;
    ASSERT_EQ(blocks.noise_floor(), one.noise_floor()) << "sample " << n;
    ASSERT_EQ(blocks.peak(), one.peak()) << "sample " << n;
  }
  EXPECT_GT(changes, 40u);  // keyed, not silence compared
}

TEST(ToneInterface, TrackingFindsAMorseToneFarOffFrequency) {
  siggen::MorseParams sig;
  sig.text = "TEST TEST TEST TEST TEST TEST";
  sig.tone_hz = 800 + 110;
  std::vector<std::pair<double, double>> keying;
  auto audio = siggen::morse_signal(sig, 8000, 0, &keying);
  siggen::add_noise(audio, 8000, 15, sig.amplitude, 4);
  ToneSettings s;
  s.mark_hz = 800, s.shift_hz = 0, s.track = true;
  ToneInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), 8000), s);
  auto edges = dcd_edges(model, double(audio.size()) / 8000);
  EXPECT_NEAR(model.offset_hz(), 110, 5);
  // From the third second on every element is seen at its time.
  size_t first = 0;
  while (first < keying.size() && keying[first].first < 3.0) ++first;
  ASSERT_LT(first, keying.size());
  size_t e = 0;
  while (e < edges.size() && edges[e].first < keying[first].first - 0.01) ++e;
  ASSERT_EQ(edges.size() - e, 2 * (keying.size() - first));
  for (size_t k = first; k < keying.size(); ++k, e += 2) {
    EXPECT_NEAR(edges[e].first, keying[k].first, 0.006) << "element " << k;
    EXPECT_NEAR(edges[e + 1].first, keying[k].second, 0.006) << "element " << k;
  }
}

TEST(ToneInterface, StaysLowOnNoiseAloneAndAfterTheInputEnds) {
  std::vector<float> audio(8000 * 3, 0.0f);
  siggen::add_noise(audio, 8000, 0, 0.5, 11);
  for (bool track : {false, true}) {
    ToneSettings s;
    s.shift_hz = 0, s.mark_hz = 800, s.track = track;
    ToneInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), 8000), s);
    int high = 0;
    for (double t = 0.5; t < 6; t += 0.001) high += (model.lines(at_seconds(t), kRtsHigh) & 0x80) ? 1 : 0;
    EXPECT_LT(high, 20) << (track ? "tracking" : "");  // isolated noise peaks at most, out of 5500 reads
    EXPECT_EQ(model.offset_hz(), 0.0) << "noise alone moved the filter";
  }
}

TEST(ToneInterface, TheModeKeyAloneGivesTheCharacterReader) {
  // The program switches from Morse to RTTY and changes nothing else: the
  // pair takes its character length at once (the reader's lag, eight bits
  // until the line has been clean a while, not the run slicer's four, and
  // a bit once it has) and reads every character.
  siggen::RttyParams sig;
  sig.text = "RYRY THE QUICK BROWN FOX 0123456789";
  const uint32_t rate = 8000;
  auto audio = siggen::rtty_signal(sig, rate);
  siggen::add_noise(audio, rate, 15, sig.amplitude, 5);
  ToneSettings s;
  s.shift_hz = 0;
  bool morse = true;
  ToneInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), rate), s, rate,
                      [&] { return pc::RxTuning{morse, 1275, 850, sig.baud, 0, 5, 1}; });
  model.lines(at_seconds(0), 0);
  ASSERT_TRUE(model.morse());
  morse = false;
  model.lines(at_seconds(0.001), 0);
  ASSERT_FALSE(model.morse());
  EXPECT_GT(model.delay_seconds(), 0.15);
  // DCD is mark.
  std::vector<uint8_t> space(audio.size() + size_t(0.2 * rate));
  double shortest = 1;
  for (size_t n = 0; n < space.size(); ++n) {
    space[n] = !(model.lines(pc::sample_time(n, rate), 0x0B) & 0x80);
    shortest = std::min(shortest, model.delay_seconds());
  }
  EXPECT_EQ(line_codes(space, rate, sig.baud), siggen::baudot_encode(sig.text));
  EXPECT_LT(shortest, 0.05);
}

TEST(ToneInterface, DcdIsMarkForFskAndPaddleContactsPullCtsAndDsrLow) {
  siggen::RttyParams sig;
  sig.text = "RYRY 12345 TEST";
  const uint32_t rate = 8000;
  auto audio = siggen::rtty_signal(sig, rate);
  siggen::add_noise(audio, rate, 15, sig.amplitude, 5);
  ToneInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), rate), ToneSettings{});
  auto dcd = [&](VTime t) { return (model.lines(t, 0x0B) & 0x80) ? 1 : 0; };
  EXPECT_EQ(bit_errors(sig, audio, rate, model.delay_seconds(), dcd, 0.2), 0);

  struct Case {
    bool dot, dash;
    uint8_t lines;
  };
  for (Case c : {Case{false, false, 0x30}, Case{true, false, 0x20}, Case{false, true, 0x10}, Case{true, true, 0x00}}) {
    model.set_paddle(c.dot, c.dash);
    EXPECT_EQ(model.lines(at_seconds(100), 0x0B) & 0x30, c.lines) << c.dot << c.dash;
  }
}

TEST(SampledLines, ReportsTheEndOfTheInputOnceAtTheTimeAfterItsLastSample) {
  std::vector<float> audio(12345, 0.0f);
  RttyInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), 8000), RttySettings{});
  std::vector<VTime> ends;
  model.on_input_end([&](VTime at) { ends.push_back(at); });
  model.lines(at_seconds(1.0), 0);
  EXPECT_TRUE(ends.empty());
  model.lines(at_seconds(2.0), 0);
  model.lines(at_seconds(60.0), 0);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0], pc::sample_time(12345, 8000));
}

}  // namespace
