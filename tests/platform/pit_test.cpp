// The 8253 on its own bus: exact IRQ0 edge times, count changes while
// counting, and channel 2 through port 0x61 to the speaker.
#include "platform/pit8253.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/core_fixture.h"
#include "platform/port_bus.h"
#include "platform/scheduler.h"
#include "platform/speaker_port.h"

namespace {

using pc::kUnitsPerPitTick;
using pc::VTime;
constexpr VTime kTick = kUnitsPerPitTick;

struct Timer {
  pc::Scheduler s;
  pc::PortBus bus{s};
  std::vector<VTime> irqs;
  pc::Pit8253 pit{s, bus, [this] { irqs.push_back(s.now()); }};

  void program0(uint8_t control, uint32_t count) {
    bus.out(0x43, control);
    bus.out(0x40, uint8_t(count));
    bus.out(0x40, uint8_t(count >> 8));
  }
  void run_until(VTime t) {
    while (s.run_next_until(t)) {
    }
    s.advance_to(t);
  }
};

TEST(Pit8253, ChannelZeroRaisesIrq0OncePerPeriodFromTheNextInputClock) {
  struct Case {
    uint8_t control;
    uint32_t written;
    uint64_t period_ticks;
  };
  for (Case c : {Case{0x34, 152, 152}, Case{0x36, 152, 152}, Case{0x34, 0, 65536}, Case{0x36, 11931, 11931}}) {
    Timer t;
    t.s.advance_to(kTick / 3);  // between two input clocks
    t.program0(c.control, c.written);
    t.run_until(kTick + 3 * c.period_ticks * kTick);
    ASSERT_EQ(t.irqs.size(), 3u) << int(c.control) << " " << c.written;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(t.irqs[i], kTick + (i + 1) * c.period_ticks * kTick) << c.written;
  }
}

TEST(Pit8253, Mode2CountWrittenDuringAPeriodTakesEffectAtTheNextReload) {
  Timer t;
  t.program0(0x34, 1000);  // loaded at tick 1
  t.run_until(kTick * 300);
  t.bus.out(0x40, 500 & 0xFF);
  t.bus.out(0x40, 500 >> 8);
  t.run_until(kTick * 2600);
  EXPECT_EQ(t.irqs, (std::vector<VTime>{1001 * kTick, 1501 * kTick, 2001 * kTick, 2501 * kTick}));
}

TEST(Pit8253, Mode3CountWrittenInTheHighHalfGovernsTheLowHalfThatFollows) {
  Timer t;
  t.program0(0x36, 1000);  // high until tick 501, low until 1001
  t.run_until(kTick * 300);
  t.bus.out(0x40, 200 & 0xFF);
  t.bus.out(0x40, 200 >> 8);  // loaded at tick 501: low half of 100
  t.run_until(kTick * 1200);
  t.bus.out(0x40, 0x10);
  t.bus.out(0x40, 0x27);  // 10000, written in the low half before 1201: from there
  t.run_until(kTick * 11802);
  EXPECT_EQ(t.irqs, (std::vector<VTime>{601 * kTick, 801 * kTick, 1001 * kTick, 1201 * kTick, 11201 * kTick}));
}

TEST(Pit8253, AControlWordStopsTheChannelUntilItsCountIsWritten) {
  Timer t;
  t.program0(0x34, 100);
  t.run_until(kTick * 150);
  t.bus.out(0x43, 0x34);
  t.run_until(kTick * 1000);
  EXPECT_EQ(t.irqs.size(), 1u);
  EXPECT_EQ(t.pit.next_irq0_time(), pc::kNever);
  EXPECT_EQ(t.s.next_time(), pc::kNever);
}

TEST(Pit8253, LatchedCountReadsBackLowThenHighByte) {
  Timer t;
  t.program0(0x34, 1000);
  t.run_until(kTick * 301);  // 300 clocks after the load
  t.bus.out(0x43, 0x00);
  t.run_until(kTick * 400);  // the latch holds the value of the command
  uint16_t low = t.bus.in(0x40);
  uint16_t high = t.bus.in(0x40);
  EXPECT_EQ(low | high << 8, 700);
}

TEST(SpeakerPort, ConeFollowsChannelTwoSquareWaveWhileGateAndDataBitsAreSet) {
  Timer t;
  pc::SpeakerPort speaker(t.s, t.bus, t.pit);
  coretest::RecordingSink sink;
  speaker.attach_sink(&sink);
  t.bus.out(0x43, 0xB6);
  t.bus.out(0x42, 935 & 0xFF);
  t.bus.out(0x42, 935 >> 8);
  t.run_until(kTick * 10);
  EXPECT_TRUE(sink.speaker_levels.empty());  // gate closed: nothing counts
  t.bus.out(0x61, 0x03);  // loaded at tick 11: 468 high, 467 low
  t.run_until(kTick * (11 + 2 * 935));
  t.bus.out(0x61, 0x00);
  t.run_until(kTick * 5000);
  std::vector<coretest::Level> expect = {
      {10 * kTick, 1},         {(11 + 468) * kTick, 0},       {(11 + 935) * kTick, 1},
      {(11 + 935 + 468) * kTick, 0}, {(11 + 2 * 935) * kTick, 1}, {(11 + 2 * 935) * kTick, 0},
  };
  EXPECT_EQ(sink.speaker_levels, expect);
  EXPECT_EQ(t.s.next_time(), pc::kNever);
  EXPECT_EQ(t.bus.in(0x61) & 0x23, 0x20);  // output held high, bits cleared
}

}  // namespace
