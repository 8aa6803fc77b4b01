/*
 * Answers each MSR read from the modem inputs of a host serial port. One descriptor serves from
 * construction to destruction, and the outputs last driven are remembered, so a read costs one
 * ioctl until DTR or RTS changes.
 */
#include "platform/audio/serial_lines.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/uart8250.h"

namespace pc::audio {

SerialLines::SerialLines(const std::string& device) : device_(device) {
  fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("serial port " + device + ": " + std::strerror(errno));
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) < 0) {
    // Saved before close() can overwrite errno; the destructor does not run when the constructor
    // throws, so the descriptor is closed here.
    std::string why = std::strerror(errno);
    ::close(fd_);
    throw std::runtime_error("serial port " + device + ": no modem lines: " + why);
  }
}

SerialLines::~SerialLines() {
  if (fd_ < 0) return;
  int bits = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd_, TIOCMBIC, &bits);
  ::close(fd_);
}

uint8_t SerialLines::msr_from_tiocm(int bits) {
  uint8_t msr = 0;
  if (bits & TIOCM_CTS) msr |= uart::kMsrCts;
  if (bits & TIOCM_DSR) msr |= uart::kMsrDsr;
  if (bits & TIOCM_RI) msr |= uart::kMsrRi;
  if (bits & TIOCM_CD) msr |= uart::kMsrDcd;
  return msr;
}

uint8_t SerialLines::lines(VTime, uint8_t mcr) {
  int out = mcr & (uart::kMcrDtr | uart::kMcrRts);
  // last_mcr_ starts at -1, which no masked value equals, so the first read drives both lines: DTR
  // alone sets TIOCM_DTR and clears TIOCM_RTS.
  if (out != last_mcr_) {
    int set = (out & uart::kMcrDtr ? TIOCM_DTR : 0) | (out & uart::kMcrRts ? TIOCM_RTS : 0);
    int clear = (TIOCM_DTR | TIOCM_RTS) & ~set;
    if (set) ioctl(fd_, TIOCMBIS, &set);
    if (clear) ioctl(fd_, TIOCMBIC, &clear);
    last_mcr_ = out;
  }
  int bits = 0;
  // A failed read counts as all inputs low and is reported once.
  if (ioctl(fd_, TIOCMGET, &bits) < 0) {
    if (!warned_) std::fprintf(stderr, "serial port %s: %s\n", device_.c_str(), std::strerror(errno));
    warned_ = true;
    return 0;
  }
  return msr_from_tiocm(bits);
}

}  // namespace pc::audio
