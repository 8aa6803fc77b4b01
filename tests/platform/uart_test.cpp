// The 8250 in the machine: THR-empty interrupts at the frame boundaries,
// TxD waveform, break, divisor latch timing, OUT2 gating, modem status.
#include "platform/uart8250.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/core_fixture.h"
#include "platform/pc.h"
#include "platform/pic8259.h"
#include "platform/scheduler.h"

namespace {

using coretest::Level;
using pc::VTime;
constexpr uint16_t kBase = 0x3F8;
constexpr VTime kBitAt1 = pc::kUnitsPerUartBitAtDivisor1;

std::vector<VTime> g_thre_times;
void thre_handler() {
  g_thre_times.push_back(pc::Machine::current().now());
  pc::outp(kBase, 0x55);
  pc::outp(0x20, 0x20);
}

class Uart : public coretest::FastMachine {
 protected:
  Uart() {
    g_thre_times.clear();
    sink = std::make_shared<coretest::RecordingSink>();
    machine.attach_signal_sink(sink);
    machine.set_vector(0x0C, &thre_handler);
  }
  void set_divisor(uint16_t d) {
    machine.out(kBase + 3, uint8_t(machine.in(kBase + 3) | 0x80));
    machine.out(kBase + 0, uint8_t(d));
    machine.out(kBase + 1, uint8_t(d >> 8));
    machine.out(kBase + 3, uint8_t(machine.in(kBase + 3) & 0x7F));
  }
  // The tone start of the signal programs: 8N1, OUT2, THR-empty interrupt,
  // IRQ4 opened, the first 0x55.
  void start_tone(uint16_t d, uint8_t lcr = 0x03) {
    set_divisor(d);
    machine.out(kBase + 3, lcr);
    machine.out(kBase + 4, uint8_t(machine.in(kBase + 4) | 0x08));
    machine.out(kBase + 1, 0x02);
    machine.out(0x21, uint8_t(machine.in(0x21) & 0xEF));
    machine.out(kBase, 0x55);
  }
  std::shared_ptr<coretest::RecordingSink> sink;
};

TEST_F(Uart, FedByItsHandlerItInterruptsOncePerTenBitFrame) {
  for (uint16_t d : {1, 12, 25, 27, 45, 56, 384}) {
    g_thre_times.clear();
    start_tone(d);
    VTime start = machine.now();
    machine.wait_for(pc::kUnitsPerSecond);
    double expect = 115200.0 / (10.0 * d);
    EXPECT_NEAR(double(g_thre_times.size()), expect, 1.0) << "divisor " << d;
    for (size_t i = 2; i < g_thre_times.size(); ++i)
      ASSERT_EQ(g_thre_times[i] - g_thre_times[i - 1], 10 * d * kBitAt1) << "divisor " << d << " frame " << i;
    // The first write empties THR at once; the handler fills it again.
    ASSERT_GE(g_thre_times.size(), 2u);
    EXPECT_EQ(g_thre_times[0], start);
    EXPECT_EQ(g_thre_times[1], start + 10 * d * kBitAt1);
    machine.out(0x21, uint8_t(machine.in(0x21) | 0x10));
    machine.wait_for(pc::kUnitsPerSecond / 10);  // the last frames drain
  }
}

TEST_F(Uart, FrameLengthFollowsTheLineControlRegister) {
  struct Case {
    uint8_t lcr;
    uint64_t half_bits;
  };
  const Case cases[] = {
      {0x00, 14},  // 5N1: start, 5 data, stop
      {0x04, 15},  // 5 data bits with 1.5 stop bits
      {0x02, 18},  // 7N1
      {0x0A, 20},  // 7O1
      {0x03, 20},  // 8N1
      {0x07, 22},  // 8N2
      {0x1B, 22},  // 8E1
      {0x3F, 24},  // 8, stick parity, 2 stop bits
  };
  for (const Case& c : cases) {
    g_thre_times.clear();
    start_tone(7, c.lcr);
    machine.wait_for(40 * 7 * kBitAt1);
    ASSERT_GE(g_thre_times.size(), 3u);
    EXPECT_EQ(g_thre_times[2] - g_thre_times[1], c.half_bits * 7 * kBitAt1 / 2) << "LCR " << int(c.lcr);
    machine.out(0x21, uint8_t(machine.in(0x21) | 0x10));
    machine.wait_for(40 * 7 * kBitAt1);
  }
}

TEST_F(Uart, TxdCarriesStartDataLsbFirstAndStopAtExactTimes) {
  set_divisor(12);
  machine.out(kBase + 3, 0x1B);  // 8E1
  machine.out(kBase, 0x41);      // 0100 0001: two ones, even parity 0
  VTime t0 = machine.now();
  VTime b = 12 * kBitAt1;
  machine.wait_for(20 * b);
  std::vector<Level> expect = {{t0, 0}, {t0 + b, 1}, {t0 + 2 * b, 0}, {t0 + 7 * b, 1}, {t0 + 8 * b, 0}, {t0 + 10 * b, 1}};
  EXPECT_EQ(sink->txd_levels, expect);
  EXPECT_EQ(machine.in(kBase + 5) & 0x60, 0x60);
}

TEST_F(Uart, BreakHoldsTxdAtSpaceFromTheMomentItIsSet) {
  start_tone(45);
  VTime b = 45 * kBitAt1;
  machine.wait_for(3 * b + b / 2);
  sink->txd_levels.clear();
  VTime t_break = machine.now();
  machine.out(kBase + 3, 0x43);
  machine.wait_for(30 * b);
  EXPECT_EQ(sink->txd_levels, (std::vector<Level>{{t_break, 0}}));
  EXPECT_GT(g_thre_times.size(), 3u);  // the frames keep running underneath
  machine.out(kBase + 3, 0x03);
  EXPECT_EQ(sink->txd_levels.size(), 2u);
  EXPECT_EQ(sink->txd_levels.back().at, machine.now());
}

// 3.5 bits into frame 2, on a generator reload: 56 periods of 45 clocks
// are done, the remaining 104 of the frame run at 27.
TEST_F(Uart, ADivisorChangeCountsFromTheGeneratorPeriodUnderWay) {
  start_tone(45);
  machine.wait_for((160 + 56) * 45 * pc::kUnitsPerUartClock);
  size_t before = g_thre_times.size();
  set_divisor(27);
  machine.wait_for(40 * 45 * kBitAt1);
  ASSERT_GE(g_thre_times.size(), before + 3);
  EXPECT_EQ(g_thre_times[before] - g_thre_times[before - 1], (56 * 45 + 104 * 27) * pc::kUnitsPerUartClock);
  EXPECT_EQ(g_thre_times[before + 1] - g_thre_times[before], 10 * 27 * kBitAt1);
}

// Two bytes of 0x55 (8N1: TxD changes at every bit boundary) and latch
// writes at set UART clocks from the first start bit. Expected: the UART
// clock of each TxD change, the 10 of the first frame, the second frame's
// start bit and its first data bit.
TEST_F(Uart, MidFrameDivisorWritesMoveTheEdgesFromTheNextReloadOn) {
  struct Write {
    uint64_t clock;
    int dll, dlm;  // -1: not written
  };
  struct Case {
    const char* what;
    uint16_t divisor;
    std::vector<Write> writes;
    std::vector<uint64_t> edges;
  };
  const Case cases[] = {
      {"10 -> 20 inside a period: from the reload at 40, 156 x 20 clocks",
       10, {{35, 20, 0}},
       {0, 280, 600, 920, 1240, 1560, 1880, 2200, 2520, 2840, 3160, 3480}},
      {"written exactly at the reload at 40: that reload takes it",
       10, {{40, 20, 0}},
       {0, 280, 600, 920, 1240, 1560, 1880, 2200, 2520, 2840, 3160, 3480}},
      {"one clock after a reload: the period runs out at 50",
       10, {{41, 20, 0}},
       {0, 270, 590, 910, 1230, 1550, 1870, 2190, 2510, 2830, 3150, 3470}},
      {"10 -> 5 in bit 3 at 500: bit 3 ends at 500 + 14 x 5",
       10, {{500, 5, 0}},
       {0, 160, 320, 480, 570, 650, 730, 810, 890, 970, 1050, 1130}},
      {"high byte then low byte: 0x0110 counts one period, then 0x0120",
       16, {{100, -1, 1}, {200, 0x20, -1}},
       {0, 2688, 7296, 11904, 16512, 21120, 25728, 30336, 34944, 39552, 44160, 48768}},
      {"divisor 0 counts 65 536 clocks",
       1, {{3, 0, 0}},
       {0, 851971, 1900547, 2949123, 3997699, 5046275, 6094851, 7143427, 8192003, 9240579, 10289155, 11337731}},
      {"in the stop bit: the frame ends at 1460 + 14 x 30, the next runs at 30",
       10, {{1455, 30, 0}},
       {0, 160, 320, 480, 640, 800, 960, 1120, 1280, 1440, 1880, 2360}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (!(machine.in(kBase + 5) & 0x40)) machine.wait_for(pc::kUnitsPerSecond);
    sink->txd_levels.clear();
    set_divisor(c.divisor);
    machine.out(kBase + 3, 0x03);
    machine.out(kBase, 0x55);
    machine.out(kBase, 0x55);
    const VTime t0 = machine.now();
    for (const Write& w : c.writes) {
      machine.wait_for(t0 + w.clock * pc::kUnitsPerUartClock - machine.now());
      machine.out(kBase + 3, 0x83);
      if (w.dll >= 0) machine.out(kBase + 0, uint8_t(w.dll));
      if (w.dlm >= 0) machine.out(kBase + 1, uint8_t(w.dlm));
      machine.out(kBase + 3, 0x03);
    }
    machine.wait_for(t0 + (c.edges.back() + 1) * pc::kUnitsPerUartClock - machine.now());
    std::vector<Level> expect;
    for (size_t k = 0; k < c.edges.size(); ++k) expect.push_back({t0 + c.edges[k] * pc::kUnitsPerUartClock, int(k & 1)});
    ASSERT_GE(sink->txd_levels.size(), expect.size());
    sink->txd_levels.resize(expect.size());
    EXPECT_EQ(sink->txd_levels, expect);
  }
}

TEST_F(Uart, Out2GatesTheInterruptAndIirReportsAndClearsIt) {
  set_divisor(12);
  machine.out(kBase + 3, 0x03);
  machine.out(kBase + 1, 0x02);
  machine.out(0x21, uint8_t(machine.in(0x21) & 0xEF));
  machine.out(kBase + 4, 0x03);  // DTR, RTS, no OUT2
  machine.out(kBase, 0x55);
  machine.wait_for(100 * 12 * kBitAt1);
  EXPECT_TRUE(g_thre_times.empty());
  EXPECT_EQ(machine.in(kBase + 2), 0x02);
  EXPECT_EQ(machine.in(kBase + 2), 0x01);
  machine.out(kBase + 1, 0x00);
  machine.out(kBase + 1, 0x02);  // enabling it with THR empty raises it again
  machine.out(kBase + 4, 0x0B);
  machine.idle();
  // The first byte the handler writes goes straight to the idle shift
  // register, so THR is empty again at once; the second one stays.
  EXPECT_EQ(g_thre_times.size(), 2u);
  EXPECT_EQ(sink->mcr_values.back().level, 0x0B);
}

// DCD follows time; with RTS low the interface shows a level on the lines
// instead.
class ScriptedLines : public pc::LineModel {
 public:
  uint8_t lines(VTime at, uint8_t mcr) override {
    if (!(mcr & 0x02)) return 0x50;
    return at >= switch_at ? 0xB0 : 0x30;
  }
  VTime switch_at = 0;
};

TEST_F(Uart, ModemStatusComesFromTheLineModelWithDeltaBitsSinceTheLastRead) {
  auto lines = std::make_shared<ScriptedLines>();
  lines->switch_at = pc::kUnitsPerSecond / 100;
  machine.attach_lines(0, lines);
  machine.out(kBase + 4, 0x0A);
  EXPECT_EQ(machine.in(kBase + 6), 0x30);
  EXPECT_EQ(machine.in(kBase + 6), 0x30);
  machine.wait_for(pc::kUnitsPerSecond / 50);
  EXPECT_EQ(machine.in(kBase + 6), 0xB8);  // DCD on, DDCD
  EXPECT_EQ(machine.in(kBase + 6), 0xB0);
  machine.out(kBase + 4, 0x08);  // RTS low
  EXPECT_EQ(machine.in(kBase + 6), 0x5A);  // the level lines; DSR and DCD changed
}

}  // namespace
