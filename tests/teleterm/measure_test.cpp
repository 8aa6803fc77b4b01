// F4 on an ideal interface (edges within one tick, no undecided samples),
// the numeric entries and the time text.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "teleterm/freq_plan.h"
#include "tests/support/teleterm_machine.h"
#include "teleterm/measure.h"
#include "teleterm/rx_decoder.h"
#include "teleterm/status_panel.h"
#include "teleterm/shorty.h"

namespace {

using MachineTest = testsupport::TeletermMachineTest;

// Baudot R and Y frames in turn (start, 5 data bits, 1.5 stop bits) on
// the interface lines: mark is level 15 with RTS low and DCD with RTS
// high, space is 0 on both. Mostly single-bit runs of either polarity.
class RyLines : public pc::LineModel {
 public:
  RyLines(double baud, bool steady_mark) : baud_(baud), steady_(steady_mark) {}
  uint8_t lines(pc::VTime at, uint8_t mcr) override {
    const bool mark = steady_ || bit_at(double(at) / double(pc::kUnitsPerSecond));
    if (mcr & 0x02) return mark ? 0x80 : 0x00;
    return mark ? 0xF0 : 0x00;
  }

 private:
  bool bit_at(double t) const {
    // R = 01010, Y = 10101, first data bit first.
    static const int kFrames[2][5] = {{0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}};
    double bits = t * baud_;
    long frame = long(bits / 7.5);
    double in = bits - double(frame) * 7.5;
    if (in < 1) return false;
    if (in >= 6) return true;
    return kFrames[frame % 2][int(in) - 1] != 0;
  }
  double baud_;
  bool steady_;
};

class MeasureTest : public MachineTest {
 protected:
  void attach(double baud, bool steady = false) {
    machine().attach_lines(0, std::make_shared<RyLines>(baud, steady));
  }
  pc::Machine& machine() { return *machine_; }
};

TEST_F(MeasureTest, CleanSignalsReadTheirRateWithEitherDetector) {
  // 75 baud bits last 26.67 ticks: runs of 26 and 27 ticks give sums of
  // 156..160, read as 76 or 75 by the phase of the ticks.
  struct Case {
    double baud;
    int lowest, highest;
  } cases[] = {{45.45, 45, 45}, {50, 50, 50}, {75, 75, 76}, {100, 100, 100}};
  for (int detector : {1, 0}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("baud " + std::to_string(c.baud) + " detector " + std::to_string(detector));
      make_machine(0);
      attach(c.baud);
      start_driver(50);
      term.detector = int16_t(detector);
      // A framing error just before F4 leaves 47 old-rate samples waiting.
      machine().wait_for(pc::kUnitsPerSecond / 2);
      sig_driver.ring_read = uint16_t(sig_driver.ring_write - 47);
      const int r = measure_signal();
      EXPECT_GE(r, c.lowest);
      EXPECT_LE(r, c.highest);
    }
  }
}

TEST_F(MeasureTest, MeasureBaudShowsForOneSecondAndRestoresRateAndPolarity) {
  for (bool steady : {false, true}) {
    SCOPED_TRACE(steady ? "steady mark" : "50 baud");
    make_machine(0);
    attach(50, steady);
    start_driver(75);
    term.status_on = 1;
    draw_screen();
    set_polarity(0);
    const uint16_t divisor = sig_driver.tick_divisor;
    const double t0 = seconds();
    measure_baud();
    const double took = seconds() - t0;
    EXPECT_EQ(term.baud, 75);
    EXPECT_EQ(sig_driver.tick_divisor, divisor);
    EXPECT_EQ(term.polarity[0], tt::kPolarityNormal);
    EXPECT_EQ(screen_text(5, 10, 8), "MEASBAUD");
    EXPECT_EQ(screen_text(3, 1, 8), " 75 Baud");
    if (steady) {
      // Each polarity gives up after 1000 ticks (0.5 s) without a pulse.
      EXPECT_LT(took, 1.1);
    } else {
      EXPECT_GT(took, 1.0);  // the result stood for one second
      EXPECT_LT(took, 5.0);
    }
  }
}

TEST_F(MeasureTest, NothingInTransmitModeOrWithTheStatusScreenOff) {
  attach(50);
  start_driver(50);
  const double t0 = seconds();
  term.status_on = 0;
  measure_baud();
  term.status_on = 1;
  term.tx_mode = 1;
  measure_baud();
  EXPECT_EQ(seconds(), t0);
  EXPECT_EQ(term.baud, 50);
}

TEST(ToneRange, BothTonesMustBeServableByTheSpeakerCountAndTheUartDivisor) {
  struct Case {
    int mark_hz, shift_hz;
    bool ok;
  } cases[] = {
      {1275, 850, true},  {1275, 170, true},   {19, 0, true},      {18, 850, false},
      {0, 850, false},    {-100, 850, false},  {1275, -1257, false}, {1275, -1256, true},
      {9999, 9999, true}, {57600, 0, true},    {57000, 601, false}, {1275, 56326, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tones_in_range(c.mark_hz, c.shift_hz), c.ok) << c.mark_hz << " + " << c.shift_hz;
    if (c.ok) {
      EXPECT_GT(sig_speaker_count_for(c.mark_hz + c.shift_hz), 0);
      EXPECT_GT(sig_uart_divisor_for(c.mark_hz + c.shift_hz), 0);
    }
  }
}

TEST_F(MachineTest, TimeTextIsTheDosClockWithTwoBlanksBetweenDateAndTime) {
  std::tm tm{};
  tm.tm_year = 95;
  tm.tm_mon = 0;
  tm.tm_mday = 5;
  tm.tm_hour = 8;
  tm.tm_min = 3;
  tm.tm_sec = 9;
  make_machine(int64_t(timegm(&tm)));
  machine_->wait_for(pc::kUnitsPerSecond / 2);
  time_text();
  EXPECT_STREQ(term.time_buf, "05.01.1995  08:03:09");
  tm = std::tm{};
  tm.tm_year = 95;
  tm.tm_mon = 2;
  tm.tm_mday = 7;
  tm.tm_hour = 9;
  tm.tm_min = 41;
  tm.tm_sec = 5;
  make_machine(int64_t(timegm(&tm)));
  time_text();
  EXPECT_STREQ(term.time_buf, "07.03.1995  09:41:05");
}

}  // namespace
