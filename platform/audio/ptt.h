// Transmitter keying from the UART's DTR output:
//   none                   nothing is keyed
//   log:FILE               one line per change: "<virtual seconds> ON|OFF"
//   serial:DEV[:rts]       the DTR (or with ":rts" the RTS) line of a real
//                          serial port, TIOCMBIS/TIOCMBIC
//   rigctld:HOST:PORT      the rig control daemon's network protocol, "T 1" / "T 0"
// Every keyed transmitter is released on every way out: release(), the
// destructor, exit(), and the fatal signals (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), whose handler releases
// with async-signal-safe calls only and then passes the signal on to the
// handler that was there before.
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
  virtual bool keyed() const = 0;
};

// Parses and opens a PTT target; throws PttError naming it when it cannot
// be opened or reached. "none" gives an object that does nothing.
std::unique_ptr<Ptt> open_ptt(const std::string& target);

// Releases every open PTT now, with async-signal-safe calls only.
void ptt_emergency_release();

// Installs the signal handlers (once). With `defer_stops`, SIGINT, SIGTERM
// and SIGHUP that would otherwise kill the process release the PTT and are
// kept for take_stop_signal instead, so that the run can end cleanly (audio
// files completed); a second such signal kills as usual.
void install_ptt_signal_handlers(bool defer_stops);
// The deferred stop signal, or 0; clears it.
int take_stop_signal();

}  // namespace pc::audio
