/*
 * Runs the signal driver on a simulated PC and checks what it does to the hardware: port accesses
 * in order, interrupt vectors, timer counts, UART divisors and stored samples. Most tests start
 * the driver, let a number of timer ticks pass and then look at the bus trace or at the shared
 * sig_driver and term state. Transmit tests hand frames to sig_tx_put and read the tones back from
 * the divisor writes; receive tests put levels on the modem lines and read the sample ring. A
 * trace has to be started before the action it is to record.
 */
#include "teleterm/sig_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/teleterm_machine.h"
#include "platform/machine.h"
#include "platform/port_bus.h"
#include "teleterm/freq_plan.h"
#include "teleterm/term_state.h"
#include "teleterm/tx_path.h"

using pc::PortAccess;
using testsupport::kCom1;
using testsupport::ToneWrite;

namespace {

class SigDriverTest : public testsupport::TeletermMachineTest {};

// One expected port access. Writes to the low and high half of a 16-bit counter count as two
// accesses.
struct Access {
  PortAccess::Dir dir;
  uint16_t port;
  int value;  // -1: a read, any value
};

// The lengths are compared first with an assertion, so the loop cannot index past the end of a
// shorter trace.
void expect_sequence(const std::vector<PortAccess>& trace, const std::vector<Access>& want) {
  ASSERT_EQ(trace.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("access " + std::to_string(i) + " port 0x" + std::to_string(want[i].port));
    EXPECT_EQ(trace[i].dir, want[i].dir);
    EXPECT_EQ(trace[i].port, want[i].port);
    if (want[i].value >= 0) {
      EXPECT_EQ(trace[i].value, want[i].value);
    }
  }
}

constexpr auto I = PortAccess::Dir::in;
constexpr auto O = PortAccess::Dir::out;

TEST_F(SigDriverTest, StartProgramsPicPitAndUartInOrder) {
  // Read before the trace starts, so that this access does not appear in the expected sequence.
  uint8_t mask_before = machine().in(0x21);
  pc::Vector bios_timer = pc::get_vector(0x08);
  bus().start_trace();
  ASSERT_EQ(sig_start(testsupport::kRingSegment, 0), 0);
  bus().stop_trace();
  const auto& t = bus().trace();
  // The read-modify-write values depend on the devices; take them from the
  // trace and check what was written back.
  ASSERT_GE(t.size(), 19u);
  // Accesses 5 and 12 are the first reads of the line control and modem control registers. The
  // driver must keep the bits it finds there and add only 0x80, which opens the divisor registers,
  // and 0x08, which lets the UART interrupt through.
  uint8_t lcr = t[5].value, mcr = t[12].value;
  expect_sequence(t, {
      {I, 0x21, mask_before}, {O, 0x21, mask_before & 0xFE},
      {O, 0x43, 0x34}, {O, 0x40, 745 & 0xFF}, {O, 0x40, 745 >> 8},
      {I, kCom1 + 3, -1}, {O, kCom1 + 3, lcr | 0x80}, {O, kCom1, 45}, {O, kCom1 + 1, 0},
      {I, kCom1 + 3, -1}, {O, kCom1 + 3, -1},
      {O, kCom1 + 3, 0x03},
      {I, kCom1 + 4, -1}, {O, kCom1 + 4, mcr | 0x08},
      {O, kCom1 + 1, 0x02},
      {O, 0x20, 0x20},
      {O, 0x43, 0xB6}, {O, 0x42, 2000 & 0xFF}, {O, 0x42, 2000 >> 8},
  });
  EXPECT_EQ(pc::get_vector(0x08), &rx_tick_isr);
  EXPECT_EQ(pc::get_vector(0x0C), &uart_tx_isr);
  EXPECT_EQ(sig_driver.old_int8, bios_timer);
  EXPECT_EQ(sig_driver.uart_base, kCom1);
}

TEST_F(SigDriverTest, StartWithoutABiosPortChangesNothing) {
  pc::Vector before = pc::get_vector(0x08);
  bus().start_trace();
  EXPECT_EQ(sig_start(testsupport::kRingSegment, 2), -1);  // COM3 is not listed
  bus().stop_trace();
  // Reads are allowed, since the driver may look before it gives up, but a single write would
  // already have changed the hardware.
  for (const auto& a : bus().trace()) EXPECT_EQ(a.dir, I) << "port " << a.port;
  EXPECT_EQ(pc::get_vector(0x08), before);
}

TEST_F(SigDriverTest, StopRestoresVectorsMaskAndStandardTimerRate) {
  uint8_t mask_before = machine().in(0x21);
  pc::Vector timer = pc::get_vector(0x08), uart = pc::get_vector(0x0C);
  start_driver();
  bus().start_trace();
  sig_stop();
  bus().stop_trace();
  // A count of 0 stands for 65536 in the timer chip, which gives back the standard rate of about
  // 18.2 ticks per second.
  expect_sequence(bus().trace(), {{O, 0x21, mask_before},
                                  {O, 0x43, 0x36}, {O, 0x40, 0}, {O, 0x40, 0},
                                  {I, kCom1 + 4, -1}, {O, kCom1 + 4, -1}});
  // Bit 0x08 of modem control, which sig_start had set, must be off again, so the UART can no
  // longer raise its interrupt.
  EXPECT_EQ(bus().trace().back().value & 0x08, 0);
  EXPECT_EQ(pc::get_vector(0x08), timer);
  EXPECT_EQ(pc::get_vector(0x0C), uart);
}

TEST_F(SigDriverTest, FrequencyPlanGivesThePresetCountsAndDivisors) {
  struct BaudCase {
    int baud;
    // The counts agree with 119250 / baud, rounded down: 119250 / 50 = 2385, and 119250 / 600 =
    // 198.75 gives 198.
    uint16_t count;
  } bauds[] = {{50, 2385}, {45, 2650}, {75, 1590}, {100, 1192}, {200, 596}, {600, 198}};
  for (const auto& c : bauds) {
    SCOPED_TRACE(std::to_string(c.baud) + " baud");
    set_baud(c.baud);
    EXPECT_EQ(term.baud, c.baud);
    EXPECT_EQ(sig_driver.tick_divisor, c.count);
    EXPECT_EQ(sig_driver.tune_reload, c.baud / 5);
    EXPECT_EQ(sig_driver.tune_countdown, c.baud / 5);
  }
  struct ToneCase {
    int hz;
    // The UART divisors agree with 57600 / hz, rounded down: 57600 / 1445 = 39.9 gives 39. A
    // result of 0 would not be usable, so very high tones end at 1.
    uint16_t speaker, uart;
  } tones[] = {{1275, 935, 45}, {2125, 560, 27}, {1445, 825, 39}};
  for (const auto& c : tones) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz");
    EXPECT_EQ(sig_speaker_count_for(c.hz), c.speaker);
    EXPECT_EQ(sig_uart_divisor_for(c.hz), c.uart);
  }
  // Settings no keyboard entry would give still load the 16-bit counters.
  EXPECT_EQ(sig_tick_count_for(0), 65535);
  EXPECT_EQ(sig_uart_divisor_for(0), 57600);
  EXPECT_EQ(sig_uart_divisor_for(200000), 1);
}

