// The RTTY interface's 4-bit level as a tuning display: a tone moved on
// the half of the pair the line is decided on shows at once, while what
// the terminal decides from the level (its classes 0..4, 5..10, 11..15)
// keeps to the regenerated line, a character later.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/audio/rtty_interface.h"
#include "tools/siggen/signal_gen.h"

namespace {

using pc::audio::MemorySource;
using pc::audio::RttyInterface;
using pc::audio::RttySettings;

constexpr uint8_t kRtsHigh = 0x02;

pc::VTime at_seconds(double s) { return pc::seconds_to_units(s); }

// `first_hz` for `step_s`, then `then_hz`, phase continuous.
std::vector<float> tone_step(double first_hz, double then_hz, double step_s, double seconds, uint32_t rate) {
  std::vector<float> out(size_t(seconds * rate));
  double phase = 0;
  for (size_t k = 0; k < out.size(); ++k) {
    phase += 2 * std::numbers::pi * (double(k) < step_s * rate ? first_hz : then_hz) / rate;
    out[k] = float(0.5 * std::sin(phase));
  }
  return out;
}

// A 45.45-baud, 170 Hz pair resting on mark (the lower tone), characters of
// five bits: the character reader decides about 180 ms late, and a bit
// late once the line has been clean a while.
RttySettings baudot_170() {
  RttySettings s;
  s.shift_hz = 170, s.baud = 45.45, s.data_bits = 5;
  return s;
}

// The operator tunes across an idle signal: its rest tone moves 30 Hz, and
// the trace moves two levels within 100 ms, whatever the reader's lag. A
// step onto the other tone is a decision: the level crosses no class
// before the comparator, which follows the reader at its lag then.
TEST(RttyTuningDisplay, FollowsATuningStepWithin100MsAndCrossesClassesOnlyWithTheComparator) {
  struct Case {
    double then_hz;
    int before, after;  // the level on the first tone, and on the second
  };
  const Case cases[] = {{1305, 2, 4}, {1245, 2, 0}, {1445, 2, 13}};
  constexpr double kStepS = 1.0;
  for (uint32_t rate : {8000u, 11025u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.then_hz) + " Hz at " + std::to_string(rate));
      auto audio = tone_step(1275, c.then_hz, kStepS, 2.0, rate);
      RttyInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), rate), baudot_170());
      ASSERT_GT(model.delay_seconds(), 0.15);
      double level_at = -1, comparator_at = -1, delay_at = -1;  // the lag as the comparator crossed
      for (double t = 0.5; t < 2.0; t += 0.001) {
        const int level = model.lines(at_seconds(t), 0) >> 4;
        const bool upper = model.lines(at_seconds(t), kRtsHigh) != 0;
        if (t < kStepS) {
          ASSERT_EQ(level, c.before) << t;
        }
        if (level_at < 0 && level == c.after) level_at = t;
        if (comparator_at < 0 && upper) comparator_at = t, delay_at = model.delay_seconds();
        ASSERT_EQ(level >= 8, upper) << "the level left the comparator's half at " << t;
      }
      ASSERT_GE(level_at, kStepS);
      if (c.after >= 8) {
        // The level crosses with the comparator, the reader's delay late.
        EXPECT_NEAR(level_at - kStepS, delay_at, 0.03);
        EXPECT_NEAR(comparator_at, level_at, 0.002);
      } else {
        EXPECT_LE(level_at - kStepS, 0.1) << "the trace moved " << level_at - kStepS << " s late";
        EXPECT_LT(comparator_at, 0);
      }
    }
  }
}

// On a noisy keyed signal the level keeps to the comparator's half at
// every read, and the noise still spreads it into the undecided band.
TEST(RttyTuningDisplay, StaysOnTheComparatorsHalfAndSpreadsInNoise) {
  siggen::RttyParams sig;
  sig.text = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";
  sig.shift_hz = 170;
  const uint32_t rate = 11025;
  auto audio = siggen::rtty_signal(sig, rate);
  siggen::add_noise(audio, rate, -3, sig.amplitude, 9);
  RttyInterface model(std::make_unique<MemorySource>(audio.data(), audio.size(), rate), baudot_170());
  int undecided = 0;
  for (double t = 0.3; t * rate < double(audio.size()); t += 0.001) {
    const int level = model.lines(at_seconds(t), 0) >> 4;
    const bool upper = model.lines(at_seconds(t), kRtsHigh) != 0;
    ASSERT_EQ(level >= 8, upper) << t;
    if (level >= 5 && level <= 10) ++undecided;
  }
  EXPECT_GT(undecided, 20);
}

}  // namespace
