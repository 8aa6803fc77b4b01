// The UART's TxD and the speaker rendered as audio: the tone of a divisor or
// a timer count, divisor changes at exact times without phase jumps, and
// silence in break and after the last frame.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/audio/edge_renderer.h"
#include "platform/audio/signal_output.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/machine.h"
#include "tools/sigscope/analysis.h"

namespace {

using pc::VTime;
using pc::audio::EdgeRenderer;
using pc::audio::MemoryWriter;
using pc::audio::Waveform;

constexpr uint32_t kRate = 48000;
constexpr VTime kSecond = pc::kUnitsPerSecond;

VTime bit_units(uint32_t divisor) { return VTime(divisor) * pc::kUnitsPerUartBitAtDivisor1; }

// 0x55 frames back to back as an 8250 sends them: the line alternates every
// bit. A divisor written mid-bit takes effect at once: the rest of that bit
// runs at the new rate (the baud generator reloads).
struct UartEdges {
  EdgeRenderer& out;
  VTime t = 0;       // start of the current bit
  double done = 0;   // fraction of the current bit already sent
  int level = 1;
  void run(uint32_t divisor, VTime until) {
    for (;;) {
      VTime end = t + VTime((1.0 - done) * double(bit_units(divisor)));
      if (end > until) {
        done += double(until - t) / double(bit_units(divisor));
        t = until;
        return;
      }
      t = end, done = 0;
      level ^= 1;
      out.edge(t, level);
    }
  }
};

TEST(LineOutput, DivisorChangeShowsAtItsTimeWithinOneSampleAndWithoutAPhaseJump) {
  for (Waveform waveform : {Waveform::fundamental, Waveform::square}) {
    MemoryWriter wav(kRate);
    EdgeRenderer renderer(wav, waveform);
    renderer.edge(kSecond / 10, 0);  // start bit of the first frame
    UartEdges uart{renderer, kSecond / 10, 0, 0};
    const VTime change = kSecond / 2 + 12345677;  // mid-bit
    uart.run(45, change);
    uart.run(27, kSecond);
    renderer.finish(kSecond);

    auto crossings = sigscope::zero_crossings(wav.samples, kRate);
    double t_change = pc::units_to_seconds(change);
    // Crossing number against time is one straight line per tone; the two
    // lines meet where the divisor changed.
    std::vector<double> xb, yb, xa, ya;
    for (size_t k = 0; k < crossings.size(); ++k) {
      if (crossings[k] > 0.2 && crossings[k] < t_change - 0.002) xb.push_back(crossings[k]), yb.push_back(double(k));
      if (crossings[k] > t_change + 0.002 && crossings[k] < 0.95) xa.push_back(crossings[k]), ya.push_back(double(k));
    }
    auto before = sigscope::fit_line(xb, yb), after = sigscope::fit_line(xa, ya);
    EXPECT_NEAR(before.b / 2, 57600.0 / 45, 57600.0 / 45 * 5e-4);
    EXPECT_NEAR(after.b / 2, 57600.0 / 27, 57600.0 / 27 * 5e-4);
    double meet = (after.a - before.a) / (before.b - after.b);
    EXPECT_NEAR(meet, t_change, 1.0 / kRate) << (waveform == Waveform::square ? "square" : "fundamental");

    // No step larger than the steepest slope of the faster tone allows.
    size_t at = size_t(t_change * kRate);
    double slope = 2 * std::numbers::pi * (57600.0 / 27) * 0.5 / kRate;
    if (waveform == Waveform::fundamental) {
      EXPECT_LT(sigscope::max_step(wav.samples, at - 200, at + 200), 1.02 * slope);
    }
  }
}

TEST(LineOutput, BreakAndStoppedFramesSilenceTheLine) {
  for (int final_level : {0, 1}) {  // 0: break holds space; 1: idle mark
    MemoryWriter wav(kRate);
    EdgeRenderer renderer(wav, Waveform::fundamental);
    renderer.edge(0, 0);
    UartEdges uart{renderer, 0, 0, 0};
    uart.run(45, kSecond / 4);
    renderer.edge(uart.t + bit_units(45) / 3, final_level);
    renderer.finish(kSecond / 2);
    ASSERT_EQ(wav.samples.size(), kRate / 2);
    size_t quiet_from = size_t((0.25 + 0.002) * kRate);
    float loudest = 0;
    for (size_t n = quiet_from; n < wav.samples.size(); ++n) loudest = std::max(loudest, std::fabs(wav.samples[n]));
    EXPECT_EQ(loudest, 0.0f) << "final level " << final_level;
    auto crossings = sigscope::zero_crossings(wav.samples, kRate);
    EXPECT_NEAR(sigscope::frequency_hz(crossings, 0.01, 0.24), 1280.0, 0.64);
  }
}

// ---- through the emulated UART and timer

void feed_uart() {
  pc::outp(0x3F8, 0x55);
  pc::outp(0x20, 0x20);
}

using testsupport::fast_config;

struct Recorded {
  std::vector<float> line, speaker;
};

// Runs the machine for one virtual second with the UART sending 0x55 at
// `divisor` (0: not at all) and the speaker on timer channel 2 at `count`.
Recorded run_tones(uint16_t divisor, uint16_t count) {
  pc::Machine machine(fast_config());
  auto line = std::make_unique<MemoryWriter>(kRate);
  auto speaker = std::make_unique<MemoryWriter>(kRate);
  MemoryWriter* line_p = line.get();
  MemoryWriter* speaker_p = speaker.get();
  auto sink = std::make_shared<pc::audio::SignalOutput>(std::move(line), std::move(speaker), nullptr);
  machine.attach_signal_sink(sink);
  if (divisor) {
    pc::set_vector(0x0C, &feed_uart);
    pc::outp(0x3FB, 0x80);
    pc::outp(0x3F8, uint8_t(divisor));
    pc::outp(0x3F9, uint8_t(divisor >> 8));
    pc::outp(0x3FB, 0x03);
    pc::outp(0x3FC, 0x0B);
    pc::outp(0x3F9, 0x02);
    pc::outp(0x21, uint8_t(pc::inp(0x21) & ~0x10));
    pc::outp(0x3F8, 0x55);
  }
  if (count) {
    pc::outp(0x43, 0xB6);
    pc::outp(0x42, uint8_t(count));
    pc::outp(0x42, uint8_t(count >> 8));
    pc::outp(0x61, uint8_t(pc::inp(0x61) | 0x03));
  }
  machine.wait_for(kSecond);
  sink->finish(machine.now());
  return {line_p->samples, speaker_p->samples};
}

TEST(LineOutput, UartDivisorSoundsAt57600OverDivisorAndTimerCountAt1193182OverCount) {
  struct Case {
    uint16_t divisor, count;
  };
  for (Case c : {Case{45, 935}, Case{27, 560}, Case{56, 1491}, Case{25, 517}, Case{38, 791}}) {
    Recorded r = run_tones(c.divisor, c.count);
    double line_hz = sigscope::frequency_hz(sigscope::zero_crossings(r.line, kRate), 0.05, 0.95);
    double speaker_hz = sigscope::frequency_hz(sigscope::zero_crossings(r.speaker, kRate), 0.05, 0.95);
    double want_line = 57600.0 / c.divisor, want_speaker = 1193182.0 / c.count;
    EXPECT_NEAR(line_hz, want_line, want_line * 5e-4) << "divisor " << c.divisor;
    EXPECT_NEAR(speaker_hz, want_speaker, want_speaker * 5e-4) << "count " << c.count;
  }
}

TEST(LineOutput, TheBreakBitSilencesTheUartsLineOutput) {
  pc::Machine machine(fast_config());
  auto line = std::make_unique<MemoryWriter>(kRate);
  MemoryWriter* wav = line.get();
  auto sink = std::make_shared<pc::audio::SignalOutput>(std::move(line), nullptr, nullptr);
  machine.attach_signal_sink(sink);
  pc::set_vector(0x0C, &feed_uart);
  pc::outp(0x3FB, 0x80);
  pc::outp(0x3F8, 56);
  pc::outp(0x3F9, 0);
  pc::outp(0x3FB, 0x03);
  pc::outp(0x3FC, 0x0B);
  pc::outp(0x3F9, 0x02);
  pc::outp(0x21, uint8_t(pc::inp(0x21) & ~0x10));
  pc::outp(0x3F8, 0x55);
  machine.wait_for(kSecond / 2);
  pc::outp(0x3FB, 0x43);  // break: TxD held at space
  machine.wait_for(kSecond / 2);
  sink->finish(machine.now());
  ASSERT_EQ(wav->samples.size(), kRate);
  auto crossings = sigscope::zero_crossings(wav->samples, kRate);
  EXPECT_NEAR(sigscope::frequency_hz(crossings, 0.05, 0.49), 57600.0 / 56, 57600.0 / 56 * 5e-4);
  // The half cycle in progress ends (at most 0.5 ms at 1029 Hz), then silence.
  for (size_t n = size_t(0.5015 * kRate); n < wav->samples.size(); ++n) ASSERT_EQ(wav->samples[n], 0.0f) << n;
}

TEST(LineOutput, SilentWithoutTones) {
  Recorded r = run_tones(0, 0);
  ASSERT_EQ(r.line.size(), kRate);
  for (float s : r.line) ASSERT_EQ(s, 0.0f);
  for (float s : r.speaker) ASSERT_EQ(s, 0.0f);
}

}  // namespace
