// Transmitter keying from the UART's DTR output:
//   none                   nothing is keyed
//   log:FILE               one line per change: "<virtual seconds> ON|OFF"
//   serial:DEV[:rts]       the DTR (or with ":rts" the RTS) line of a real
//                          serial port, TIOCMBIS/TIOCMBIC
//   rigctld:HOST:PORT      the rig control daemon's network protocol, "T 1" / "T 0"
// Every keyed transmitter is released on every way out: release() at the
// end of the run (a stop signal ends the run that way, platform/stop.h),
// the destructor, exit(), and the crash path of platform/stop.h, which
// releases with async-signal-safe calls only, stamped with the virtual time
// of the last advance().
//
// rigctld is talked to from a worker thread: the machine only records the
// state it wants, so a daemon that is slow, frozen or gone never holds up
// the audio or the keys. A daemon that does not answer, a lost connection
// and the recovery are reported once each on standard error; after a loss
// it reconnects once a second and sends the state wanted then.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/clock.h"

namespace pc::audio {

struct PttError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Ptt {
 public:
  virtual ~Ptt() = default;
  virtual void set(bool on, VTime at) = 0;
  // Unkeys at the end of the run (no-op when not keyed); safe to call twice.
  virtual void release(VTime at) = 0;
  // Virtual time has reached `at` (the poll hook).
  virtual void advance(VTime at) { (void)at; }
  virtual bool keyed() const = 0;
};

// Parses and opens a PTT target; throws PttError naming it when it cannot
// be opened or reached. "none" gives an object that does nothing.
std::unique_ptr<Ptt> open_ptt(const std::string& target);

// Releases every open PTT now, with async-signal-safe calls only.
void ptt_emergency_release();

// rigctld:HOST:PORT (the part after "rigctld:" is `name`); rigctld_ptt.cpp.
std::unique_ptr<Ptt> open_rigctld_ptt(const std::string& host, const std::string& port, const std::string& name);

}  // namespace pc::audio