TEST_F(SigDriverTest, PolarityDecidesWhichToneCarriesTheOneBit) {
  start_driver();
  // With tx_mode 1, set_polarity changes polarity[1]; entry 0 belongs to receiving.
  term.tx_mode = 1;
  set_polarity(1);  // REVERS: mark (1) at mark_hz
  EXPECT_EQ(term.space_hz, 2125);
  EXPECT_EQ(sig_driver.one_uart_div, 45);
  EXPECT_EQ(sig_driver.zero_uart_div, 27);
  EXPECT_EQ(sig_driver.one_spk_div, 935);
  EXPECT_EQ(sig_driver.zero_spk_div, 560);
  EXPECT_EQ(term.polarity[1], 0x00FF);
  set_polarity(0);  // NORMAL: 0 bit at mark_hz
  EXPECT_EQ(sig_driver.one_uart_div, 27);
  EXPECT_EQ(sig_driver.zero_uart_div, 45);
  EXPECT_EQ(term.polarity[1], 0);
  EXPECT_EQ(term.polarity[0], 0x00FF);  // receive polarity untouched
  // In receive mode the tones follow polarity[0], which is still 0x00FF. The 0 bit therefore gets
  // the space tone again: 1275 + 170 = 1445 Hz, divisor 39.
  term.tx_mode = 0;
  term.mark_hz = 1275;
  set_tones(170);
  EXPECT_EQ(term.space_hz, 1445);
  EXPECT_EQ(sig_driver.zero_uart_div, 39);
}

// The frame bits as tones on the line: the UART divisor and the speaker
// count written at each bit, ten ticks apart, the stop bit fifteen.
struct FrameCase {
  const char* name;
  int code_mode;
  uint16_t frame;
  std::vector<int> bits;
};

