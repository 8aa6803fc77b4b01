#include "platform/audio/ptt.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pc::audio {

namespace {

// Open transmitters, reachable from the signal handler. Fixed slots with
// atomic fields because a handler may not allocate or lock.
enum class Kind : int { free, log, serial, rigctld };
struct Slot {
  std::atomic<int> kind{int(Kind::free)};
  std::atomic<int> fd{-1};
  std::atomic<int> bits{0};
  std::atomic<bool> keyed{false};
  std::atomic<int64_t> last_us{0};
};
std::array<Slot, 8> g_slots;
std::once_flag g_handlers_once;
constexpr std::array<int, 10> kFatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[64];
std::atomic<bool> g_defer_stops{false};
std::atomic<int> g_stop_signal{0};

void write_all(int fd, const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w, n -= size_t(w);
  }
}

// "<seconds>.<6 digits> OFF\n" without stdio (usable in a signal handler).
size_t format_line(char* out, int64_t us, bool on) {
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

void release_slot(Slot& s) {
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
      // Wait briefly for the daemon's answer, so that a process about to
      // end does not close the connection before the release was carried
      // out (poll and recv are async-signal-safe).
      if (send(fd, "T 0\n", 4, MSG_NOSIGNAL) == 4) {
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

void on_fatal_signal(int sig) {
  ptt_emergency_release();
  sigaction(sig, &g_previous[sig], nullptr);
  bool stop = sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
  if (stop && g_defer_stops.load() && g_previous[sig].sa_handler == SIG_DFL) {
    g_stop_signal = sig;
    return;
  }
  raise(sig);
}

void on_exit_release() { ptt_emergency_release(); }

void install_handlers() {
  std::call_once(g_handlers_once, [] {
    static_assert(SIGABRT < 64 && SIGPIPE < 64);
    for (int sig : kFatalSignals) {
      struct sigaction sa {};
      sa.sa_handler = on_fatal_signal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESETHAND | SA_NODEFER;
      sigaction(sig, &sa, &g_previous[sig]);
    }
    std::atexit(on_exit_release);
  });
}

Slot& claim_slot(Kind kind, int fd, int bits) {
  install_handlers();
  for (Slot& s : g_slots) {
    int expected = int(Kind::free);
    if (s.kind.compare_exchange_strong(expected, int(kind))) {
      s.fd = fd;
      s.bits = bits;
      s.keyed = false;
      return s;
    }
  }
  throw PttError("too many PTT targets open");
}

int64_t to_us(VTime at) { return int64_t((unsigned __int128)at * 1000000 / kUnitsPerSecond); }

class NoPtt : public Ptt {
 public:
  void set(bool on, VTime) override { keyed_ = on; }
  void release(VTime) override { keyed_ = false; }
  bool keyed() const override { return keyed_; }

 private:
  bool keyed_ = false;
};

// Shared shape of the real targets: the slot carries the state the signal
// handler needs; subclasses do the keying.
class SlotPtt : public Ptt {
 public:
  SlotPtt(Kind kind, int fd, int bits) : slot_(claim_slot(kind, fd, bits)) {}
  ~SlotPtt() override {
    release_slot(slot_);
    int fd = slot_.fd.exchange(-1);
    if (fd >= 0) ::close(fd);
    slot_.kind = int(Kind::free);
  }
  void set(bool on, VTime at) override {
    slot_.last_us = to_us(at);
    if (on == slot_.keyed.load()) return;
    key(on, at);
    slot_.keyed = on;
  }
  void release(VTime at) override {
    slot_.last_us = to_us(at);
    release_slot(slot_);
  }
  bool keyed() const override { return slot_.keyed.load(); }

 protected:
  virtual void key(bool on, VTime at) = 0;
  int fd() const { return slot_.fd.load(); }
  Slot& slot_;
};

class LogPtt : public SlotPtt {
 public:
  explicit LogPtt(int fd) : SlotPtt(Kind::log, fd, 0) {}

 protected:
  void key(bool on, VTime at) override {
    char line[48];
    write_all(fd(), line, format_line(line, to_us(at), on));
  }
};

class SerialPtt : public SlotPtt {
 public:
  SerialPtt(int fd, int bits, const std::string& name) : SlotPtt(Kind::serial, fd, bits), name_(name) {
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

int connect_tcp(const std::string& host, const std::string& port, const std::string& name);

class RigctldPtt : public SlotPtt {
 public:
  RigctldPtt(const std::string& host, const std::string& port, const std::string& name)
      : SlotPtt(Kind::rigctld, connect_tcp(host, port, "PTT rigctld " + name), 0), host_(host), port_(port), name_(name) {
    command("T 0\n");
  }

 protected:
  void key(bool on, VTime) override { command(on ? "T 1\n" : "T 0\n"); }

 private:
  // Sends a command and waits (at most 2 s) for the daemon's "RPRT n" line.
  // A connection the daemon has dropped is opened again once.
  void command(const char* text) {
    std::string why;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt > 0 && !reconnect(why)) break;
      why = exchange(text);
      if (why.empty()) return;
      if (why.rfind("answered", 0) == 0) break;  // the daemon refused: no retry
    }
    fail(why);
  }
  std::string exchange(const char* text) {
    if (send(fd(), text, std::strlen(text), MSG_NOSIGNAL) < 0) return std::strerror(errno);
    std::string reply;
    while (reply.find('\n') == std::string::npos) {
      pollfd p{fd(), POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return "no answer";
      char buf[128];
      ssize_t n = recv(fd(), buf, sizeof buf, 0);
      if (n <= 0) return "connection closed";
      reply.append(buf, size_t(n));
    }
    if (reply.rfind("RPRT 0", 0) != 0) return "answered " + reply.substr(0, reply.find('\n'));
    return "";
  }
  bool reconnect(std::string& why) {
    try {
      int fresh = connect_tcp(host_, port_, "PTT rigctld " + name_);
      int old = slot_.fd.exchange(fresh);
      if (old >= 0) ::close(old);
      return true;
    } catch (const PttError& e) {
      why = e.what();
      return false;
    }
  }
  void fail(const std::string& why) {
    if (warned_) return;
    warned_ = true;
    std::fprintf(stderr, "PTT rigctld %s: %s\n", name_.c_str(), why.c_str());
  }
  std::string host_, port_, name_;
  bool warned_ = false;
};

int connect_tcp(const std::string& host, const std::string& port, const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int err = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (err != 0) throw PttError(name + ": " + gai_strerror(err));
  int fd = -1;
  std::string why = "no address";
  for (addrinfo* a = list; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    why = std::strerror(errno);
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(list);
  if (fd < 0) throw PttError(name + ": " + why);
  return fd;
}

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
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size())
      throw PttError("PTT " + target + ": expected rigctld:HOST:PORT");
    return std::make_unique<RigctldPtt>(rest.substr(0, colon), rest.substr(colon + 1), rest);
  }
  throw PttError("PTT " + target + ": expected none, log:FILE, serial:DEV[:rts] or rigctld:HOST:PORT");
}

void install_ptt_signal_handlers(bool defer_stops) {
  g_defer_stops = defer_stops;
  install_handlers();
}

int take_stop_signal() { return g_stop_signal.exchange(0); }

void ptt_emergency_release() {
  for (Slot& s : g_slots)
    if (s.kind.load() != int(Kind::free)) release_slot(s);
}

}  // namespace pc::audio
