// A fresh emulated PC per test with the terminal's state reset, the text
// screen found, the status screen off and the driver ready to start on COM1
// (IRQ4); helpers to run virtual time in PIT ticks, to type keys, to read the
// screen, and to read the UART divisor and speaker count writes back out of
// the port trace.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/screen.h"
#include "platform/clock.h"
#include "platform/keyscript.h"
#include "platform/machine.h"
#include "platform/port_bus.h"
#include "teleterm/freq_plan.h"
#include "teleterm/program.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"
#include "tests/support/port_trace.h"

namespace testsupport {

inline constexpr uint16_t kCom1 = 0x3F8;
inline constexpr uint16_t kRingSegment = 0x3000;

// A divisor or count as the driver wrote it, at its tick number.
struct ToneWrite {
  long tick;
  uint16_t value;
  bool operator==(const ToneWrite&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ToneWrite& w) {
  return os << "{tick " << w.tick << ", " << w.value << "}";
}

class TeletermMachineTest : public ::testing::Test {
 public:
  // Text on the screen at (row, col), `n` characters.
  static std::string screen_text(int row, int col, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(pc::peekb(0xB800, uint16_t((row * 80 + col + i) * 2)));
    return s;
  }

 protected:
  void SetUp() override { make_machine(0); }
  void TearDown() override { machine_.reset(); }

  // A fresh machine whose DOS clock starts at `start_time`.
  void make_machine(int64_t start_time) {
    machine_.reset();
    teleterm_reset();
    pc::MachineConfig config;
    config.clock = pc::ClockMode::fast;
    config.com_ports = {1, 2};
    config.start_time = start_time;
    machine_ = std::make_unique<pc::Machine>(config);
    scr_init();
    term.irq = 4;
    term.irq_vector = 0x0C;
    term.irq_unmask = 0xEF;
    term.irq_mask = 0x10;
    term.status_on = 0;
  }

  pc::Machine& machine() { return *machine_; }
  pc::PortBus& bus() { return machine_->ports(); }

  void start_driver(int baud = 50) {
    set_baud(baud);
    ASSERT_EQ(sig_start(kRingSegment, 0), 0);
    term.driver_state = 0;
  }

  pc::VTime tick_units() const { return pc::VTime(sig_driver.tick_divisor) * pc::kUnitsPerPitTick; }
  void run_ticks(long n) { machine_->wait_for(pc::VTime(n) * tick_units()); }
  // Runs the machine until `done` holds (at most `limit` ticks).
  template <class Pred>
  bool run_until(Pred done, long limit = 100000) {
    pc::VTime end = machine_->now() + pc::VTime(limit) * tick_units();
    while (!done()) {
      if (machine_->now() > end) return false;
      machine_->idle();
    }
    return true;
  }

  // The UART divisor as each latch write left it (DLAB cleared).
  std::vector<ToneWrite> uart_divisors(pc::VTime t0) const {
    std::vector<ToneWrite> out;
    for (const auto& w : divisor_latch(machine_->ports().trace(), kCom1))
      if (w.closed) out.push_back({tick_of(w.at, t0), w.divisor});
    return out;
  }
  // PIT channel 2 counts (pairs of writes to port 0x42).
  std::vector<ToneWrite> speaker_counts(pc::VTime t0) const {
    std::vector<ToneWrite> out;
    for (const auto& w : timer_counts(machine_->ports().trace()))
      if (w.port == 0x42) out.push_back({tick_of(w.at, t0), w.value});
    return out;
  }

  // Keys typed at the given times, in the key-script syntax.
  void keys(const std::string& script) {
    std::istringstream in(script);
    auto ks = pc::KeyScript::parse(in, "test keys");
    machine_->attach_key_script(ks);
    ks->start(*machine_);
  }

  double seconds() const { return double(machine_->now()) / double(pc::kUnitsPerSecond); }

  long tick_of(pc::VTime at, pc::VTime t0) const {
    return long((at - t0 + tick_units() / 2) / tick_units());
  }

  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace testsupport