// GoogleTest finds this overload by itself and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameOutputTest : public SigDriverTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameOutputTest, EachBitTenTicksAndTheStopBitFifteen) {
  const FrameCase& c = GetParam();
  start_driver();
  set_code_mode(c.code_mode);
  set_tx_mode(1);
  bus().start_trace();
  bus().clear_trace();
  pc::VTime t0 = machine().now();
  // The second frame is handed over as soon as the pending slot is free, while the first is still
  // being sent, so the two must follow each other without a gap.
  for (int n = 0; n < 2; ++n) {
    ASSERT_TRUE(run_until([] { return sig_tx_pending() == sigport::kTxIdle; }));
    sig_tx_put(c.frame);
  }
  // Long enough for the longest case: an ASCII_8 frame takes 9 * 10 + 15 = 105 ticks, and the last
  // bit of the second frame starts 195 ticks after the first start bit.
  run_ticks(200);
  bus().stop_trace();

  auto divisors = uart_divisors(t0);
  auto counts = speaker_counts(t0);
  ASSERT_EQ(divisors.size(), 2 * c.bits.size());
  ASSERT_EQ(counts.size(), 2 * c.bits.size());
  long frame_ticks = long(c.bits.size() - 1) * 10 + 15;
  for (size_t k = 0; k < divisors.size(); ++k) {
    size_t bit = k % c.bits.size();
    SCOPED_TRACE("write " + std::to_string(k));
    // For Baudot a frame is 75 ticks, so write 8 is bit 1 of the second frame and falls 75 + 10 =
    // 85 ticks after the first write.
    long expect_tick = divisors[0].tick + long(k / c.bits.size()) * frame_ticks + long(bit) * 10;
    EXPECT_EQ(divisors[k].tick, expect_tick);
    EXPECT_EQ(divisors[k].value, c.bits[bit] ? 45 : 27);
    EXPECT_EQ(counts[k].tick, expect_tick);
    EXPECT_EQ(counts[k].value, c.bits[bit] ? 935 : 560);
  }
}

