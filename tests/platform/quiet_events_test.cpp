// Quiet device edges in a fast run: the speaker's square wave and the bits
// inside a UART frame reach their sinks at their exact times, while the
// program's wait loop comes back once per interrupt or other event, not
// once per edge.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/platform/core_fixture.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/scheduler.h"

namespace {

using pc::Scheduler;
using pc::VTime;

TEST(Scheduler, RunNextQuietRunsOnlyAQuietTimerThatIsEarliestAndDue) {
  Scheduler s;
  std::string order;
  Scheduler::TimerId quiet = s.add_timer([&] { order += 'q'; });
  Scheduler::TimerId loud = s.add_timer([&] { order += 'L'; });
  s.arm(quiet, 10, true);
  s.arm(loud, 20);
  EXPECT_FALSE(s.run_next_quiet(9));  // not yet due
  EXPECT_TRUE(s.run_next_quiet(10));
  s.arm(quiet, 30, true);
  EXPECT_FALSE(s.run_next_quiet(100));  // the loud timer comes first
  EXPECT_TRUE(s.run_next());
  s.at(30, [&] { order += 'e'; });  // scheduled after the quiet arm: runs after it
  EXPECT_TRUE(s.run_next_quiet(100));
  EXPECT_FALSE(s.run_next_quiet(100));  // a one-shot event is never quiet
  EXPECT_TRUE(s.run_next());
  s.arm(quiet, 40);  // re-armed without the flag
  EXPECT_FALSE(s.run_next_quiet(100));
  EXPECT_EQ(order, "qLqe");
}

int g_ticks = 0;
void tick() {
  ++g_ticks;
  pc::outp(0x20, 0x20);
}

using QuietEdges = coretest::FastMachine;

TEST_F(QuietEdges, FastWaitsComeBackPerTickWhileTheSpeakerAndUartEdgesKeepTheirTimes) {
  auto log = std::make_shared<coretest::RecordingSink>();
  machine.attach_signal_sink(log);
  g_ticks = 0;
  pc::disable();
  pc::set_vector(0x08, &tick);
  pc::outp(0x43, 0x34);  // channel 0: 1193182 / 11932 = 100 Hz
  pc::outp(0x40, uint8_t(11932 & 0xFF));
  pc::outp(0x40, uint8_t(11932 >> 8));
  pc::outp(0x43, 0xB6);  // channel 2: 1193182 / 1193 = 1 kHz on the speaker
  pc::outp(0x42, uint8_t(1193 & 0xFF));
  pc::outp(0x42, uint8_t(1193 >> 8));
  pc::outp(0x61, 0x03);
  pc::outp(0x3FB, 0x80);  // COM1 at 9600 baud, 8N1, one frame of 0x55
  pc::outp(0x3F8, 12);
  pc::outp(0x3F9, 0);
  pc::outp(0x3FB, 0x03);
  pc::outp(0x3F8, 0x55);
  pc::enable();
  const VTime start = machine.now();
  int waits = 0;
  while (machine.now() - start < pc::kUnitsPerSecond / 10) pc::idle(), ++waits;
  // About 10 ticks and the machine's own events; the speaker's 200 edges
  // and the frame's edges would be a wait each.
  EXPECT_GE(g_ticks, 9);
  EXPECT_LT(waits, 50);
  ASSERT_GE(log->speaker_levels.size(), 190u);
  const VTime half_period = VTime(1193 / 2) * pc::kUnitsPerPitTick;
  for (size_t i = 2; i < log->speaker_levels.size(); ++i) {
    VTime d = log->speaker_levels[i].at - log->speaker_levels[i - 1].at;
    EXPECT_NEAR(double(d), double(half_period), double(pc::kUnitsPerPitTick)) << i;
  }
  // 0x55, least significant bit first after the start bit: ten edges, one
  // bit (12 x 16 UART clocks) apart, ending in the stop level.
  ASSERT_EQ(log->txd_levels.size(), 10u);
  for (size_t i = 1; i < log->txd_levels.size(); ++i)
    EXPECT_EQ(log->txd_levels[i].at - log->txd_levels[i - 1].at, VTime(12 * 16) * pc::kUnitsPerUartClock) << i;
  EXPECT_EQ(log->txd_levels.back().level, 1);
}

}  // namespace
