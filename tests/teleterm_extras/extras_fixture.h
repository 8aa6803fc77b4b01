// A fresh emulated PC per test with the terminal's state reset and the
// driver started on COM1 (IRQ4), the status screen off.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "common/screen.h"
#include "platform/clock.h"
#include "platform/keyscript.h"
#include "platform/machine.h"
#include "teleterm/freq_plan.h"
#include "teleterm/program.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"

namespace extrastest {

inline constexpr uint16_t kRingSegment = 0x3000;

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { make_machine(0); }
  void TearDown() override { machine_.reset(); }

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

  void start_driver(int baud = 50) {
    set_baud(baud);
    ASSERT_EQ(sig_start(kRingSegment, 0), 0);
    term.driver_state = 0;
  }

  // Keys typed at the given times, in the key-script syntax.
  void keys(const std::string& script) {
    std::istringstream in(script);
    auto ks = pc::KeyScript::parse(in, "test keys");
    machine_->attach_key_script(ks);
    ks->start(*machine_);
  }

  double seconds() const { return double(machine_->now()) / double(pc::kUnitsPerSecond); }


 public:
  // Text on the screen at (row, col), `n` characters.
  static std::string screen_text(int row, int col, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(pc::peekb(0xB800, uint16_t((row * 80 + col + i) * 2)));
    return s;
  }


 protected:
  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace extrastest
