// Receives the output side of the UARTs (TxD level changes, MCR changes) and
// of the speaker, for audio rendering and transmitter keying.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace pc {

class SignalSink {
 public:
  virtual ~SignalSink() = default;
  // TxD line: a level change at `at` (1 = mark/idle, 0 = space or break).
  virtual void txd(int com_index, VTime at, int level) { (void)com_index, (void)at, (void)level; }
  // Modem-control register written (DTR bit 0, RTS bit 1).
  virtual void mcr(int com_index, VTime at, uint8_t value) { (void)com_index, (void)at, (void)value; }
  // Speaker cone position changes (0 or 1) at `at`.
  virtual void speaker(VTime at, int level) { (void)at, (void)level; }
};

}  // namespace pc
