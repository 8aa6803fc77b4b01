// A fresh fast-clock machine per test, and BIOS calls by register.
#pragma once

#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/machine.h"

namespace services_test {

inline pc::MachineConfig fast_config() {
  return testsupport::fast_config(1700000000);  // 2023-11-14 22:13:20
}

inline pc::Regs call(uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Regs in, out;
  in.ax = ax;
  in.bx = bx;
  in.cx = cx;
  in.dx = dx;
  pc::int86(number, in, out);
  return out;
}

inline uint16_t read_key() { return call(0x16, 0x0000).ax; }

}  // namespace services_test
