// A front end shows the emulated screen and feeds host keys to the BIOS:
// the terminal one (platform/tty, library platform_tty) or the headless one
// for tests and batch runs.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace pc {

class Machine;

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Called from the machine's poll hook every few milliseconds of host
  // time: refresh the screen, read host keys into the BIOS buffer.
  virtual void poll() = 0;
  // Realtime mode sleeps here between its batches. A front end whose keys
  // come from a file descriptor wakes as soon as one arrives (or a signal
  // does) and returns true, so that the key is served at once.
  virtual bool sleep_until(std::chrono::steady_clock::time_point until) {
    std::this_thread::sleep_until(until);
    return false;
  }
  // Restores the host screen (terminal modes, cursor); safe to call twice.
  virtual void shutdown() = 0;
  // True when the front end owns the host terminal; DOS console output then
  // stays on the emulated screen only.
  virtual bool owns_terminal() const { return false; }
  // False when no host keys can arrive (headless): a program that waits for
  // a key after the key script has ended then waits for ever, and the run
  // ends instead.
  virtual bool supplies_keys() const { return true; }
};

// The terminal front end, defined by platform_tty.
std::shared_ptr<FrontEnd> make_tty_front_end(Machine& machine);

}  // namespace pc
