// A fast-clock machine for unit tests on the emulated PC.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace testsupport {

// Noon: no midnight rollover of the BIOS clock within a test.
inline constexpr int64_t kNoon = 12 * 3600;

inline pc::MachineConfig fast_config(int64_t start_time = kNoon) {
  pc::MachineConfig config;
  config.clock = pc::ClockMode::fast;
  config.start_time = start_time;
  return config;
}

}  // namespace testsupport
