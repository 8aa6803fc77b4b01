// The open transmitters as the crash path (platform/stop.h) sees them:
// fixed slots with atomic fields, because a signal handler may not allocate
// or lock. Each real PTT target holds one slot and keys through it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/audio/ptt.h"

namespace pc::audio::ptt_slot {

enum class Kind : int { free, log, serial, rigctld };

struct Slot {
  std::atomic<int> kind{int(Kind::free)};
  std::atomic<int> fd{-1};
  std::atomic<int> bits{0};
  std::atomic<bool> keyed{false};
  // Virtual time of the latest set or advance: the stamp of a release on
  // the crash path.
  std::atomic<int64_t> last_us{0};
  // rigctld: set by the crash path before its release; `sending` while the
  // worker thread sends a command (rigctld_ptt.cpp).
  std::atomic<bool> halted{false};
  std::atomic<bool> sending{false};
};

// Takes a free slot; throws PttError when all are in use.
Slot& claim(Kind kind, int fd, int bits);
// Unkeys the slot's transmitter if keyed (async-signal-safe).
void release(Slot& s);
int64_t to_us(VTime at);

// The shared shape of the real targets; subclasses do the keying.
class SlotPtt : public Ptt {
 public:
  SlotPtt(Kind kind, int fd, int bits) : slot_(claim(kind, fd, bits)) {}
  ~SlotPtt() override;
  void set(bool on, VTime at) override;
  void release(VTime at) override;
  void advance(VTime at) override { slot_.last_us = to_us(at); }
  bool keyed() const override { return slot_.keyed.load(); }

 protected:
  virtual void key(bool on, VTime at) = 0;
  int fd() const { return slot_.fd.load(); }
  Slot& slot_;
};

}  // namespace pc::audio::ptt_slot
