// The line timing driver on the emulated PC: exact line lengths with no
// drift, the BIOS clock kept running, the registers it leaves behind.
#include "platform/pit8253.h"
#include "tests/picsend/send_rig.h"

namespace sendtest {
namespace {

class Driver : public SendRig {
 protected:
  // The driver has to be shut down while the rig's machine still exists, so this comes before the
  // base class's TearDown.
  void TearDown() override {
    if (ps.store_state == 0) shutdown();
    SendRig::TearDown();
  }
  // Starts the program to standby (the driver plays the black line).
  void start(std::vector<std::string> args) {
    // argv_ points into the strings of args_, and both are members so that the pointers stay valid
    // after start() returns. The closing null is not counted in argc.
    args.insert(args.begin(), "picsend");
    argv_.clear();
    args_ = args;
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    ps_start(int(args_.size()), argv_.data());
  }
  void run_lines(int n) {
    // The line counter is 16 bits wide and may wrap, so the target wraps with it: 65530 + 10
    // becomes 4. The loop waits for equality, not for "at least".
    const uint16_t until = uint16_t(tone_get_lines() + n);
    while (tone_get_lines() != until) pc::idle();
  }
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

TEST_F(Driver, LinesKeepTheirTickCountOver500Lines) {
  struct Case { int width, rpm; uint32_t line_ticks; };
  // A line is its pixels but one at the pixel count plus one longer pixel that takes up the rest:
  // 1103 * 539 + 2036 = 596553 ticks, close to the 596591 of half a second.
  const Case cases[] = {{1104, 120, 596553}, {1808, 120, 596550}, {1808, 240, 163 * 1807 + 2000 + 1807}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " pixels at " + std::to_string(c.rpm));
    // Gives each case a fresh machine. The calls stay paired, as the framework has already run the
    // first SetUp and will run the last TearDown.
    TearDown();
    SetUp();
    write_picture("pic", c.width, 2, [](int, int) { return uint8_t(0); });
    start({"pic", "0"});
    for (int s = 0; s < psend::kSpeeds; ++s)
      if (psend::kDrumSpeeds[s] == c.rpm) set_speed(s);
    run_lines(2);
    machine().ports().start_trace(0x40, 0x42);
    // Two lines more than needed, since the trace may start and end in the middle of a line.
    run_lines(502);
    const auto lines = played_lines();
    ASSERT_GE(lines.size(), 500u);
    const pc::VTime period = pc::VTime(c.line_ticks) * pc::kUnitsPerPitTick;
    for (size_t i = 2; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].start - lines[i - 1].start, period) << "line " << i;
      ASSERT_EQ(lines[i].levels.size(), size_t(ps.line_length)) << "line " << i;
    }
    EXPECT_EQ(lines.back().start - lines[1].start, period * (lines.size() - 2));
  }
}

TEST_F(Driver, BiosClockKeepsTimeWhileTheDriverRuns) {
  write_picture("pic", 1104, 2, [](int, int) { return uint8_t(0); });
  start({"pic", "0"});
  // The BIOS tick count is a 32-bit value at 0040:006C, low word first.
  const uint32_t ticks0 = uint32_t(pc::peekw(0x40, 0x6C)) | uint32_t(pc::peekw(0x40, 0x6E)) << 16;
  const pc::VTime t0 = machine().now();
  run_lines(240);  // two minutes at 120 lines per minute
  const uint32_t ticks1 = uint32_t(pc::peekw(0x40, 0x6C)) | uint32_t(pc::peekw(0x40, 0x6E)) << 16;
  const double elapsed_s = pc::units_to_seconds(machine().now() - t0);
  // The BIOS tick comes every 65536 timer clocks, about 18.2 times a second, so two minutes are
  // about 2185 ticks. The tolerance allows for the phase at both ends.
  const double expected = elapsed_s * 1193182.0 / 65536.0;
  EXPECT_NEAR(double(ticks1 - ticks0), expected, 1.5);
}

TEST_F(Driver, ShutdownRestoresTimerVectorsAndMask) {
  write_picture("pic", 1104, 2, [](int, int) { return uint8_t(0); });
  // Vector 08 is the timer interrupt, 0C that of COM1, and port 21 the interrupt mask; they must
  // be read before start() changes them.
  const pc::Vector timer = pc::get_vector(0x08);
  const pc::Vector port = pc::get_vector(0x0C);
  const uint8_t mask = pc::inp(0x21);
  start({"pic", "0"});
  EXPECT_EQ(pc::get_vector(0x08), pixel_tick_isr);
  EXPECT_EQ(pc::get_vector(0x0C), tone_uart_isr);
  EXPECT_EQ(machine().pit().mode(0), 2);
  shutdown();
  EXPECT_EQ(pc::get_vector(0x08), timer);
  EXPECT_EQ(pc::get_vector(0x0C), port);
  EXPECT_EQ(pc::inp(0x21), mask);
  // Mode 3 with a count of 65536 is the BIOS's own timer setting.
  EXPECT_EQ(machine().pit().mode(0), 3);
  EXPECT_EQ(machine().pit().count(0), 65536u);
  EXPECT_EQ(pc::inp(0x3F8 + 4) & 0x09, 0);  // DTR and OUT2 off
}

TEST_F(Driver, PortMissingFromTheBiosTableIsAnInitialisationErrorThatChangesNothing) {
  write_picture("pic", 1104, 2, [](int, int) { return uint8_t(0); });
  write_station(3, 4);  // the BIOS lists COM1 and COM2 only
  const pc::Vector timer = pc::get_vector(0x08);
  const uint8_t mask = pc::inp(0x21), speaker = pc::inp(0x61);
  machine().ports().start_trace(0x40, 0x43);
  const Ending end = run({"pic", "0"}, {{1.0, kKeyX}});
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(pc::get_vector(0x08), timer);
  EXPECT_EQ(pc::inp(0x21), mask);
  EXPECT_EQ(pc::inp(0x61) & 3, speaker & 3);
  // The trace covers ports 40 to 43, so this condition picks out timer 0's count; writes to the
  // other ports are not judged.
  for (const auto& a : machine().ports().trace())
    EXPECT_FALSE(a.dir == pc::PortAccess::Dir::out && a.port <= 0x40) << "timer 0 written";
  EXPECT_EQ(ps.driver_state, -1);
}

TEST_F(Driver, InvertedLevelZeroPlaysLevel15) {
  write_picture("pic", 1104, 2, [](int, int) { return uint8_t(0); });
  start({"pic", "0"});
  machine().ports().start_trace(0x3F8, 0x3FB);
  tone_set_invert(15);
  run_lines(1);
  uint8_t low = 0, high = 0;
  bool dlab = false;
  for (const auto& a : machine().ports().trace()) {
    if (a.dir != pc::PortAccess::Dir::out) continue;
    // Ports 3F8 and 3F9 hold the divisor just while bit 7 of 3FB is set; otherwise they are data
    // and interrupt enable. The last divisor written is the one kept.
    if (a.port == 0x3FB) dlab = a.value & 0x80;
    if (dlab && a.port == 0x3F8) low = a.value;
    if (dlab && a.port == 0x3F9) high = a.value;
  }
  EXPECT_EQ(low | high << 8, 25);
  // The speaker timer follows the same tone: 57600 / 25 = 2304 Hz, and 1193182 / 2304 cut to a
  // whole number is 517.
  EXPECT_EQ(machine().pit().count(2), 517u);
}

}  // namespace
}  // namespace sendtest
