// The machine end to end in fast mode: tick handlers on vector 0x08, the
// BIOS clock kept by chaining, a recorded port trace, the end of a run that
// can never continue, memory windows, and the realtime clock.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/platform/core_fixture.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/pit8253.h"
#include "platform/port_bus.h"

namespace {

using pc::VTime;
using FastMachine = coretest::FastMachine;

// The BIOS tick count is 32 bits wide at 0040:006C, low word first.
uint32_t bios_ticks() { return uint32_t(pc::peekw(0x40, 0x6C) | uint32_t(pc::peekw(0x40, 0x6E)) << 16); }

// Programs timer channel 0: the control word, then the low and the high byte of the count.
// Interrupts stay off meanwhile, so no handler runs between the writes.
void set_tick(uint8_t control, uint16_t count) {
  pc::disable();
  pc::outp(0x43, control);
  pc::outp(0x40, uint8_t(count));
  pc::outp(0x40, uint8_t(count >> 8));
  pc::enable();
}

// Global because a vector holds a plain function that takes no arguments; tests that use it reset
// it first.
uint64_t g_ticks = 0;
// Writes the end of interrupt to the controller at port 0x20; without it the controller would hold
// back further ticks. It does not chain, so the BIOS clock stands still under it.
void counting_tick() {
  ++g_ticks;
  pc::outp(0x20, 0x20);
}

TEST_F(FastMachine, TickHandlerAtCount152Runs7850TimesAVirtualSecond) {
  g_ticks = 0;
  pc::set_vector(0x08, &counting_tick);
  set_tick(0x34, 152);
  VTime start = machine.now();
  while (machine.now() - start < pc::kUnitsPerSecond) pc::idle();
  // 1193182 / 152 is about 7849.9; the tolerance of one tick covers where the second starts and
  // ends within a timer period.
  EXPECT_NEAR(double(g_ticks), 1193182.0 / 152, 1.0);
}

// The signal programs' tick: add the count to a 16-bit accumulator and
// chain the previous handler on each carry, so the BIOS clock keeps 18.2 Hz.
uint16_t g_divisor = 0;
// Keeps the remainder after a carry. With 596 the 110th tick brings the sum to 65560, which chains
// once and leaves 24, so the average rate stays exact.
uint16_t g_accumulator = 0;
bool g_chain = true;
pc::Vector g_old_tick = nullptr;
void chaining_tick() {
  // Added in 32 bits so that the carry out of the 16-bit accumulator can be seen.
  uint32_t sum = uint32_t(g_accumulator) + g_divisor;
  g_accumulator = uint16_t(sum);
  if (sum > 0xFFFF && g_chain) {
    pc::outp(0x20, 0x20);
    g_old_tick();
  }
  pc::outp(0x20, 0x20);
}

TEST(Machine, ChainingTickKeepsTheBiosClockAt18Point2HzAtEveryCountAndStopsItWithout) {
  for (bool chain : {true, false}) {
    for (uint16_t count : {152, 596, 2385, 11931}) {
      pc::Machine machine(coretest::fast_config());
      // These globals outlive the machine, so they are set again for every combination before the
      // handler goes in.
      g_divisor = count;
      g_accumulator = 0;
      g_chain = chain;
      // Must be fetched before set_vector replaces it, or the handler would chain to itself.
      g_old_tick = pc::get_vector(0x08);
      pc::set_vector(0x08, &chaining_tick);
      set_tick(0x34, count);
      uint32_t before = bios_ticks();
      machine.wait_for(10 * pc::kUnitsPerSecond);
      // Ten seconds make about 182.07 BIOS ticks whatever the count; without chaining the clock
      // must not move.
      double expect = chain ? 10 * 1193182.0 / 65536 : 0;
      EXPECT_NEAR(double(bios_ticks() - before), expect, 1.0) << "count " << count << (chain ? " chained" : "");
    }
  }
}

TEST_F(FastMachine, TheBiosClockRunsAt18Point2HzOnTheStandardTick) {
  uint32_t before = bios_ticks();
  machine.wait_for(100 * pc::kUnitsPerSecond);
  EXPECT_NEAR(double(bios_ticks() - before), 1820.65, 1.0);
}

// Refills the transmitter on each interrupt, so a new one follows when the byte moves on to the
// shift register.
void feeding_uart_handler() {
  pc::outp(0x3F8, 0x55);
  pc::outp(0x20, 0x20);
}

TEST_F(FastMachine, PortTraceRecordsTheExactRegisterSequenceWithItsTimes) {
  using Dir = pc::PortAccess::Dir;
  // COM1 uses IRQ 4, which arrives on vector 0x0C.
  pc::set_vector(0x0C, &feeding_uart_handler);
  machine.ports().start_trace(0x20, 0x3FF);
  VTime t0 = machine.now();
  // Setting bit 7 of the line control register turns the next two writes into the divisor, 12 for
  // 9600 baud. Writing 0x03 then closes the latch and selects 8 data bits, no parity and one stop
  // bit.
  pc::outp(0x3FB, 0x80);
  pc::outp(0x3F8, 12);
  pc::outp(0x3F9, 0);
  pc::outp(0x3FB, 0x03);
  pc::outp(0x3FC, 0x0B);
  pc::outp(0x3F9, 0x02);
  // 0xA8 has bit 4 clear, which lets IRQ 4 through the interrupt mask.
  pc::outp(0x21, 0xA8);
  pc::outp(0x3F8, 0x55);
  // A frame is 10 bits, start, 8 data and stop, each 12 times as long as at divisor 1.
  VTime frame = 10 * 12 * pc::kUnitsPerUartBitAtDivisor1;
  while (machine.now() < t0 + frame) pc::idle();
  machine.ports().stop_trace();
  // Written after stop_trace, so it must not show up in the comparison.
  pc::outp(0x3F8, 0x55);
  const std::vector<pc::PortAccess> expect = {
      {t0, 0x3FB, 0x80, Dir::out}, {t0, 0x3F8, 12, Dir::out},   {t0, 0x3F9, 0, Dir::out},
      {t0, 0x3FB, 0x03, Dir::out}, {t0, 0x3FC, 0x0B, Dir::out}, {t0, 0x3F9, 0x02, Dir::out},
      {t0, 0x21, 0xA8, Dir::out},
      {t0, 0x3F8, 0x55, Dir::out},  // straight into the idle shift register
      {t0, 0x3F8, 0x55, Dir::out},  // the handler fills THR at once
      {t0, 0x20, 0x20, Dir::out},
      {t0 + frame, 0x3F8, 0x55, Dir::out},  // the first frame has ended
      {t0 + frame, 0x20, 0x20, Dir::out},
  };
  // Compares times as well: the setup writes all carry t0, because port writes take no virtual
  // time here.
  EXPECT_EQ(machine.ports().trace(), expect);
}

TEST(Machine, AFastRunWithNothingLeftToWaitForEndsWithCode3AfterTheExitHooks) {
  pc::Machine machine(coretest::fast_config());
  int hooks = 0;
  machine.add_exit_hook([&] { ++hooks; });
  pc::outp(0x43, 0x34);  // timer stopped until a count arrives: no events
  testing::internal::CaptureStderr();
  try {
    // Leaves by the exception that idle() throws once no event is pending to move the clock to.
    for (;;) pc::idle();
  } catch (const pc::ProgramEnd& end) {
    EXPECT_EQ(end.code, 3);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("nothing left to wait for"), std::string::npos) << err;
  machine.run_exit_hooks();
  // The hook must have run exactly once by now.
  EXPECT_EQ(hooks, 1);
}

TEST(Machine, AnInputWaitWithNoInputLeftEndsTheFastRunWhileTheTimerStillTicks) {
  pc::Machine machine(coretest::fast_config());
  int keys = 0;
  // Stands for one pending input event at 1 s.
  machine.scheduler().at(pc::kUnitsPerSecond, [&] { ++keys; });
  testing::internal::CaptureStderr();
  int code = -1;
  try {
    // Unlike the stopped timer of the test above, ticks are still due here; they do not count as
    // input, so the wait ends all the same.
    for (;;) machine.idle_for_input();
  } catch (const pc::ProgramEnd& end) {
    code = end.code;
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 3);
  EXPECT_EQ(keys, 1);  // the pending input came first
  EXPECT_GE(machine.now(), pc::kUnitsPerSecond);
  EXPECT_NE(machine.pit().next_irq0_time(), pc::kNever);
}

TEST(Machine, AFastRunEndsWithCode3WhenItsVirtualTimeLimitPasses) {
  pc::MachineConfig config = coretest::fast_config();
  config.max_seconds = 0.5;
  pc::Machine machine(config);
  testing::internal::CaptureStderr();
  int code = -1;
  try {
    // Steps of 10 ms reach the limit after 50 calls, and the clock must stand exactly on it.
    for (;;) pc::delay_us(10000);
  } catch (const pc::ProgramEnd& end) {
    code = end.code;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 3);
  EXPECT_EQ(machine.now(), pc::seconds_to_units(0.5));
  EXPECT_NE(err.find("time limit"), std::string::npos) << err;
}

TEST_F(FastMachine, MemoryWindowsTakeTheirRangeAndWordsWrapInsideTheSegment) {
  uint8_t plane[0x10000] = {};
  // The end address is exclusive. The read side inverts the bits, 0x5A to 0xA5, to show that peekb
  // goes through the window and not straight to memory.
  machine.map_window(0xA0000, 0xB0000,
                     pc::MemoryWindow{[&](uint32_t a) { return uint8_t(plane[a - 0xA0000] ^ 0xFF); },
                                      [&](uint32_t a, uint8_t v) { plane[a - 0xA0000] = v; }});
  pc::pokeb(0xA000, 0x1234, 0x5A);
  EXPECT_EQ(plane[0x1234], 0x5A);
  EXPECT_EQ(pc::peekb(0xA000, 0x1234), 0xA5);
  EXPECT_EQ(*pc::far_ptr(0xA000, 0x1234), 0);  // the RAM underneath
  pc::pokeb(0xB000, 0x0000, 0x11);            // just past the window
  EXPECT_EQ(*pc::far_ptr(0xB000, 0), 0x11);
  // The low byte goes to offset 0xFFFF and the high byte wraps to offset 0 of the same segment.
  pc::pokew(0x2000, 0xFFFF, 0xBEEF);
  EXPECT_EQ(pc::peekb(0x2000, 0xFFFF), 0xEF);
  EXPECT_EQ(pc::peekb(0x2000, 0x0000), 0xBE);
  EXPECT_EQ(pc::peekw(0x2000, 0xFFFF), 0xBEEF);
  // Both pairs name linear address 0x46C: 0x40 * 16 + 0x6C.
  EXPECT_EQ(pc::far_ptr(0x0040, 0x006C), pc::far_ptr(0x0000, 0x046C));
}

TEST(Machine, RealtimeWaitFollowsTheHostClockAndRunsThePollHooks) {
  pc::MachineConfig config = coretest::fast_config();
  config.clock = pc::ClockMode::realtime;
  pc::Machine machine(config);
  g_ticks = 0;
  int polls = 0;
  machine.add_poll_hook([&] { ++polls; });
  pc::set_vector(0x08, &counting_tick);
  set_tick(0x34, 1193);  // about 1000 Hz
  auto host_start = std::chrono::steady_clock::now();
  VTime start = machine.now();
  pc::delay_us(40000);
  auto host_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - host_start);
  EXPECT_GE(host_ms.count(), 40);
  // The delay counts from the host's present, which the virtual clock
  // catches up with first.
  VTime waited = machine.now() - start;
  EXPECT_GE(waited, pc::microseconds_to_units(40000));
  // Expected from the virtual time that really passed, since a busy host can stretch the wait
  // beyond 40 ms.
  EXPECT_NEAR(double(g_ticks), pc::units_to_seconds(waited) * 1193182 / 1193, 1.5);
  EXPECT_GE(polls, 1);
}

}  // namespace
