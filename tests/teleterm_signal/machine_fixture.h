// A fresh emulated PC per test with the terminal's state reset, the driver
// started on COM1 (IRQ4) and helpers to run virtual time in PIT ticks and to
// read the UART divisor and speaker count writes back out of the port trace.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/machine.h"
#include "platform/port_bus.h"
#include "teleterm/freq_plan.h"
#include "teleterm/program.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"

namespace sigtest {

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

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    teleterm_reset();
    pc::MachineConfig config;
    config.clock = pc::ClockMode::fast;
    config.com_ports = {1, 2};
    config.start_time = 0;
    machine_ = std::make_unique<pc::Machine>(config);
    term.irq = 4;
    term.irq_vector = 0x0C;
    term.irq_unmask = 0xEF;
    term.irq_mask = 0x10;
    term.status_on = 0;
  }
  void TearDown() override { machine_.reset(); }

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

  // UART divisor latch writes (DLAB set in the LCR) in the trace.
  std::vector<ToneWrite> uart_divisors(pc::VTime t0) const {
    std::vector<ToneWrite> out;
    bool dlab = false;
    uint16_t low = 0, high = 0;
    for (const auto& a : machine_->ports().trace()) {
      if (a.dir != pc::PortAccess::Dir::out) continue;
      if (a.port == kCom1 + 3) {
        bool now = a.value & 0x80;
        if (dlab && !now) out.push_back({tick_of(a.at, t0), uint16_t(low | high << 8)});
        dlab = now;
      } else if (dlab && a.port == kCom1) {
        low = a.value;
      } else if (dlab && a.port == kCom1 + 1) {
        high = a.value;
      }
    }
    return out;
  }
  // PIT channel 2 counts (pairs of writes to port 0x42).
  std::vector<ToneWrite> speaker_counts(pc::VTime t0) const {
    std::vector<ToneWrite> out;
    bool have_low = false;
    uint8_t low = 0;
    for (const auto& a : machine_->ports().trace()) {
      if (a.dir != pc::PortAccess::Dir::out) continue;
      if (a.port == 0x43) have_low = false;
      if (a.port != 0x42) continue;
      if (!have_low) {
        low = a.value;
        have_low = true;
      } else {
        out.push_back({tick_of(a.at, t0), uint16_t(low | a.value << 8)});
        have_low = false;
      }
    }
    return out;
  }
  long tick_of(pc::VTime at, pc::VTime t0) const {
    return long((at - t0 + tick_units() / 2) / tick_units());
  }

  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace sigtest