// Baudot frames go out high bit first over seven bits: 0x21 is start 0, code 10000 and stop 1.
// ASCII frames go out low bit first: 0x182 is 0x41 shifted left by one for the start bit, with the
// stop bit at 0x100, or at 0x200 in the 8-bit case.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameOutputTest,
    ::testing::Values(FrameCase{"BaudotE", 0, 0x21, {0, 1, 0, 0, 0, 0, 1}},
                      FrameCase{"Ascii7A", 1, 0x182, {0, 1, 0, 0, 0, 0, 0, 1, 1}},
                      FrameCase{"Ascii8A", 2, 0x282, {0, 1, 0, 0, 0, 0, 0, 1, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SigDriverTest, CancelInMidFrameHoldsTheToneAndRestartsWithTheStartBit) {
  start_driver();
  set_code_mode(0);
  set_tx_mode(1);
  bus().start_trace();
  bus().clear_trace();
  pc::VTime t0 = machine().now();
  sig_tx_put(0x21);
  run_ticks(25);  // start, first data bit (1), second (0)
  // Putting the idle value drops the rest of the frame; the 60 ticks after it would have been
  // enough for all the remaining bits.
  sig_tx_put(sigport::kTxIdle);
  run_ticks(60);
  auto cut = uart_divisors(t0);
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[2].value, 27);  // the tone of the last bit stays on
  sig_tx_put(0x3F);             // LTRS: 0 then six 1 bits
  run_ticks(100);
  auto all = uart_divisors(t0);
  ASSERT_EQ(all.size(), 3u + 7u);
  EXPECT_EQ(all[3].value, 27);
  for (size_t k = 4; k < all.size(); ++k) EXPECT_EQ(all[k].value, 45);
  EXPECT_EQ(sig_tx_pending(), sigport::kTxIdle);
}

// A handler on the timer vector before the driver: it plays the BIOS tick.
long old_handler_calls[4096];
int old_handler_count = 0;
// A plain function, as a vector needs, with its results in globals. It notes the driver's tick
// count at each call and then acknowledges the interrupt at port 0x20, as the BIOS handler would.
void counting_old_handler() {
  if (old_handler_count < 4096) old_handler_calls[old_handler_count++] = sig_driver.tick_count;
  pc::outp(0x20, 0x20);
}

TEST_F(SigDriverTest, OldTimerHandlerRunsEvery65536Counts) {
  old_handler_count = 0;
  pc::set_vector(0x08, counting_old_handler);
  start_driver(50);
  // At 50 baud a tick is 2385 counts, so 65536 counts are 27.48 ticks. The gaps must alternate
  // between 27 and 28, and 27480 ticks give about 1000 calls.
  run_ticks(27480);
  ASSERT_GT(old_handler_count, 900);
  for (int i = 1; i < old_handler_count; ++i) {
    long gap = old_handler_calls[i] - old_handler_calls[i - 1];
    ASSERT_TRUE(gap == 27 || gap == 28) << "gap " << gap << " at call " << i;
  }
  double mean = double(old_handler_calls[old_handler_count - 1] - old_handler_calls[0]) /
                (old_handler_count - 1);
  EXPECT_NEAR(mean, 65536.0 / 2385, 0.01);
  // The transmit tick chains the same way.
  set_tx_mode(1);
  int before = old_handler_count;
  run_ticks(2748);
  EXPECT_NEAR(old_handler_count - before, 100, 1);
}

// Lines as the RTTY interface drives them: a level on CTS..DCD with RTS low,
// the comparator on DCD with RTS high.
class FixedLines : public pc::LineModel {
 public:
  uint8_t level = 0;
  bool comparator = false;
  // RTS, bit 0x02 of modem control, selects what the lines carry. The level sits in the upper four
  // bits, where the modem status register has its input lines.
  uint8_t lines(pc::VTime, uint8_t mcr) override {
    if (mcr & 0x02) return comparator ? 0x80 : 0x00;
    return uint8_t(level << 4);
  }
};

TEST_F(SigDriverTest, ReceiveTickStoresLevelAndComparatorAndDrivesTheMonitor) {
  auto lines = std::make_shared<FixedLines>();
  machine().attach_lines(0, lines);
  // The expected samples are the same under both masks: the tick stores the lines as it reads
  // them, without applying the receive polarity.
  for (uint16_t polarity : {uint16_t(0x00FF), uint16_t(0)}) {
    term.polarity[0] = polarity;
    struct Case {
      uint8_t level;
      bool dcd;
      uint8_t sample;
    } cases[] = {{0x3, true, 0x83}, {0xC, false, 0x0C}, {0xF, true, 0x8F}};
    start_driver();
    for (const auto& c : cases) {
      SCOPED_TRACE("level " + std::to_string(c.level));
      lines->level = c.level;
      lines->comparator = c.dcd;
      uint16_t w = sig_driver.ring_write;
      run_ticks(3);
      // At least two new samples guarantee that the newest was taken after the lines changed. The
      // cast keeps the difference right when the 16-bit index wraps.
      ASSERT_GE(uint16_t(sig_driver.ring_write - w), 2);
      EXPECT_EQ(pc::far_ptr(testsupport::kRingSegment, uint16_t(sig_driver.ring_write - 1))[0], c.sample);
      // The speaker follows raw DCD whatever the receive polarity.
      EXPECT_EQ(machine().in(0x61) & 0x03, c.dcd ? 0x03 : 0x00);
    }
    sig_stop();
  }
}

TEST_F(SigDriverTest, ReceiveTickReadsTheStatusLinesWithRtsLowThenHigh) {
  start_driver();
  // Only modem control to modem status is traced, which leaves out the timer and speaker accesses
  // of the tick.
  bus().start_trace(kCom1 + 4, kCom1 + 6);
  bus().clear_trace();
  run_ticks(2);
  bus().stop_trace();
  std::vector<std::pair<PortAccess::Dir, uint16_t>> got;
  for (const auto& a : bus().trace()) got.push_back({a.dir, a.port});
  std::vector<std::pair<PortAccess::Dir, uint16_t>> want = {
      {I, kCom1 + 4}, {O, kCom1 + 4}, {I, kCom1 + 6}, {I, kCom1 + 6}, {I, kCom1 + 6},
      {I, kCom1 + 6}, {I, kCom1 + 4}, {O, kCom1 + 4}, {I, kCom1 + 6}};
  ASSERT_GE(got.size(), want.size());
  // Two ticks were run to be sure of a complete one; the accesses after the first nine are cut
  // off.
  got.resize(want.size());
  EXPECT_EQ(got, want);
  EXPECT_EQ(bus().trace()[1].value & 0x02, 0);
  EXPECT_EQ(bus().trace()[7].value & 0x02, 0x02);
}

TEST_F(SigDriverTest, WaitBitsCountsReceiveTicks) {
  start_driver(50);
  pc::VTime t0 = machine().now();
  // The argument is multiplied by ten ticks and by the baud rate: 3 * 10 * 50 = 1500 ticks, about
  // three seconds at 500 ticks per second.
  sig_wait_bits(3);
  EXPECT_EQ(sig_driver.tick_count, 3 * 10 * 50);
  EXPECT_NEAR(double(machine().now() - t0) / double(tick_units()), 1500, 2);
}

}  // namespace
