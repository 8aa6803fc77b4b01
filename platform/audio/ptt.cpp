/*
 * Opens a PTT target by its prefix and carries the keying to a log file, a modem line of a serial
 * port or the rig control daemon. Each real target claims a slot from a fixed table, where a
 * signal handler can find its descriptor and keyed state. SlotPtt::set() hands a change to the
 * subclass's key() and then records it; the destructor, exit() and the crash path all unkey
 * through the shared slot release. The first claim registers that release with exit() and the
 * crash path.
 */
#include "platform/audio/ptt.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/audio/ptt_slot.h"
#include "platform/stop.h"

namespace pc::audio {

namespace ptt_slot {

namespace {

std::array<Slot, 8> g_slots;
std::once_flag g_resets_once;

void write_all(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w, n -= size_t(w);
  }
}

void on_exit_release() { ptt_emergency_release(); }

// "<seconds>.<6 digits> OFF\n" without stdio (usable in a signal handler).
size_t format_line(char* out, int64_t us, bool on) {
  // Digits are collected last first and padded to seven, so that one stands before the point: 42
  // us becomes 0.000042 and 1500000 us becomes 1.500000. The longest line has 25 characters,
  // within the callers' 48, and no terminating zero is written.
  char digits[24];
  int n = 0;
  uint64_t v = uint64_t(us < 0 ? 0 : us);
  do digits[n++] = char('0' + v % 10), v /= 10;
  while (v > 0 || n < 7);
  size_t k = 0;
  while (n > 6) out[k++] = digits[--n];
  out[k++] = '.';
  while (n > 0) out[k++] = digits[--n];
  const char* word = on ? " ON\n" : " OFF\n";
  for (const char* p = word; *p; ++p) out[k++] = *p;
  return k;
}

}  // namespace

void release(Slot& s) {
  // The exchange lets one caller through per keying, so the exit hook, the destructor and the
  // crash path may all come here and the transmitter is unkeyed once.
  if (!s.keyed.exchange(false)) return;
  int fd = s.fd.load();
  if (fd < 0) return;
  switch (Kind(s.kind.load())) {
    case Kind::log: {
      char line[48];
      write_all(fd, line, format_line(line, s.last_us.load(), false));
      break;
    }
    case Kind::serial: {
      int bits = s.bits.load();
      ioctl(fd, TIOCMBIC, &bits);
      break;
    }
    case Kind::rigctld: {
      // The worker thread sends nothing more; one send of it under way
      // finishes first, so that this release is the last command.
      s.halted = true;
      // The worker sets sending before it reads halted, while here halted is set before sending is
      // read, so at least one side sees the other. The count is bounded so that a stuck send
      // cannot hold up the crash path forever.
      for (int spin = 0; s.sending.load() && spin < 10000000; ++spin) {
      }
      // Wait briefly for the daemon's answer, so that a process about to
      // end does not close the connection before the release was carried
      // out (poll and recv are async-signal-safe).
      if (send(fd, "T 0\n", 4, MSG_NOSIGNAL | MSG_DONTWAIT) == 4) {
        pollfd p{fd, POLLIN, 0};
        char answer[64];
        if (poll(&p, 1, 500) == 1) (void)!recv(fd, answer, sizeof answer, MSG_DONTWAIT);
      }
      break;
    }
    case Kind::free:
      break;
  }
}

Slot& claim(Kind kind, int fd, int bits) {
  std::call_once(g_resets_once, [] {
    stop::add_emergency_reset(stop::ResetStage::transmitter, ptt_emergency_release);
    std::atexit(on_exit_release);
  });
  for (Slot& s : g_slots) {
    int expected = int(Kind::free);
    // The exchange tests and takes the slot in one step, so two claims cannot get the same one.
    // The fields are reset because an earlier target may have used the slot.
    if (s.kind.compare_exchange_strong(expected, int(kind))) {
      s.fd = fd;
      s.bits = bits;
      s.keyed = false;
      s.halted = false;
      s.sending = false;
      return s;
    }
  }
  throw PttError("too many PTT targets open");
}

int64_t to_us(VTime at) { return int64_t((unsigned __int128)at * 1000000 / kUnitsPerSecond); }

SlotPtt::~SlotPtt() {
  // Unkeying needs the descriptor, so it comes before the close. The slot is marked free last, so
  // that no new target claims it while it is being cleared.
  ptt_slot::release(slot_);
  int fd = slot_.fd.exchange(-1);
  if (fd >= 0) ::close(fd);
  slot_.kind = int(Kind::free);
}

void SlotPtt::set(bool on, VTime at) {
  // The stamp moves even when the state does not change. Below, keyed is recorded whatever key()
  // achieved, so a serial line that reported an error is still cleared at release.
  slot_.last_us = to_us(at);
  if (on == slot_.keyed.load()) return;
  key(on, at);
  slot_.keyed = on;
}

void SlotPtt::release(VTime at) {
  slot_.last_us = to_us(at);
  ptt_slot::release(slot_);
}

}  // namespace ptt_slot

