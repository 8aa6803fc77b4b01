// The register writes of a port trace read back as the values a program
// meant: UART divisor latches and 8253 counts, with their virtual times.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/port_bus.h"

namespace testsupport {

// Each write into the divisor latch of the UART at `base` (data or
// interrupt-enable register while DLAB, bit 7 of the LCR, is set), with the
// whole latch after it; `closed` marks the LCR write that clears DLAB.
struct LatchWrite {
  pc::VTime at;
  uint16_t divisor;
  bool closed;  // DLAB cleared: the divisor as the program left it
};

inline std::vector<LatchWrite> divisor_latch(const std::vector<pc::PortAccess>& trace, uint16_t base) {
  std::vector<LatchWrite> out;
  bool dlab = false;
  uint16_t latch = 0;
  for (const auto& a : trace) {
    if (a.dir != pc::PortAccess::Dir::out) continue;
    if (a.port == base + 3) {
      bool now = a.value & 0x80;
      if (dlab && !now) out.push_back({a.at, latch, true});
      dlab = now;
    } else if (dlab && (a.port == base || a.port == base + 1)) {
      latch = a.port == base ? uint16_t((latch & 0xFF00) | a.value) : uint16_t((latch & 0x00FF) | a.value << 8);
      out.push_back({a.at, latch, false});
    }
  }
  return out;
}

// A 16-bit count written to an 8253 counter (port 0x40..0x42).
struct TimerCount {
  pc::VTime at;  // of the second byte
  uint16_t port;
  uint16_t value;
};

// The counts written low byte first, in trace order; a control word to
// 0x43 starts a new pair.
inline std::vector<TimerCount> timer_counts(const std::vector<pc::PortAccess>& trace) {
  std::vector<TimerCount> out;
  bool have_low[3] = {};
  uint8_t low[3] = {};
  for (const auto& a : trace) {
    if (a.dir != pc::PortAccess::Dir::out) continue;
    if (a.port == 0x43) have_low[0] = have_low[1] = have_low[2] = false;
    if (a.port < 0x40 || a.port > 0x42) continue;
    int c = a.port - 0x40;
    if (!have_low[c]) {
      low[c] = a.value;
      have_low[c] = true;
    } else {
      out.push_back({a.at, a.port, uint16_t(low[c] | a.value << 8)});
      have_low[c] = false;
    }
  }
  return out;
}

}  // namespace testsupport
