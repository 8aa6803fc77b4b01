// What a UART's modem-status inputs are wired to (an interface model, a real
// serial port, fixed levels).
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace pc {

// Given the modem-control outputs (DTR, RTS, OUT1, OUT2 in bits 0..3 as
// written to the MCR) and the virtual time, returns CTS, DSR, RI, DCD in
// bits 4..7 as the MSR shows them.
class LineModel {
 public:
  virtual ~LineModel() = default;
  virtual uint8_t lines(VTime at, uint8_t mcr) = 0;
};

}  // namespace pc