namespace {

using ptt_slot::Kind;
using ptt_slot::SlotPtt;

class NoPtt : public Ptt {
 public:
  void set(bool on, VTime) override { keyed_ = on; }
  void release(VTime) override { keyed_ = false; }
  bool keyed() const override { return keyed_; }

 private:
  bool keyed_ = false;
};

class LogPtt : public SlotPtt {
 public:
  explicit LogPtt(int fd) : SlotPtt(Kind::log, fd, 0) {}

 protected:
  void key(bool on, VTime at) override {
    char line[48];
    ptt_slot::write_all(fd(), line, ptt_slot::format_line(line, ptt_slot::to_us(at), on));
  }
};

class SerialPtt : public SlotPtt {
 public:
  SerialPtt(int fd, int bits, const std::string& name) : SlotPtt(Kind::serial, fd, bits), name_(name) {
    // Opening a serial port on Linux normally raises DTR and RTS, so the chosen line is dropped at
    // once. If that fails, the base class destructor closes the descriptor and frees the slot.
    if (ioctl(fd, TIOCMBIC, &bits) < 0) throw PttError(name + ": cannot set its modem lines: " + std::strerror(errno));
  }

 protected:
  void key(bool on, VTime) override {
    int bits = slot_.bits.load();
    if (ioctl(fd(), on ? TIOCMBIS : TIOCMBIC, &bits) < 0 && !warned_) {
      warned_ = true;
      std::fprintf(stderr, "PTT %s: %s\n", name_.c_str(), std::strerror(errno));
    }
  }

 private:
  std::string name_;
  bool warned_ = false;
};

}  // namespace

std::unique_ptr<Ptt> open_ptt(const std::string& target) {
  if (target.empty() || target == "none") return std::make_unique<NoPtt>();
  if (target.rfind("log:", 0) == 0) {
    std::string path = target.substr(4);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw PttError("PTT log " + path + ": " + std::strerror(errno));
    return std::make_unique<LogPtt>(fd);
  }
  if (target.rfind("serial:", 0) == 0) {
    std::string dev = target.substr(7);
    int bits = TIOCM_DTR;
    if (dev.size() > 4 && dev.substr(dev.size() - 4) == ":rts") {
      dev.resize(dev.size() - 4);
      bits = TIOCM_RTS;
    }
    int fd = ::open(dev.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw PttError("PTT serial port " + dev + ": " + std::strerror(errno));
    return std::make_unique<SerialPtt>(fd, bits, dev);  // closes fd if it throws
  }
  if (target.rfind("rigctld:", 0) == 0) {
    std::string rest = target.substr(8);
    // Splitting at the last colon lets the host contain colons itself: ::1:4532 gives host ::1 and
    // port 4532.
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size())
      throw PttError("PTT " + target + ": expected rigctld:HOST:PORT");
    return open_rigctld_ptt(rest.substr(0, colon), rest.substr(colon + 1), rest);
  }
  throw PttError("PTT " + target + ": expected none, log:FILE, serial:DEV[:rts] or rigctld:HOST:PORT");
}

void ptt_emergency_release() {
  for (ptt_slot::Slot& s : ptt_slot::g_slots)
    if (s.kind.load() != int(Kind::free)) ptt_slot::release(s);
}

}  // namespace pc::audio
