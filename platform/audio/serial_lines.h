// A real serial port as the receive interface, for stations that own the
// hardware kind: the modem-status inputs (CTS, DSR, RI, DCD) are read with
// TIOCMGET at each MSR read, and the emulated UART's DTR and RTS outputs are
// copied to the port with TIOCMBIS/TIOCMBIC when they change.
#pragma once

#include <string>

#include "platform/line_model.h"

namespace pc::audio {

class SerialLines : public LineModel {
 public:
  // Throws std::runtime_error naming the device when it cannot be opened.
  explicit SerialLines(const std::string& device);
  ~SerialLines() override;
  SerialLines(const SerialLines&) = delete;
  SerialLines& operator=(const SerialLines&) = delete;

  uint8_t lines(VTime at, uint8_t mcr) override;

  // MSR bits 4..7 from TIOCM_* bits (pure, for tests).
  static uint8_t msr_from_tiocm(int bits);

 private:
  std::string device_;
  int fd_ = -1;
  int last_mcr_ = -1;
  bool warned_ = false;
};

}  // namespace pc::audio
