// PTT through the rig control daemon: "T 1" / "T 0", each answered with an
// "RPRT n" line. One connection keeps the commands in order: a daemon that
// is only slow (or stopped and continued) carries them out in the order
// sent, so a connection is never dropped for slowness, only when it fails.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/audio/ptt_slot.h"

namespace pc::audio {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kAnswerTime = 2s;     // longer without an answer: reported
constexpr auto kReconnectEvery = 1s;  // after a lost connection
constexpr auto kReleaseWait = 1s;     // the end of the run waits this long for the release
constexpr int kConnectTimeoutMs = 2000;
constexpr int kSliceMs = 100;  // the worker sees the end of the run this often

// A connected socket, or -1 with the reason in `why`. The connect itself is
// bounded: a host that drops the packets does not hold up the start.
int connect_tcp(const std::string& host, const std::string& port, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int err = getaddrinfo(host.c_str(), port.c_str(), &hints, &list); err != 0) {
    why = gai_strerror(err);
    return -1;
  }
  int fd = -1;
  why = "no address";
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc < 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = ETIMEDOUT;
      socklen_t len = sizeof err;
      if (poll(&p, 1, kConnectTimeoutMs) == 1) getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      rc = err == 0 ? 0 : -1;
      errno = err;
    }
    if (rc == 0) break;
    why = std::strerror(errno);
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(list);
  return fd;
}

const char* state_name(bool on) { return on ? "ON" : "OFF"; }

// The machine's changes wait in a queue and go out in order, so that the
// daemon sees every keying. While the daemon is in trouble only the latest
// state is kept: it is what is sent when the daemon answers again.
class RigctldPtt : public ptt_slot::SlotPtt {
 public:
  RigctldPtt(const std::string& host, const std::string& port, const std::string& name, int fd)
      : SlotPtt(ptt_slot::Kind::rigctld, fd, 0), host_(host), port_(port), name_(name) {
    // The first exchange releases a transmitter left keyed by an earlier run.
    queue_.push_back(false);
    queued_end_ = 0;
    worker_ = std::thread([this] { work(); });
  }

  ~RigctldPtt() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
    // A daemon that has not confirmed the release gets it queued behind
    // what it has not read yet, so that it ends unkeyed when it goes on.
    if ((confirmed_ != 0 || queued_end_ != 0) && fd() >= 0) (void)!send(fd(), "T 0\n", 4, MSG_NOSIGNAL | MSG_DONTWAIT);
    slot_.keyed = false;
  }

  void release(VTime at) override {
    slot_.last_us = ptt_slot::to_us(at);
    slot_.keyed = false;
    std::unique_lock<std::mutex> lock(mu_);
    request(false);
    // Waited for once: the destructor's release comes after the exit hook's.
    if (!ever_keyed_ || release_unconfirmed_) return;
    auto released = [this] { return queue_.empty() && in_flight_ < 0 && confirmed_ == 0; };
    if (!changed_.wait_for(lock, kReleaseWait, released)) {
      release_unconfirmed_ = true;
      report("the release is not confirmed: the daemon does not answer");
    }
  }

 protected:
  void key(bool on, VTime) override {
    std::lock_guard<std::mutex> lock(mu_);
    ever_keyed_ = ever_keyed_ || on;
    request(on);
  }

 private:
  enum class Answer { done, refused, lost, stopped };
  static constexpr size_t kMaxQueued = 64;

  // With the lock held.
  void request(bool on) {
    want_ = on;
    if (troubled_ || queue_.size() >= kMaxQueued) collapse();
    if (queued_end_ != int(on)) {
      queue_.push_back(on);
      queued_end_ = int(on);
    }
    changed_.notify_all();
  }

  // Keeps only what is under way: the next request queues the latest state.
  void collapse() {
    queue_.clear();
    queued_end_ = in_flight_ >= 0 ? in_flight_ : confirmed_;
  }

  void work() {
    // Signals go to the machine's thread: the crash path's handshake with
    // this thread (ptt_slot::Slot::sending) must never wait for itself.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock<std::mutex> lock(mu_);
    while (!stopping_) {
      if (fd() < 0) {
        if (changed_.wait_until(lock, last_attempt_ + kReconnectEvery, [this] { return stopping_.load(); })) break;
        last_attempt_ = Clock::now();
        lock.unlock();
        std::string why;
        int fresh = connect_tcp(host_, port_, why);
        lock.lock();
        if (fresh >= 0) slot_.fd = fresh;
        continue;
      }
      if (queue_.empty()) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        continue;
      }
      const bool on = queue_.front();
      queue_.pop_front();
      in_flight_ = int(on);
      lock.unlock();
      std::string why;
      Answer answer = exchange(on, why);
      lock.lock();
      in_flight_ = -1;
      if (answer == Answer::stopped) break;
      if (answer == Answer::lost) {
        lose_connection(why);
        continue;
      }
      confirmed_ = int(on);
      if (answer == Answer::refused) {
        if (!refusal_reported_) report("the daemon " + why);
        refusal_reported_ = true;
      } else if (troubled_) {
        troubled_ = false;
        report(std::string("answering again; transmitter ") + state_name(on));
      }
      changed_.notify_all();
    }
  }

  // Sends the state and waits for the answer for as long as it takes (the
  // end of the run aside), reporting once when it is late.
  Answer exchange(bool on, std::string& why) {
    const char* text = on ? "T 1\n" : "T 0\n";
    // The crash path marks the slot halted and then sends its own release;
    // with `sending` it waits for a send under way, so that its release is
    // the last command the daemon reads.
    slot_.sending = true;
    if (slot_.halted) {
      slot_.sending = false;
      return Answer::stopped;
    }
    ssize_t sent_bytes = send(fd(), text, 4, MSG_NOSIGNAL);
    slot_.sending = false;
    if (sent_bytes != 4) {
      why = std::strerror(errno);
      return Answer::lost;
    }
    const auto sent = Clock::now();
    std::string reply;
    while (reply.find('\n') == std::string::npos) {
      if (stopping_) return Answer::stopped;
      pollfd p{fd(), POLLIN, 0};
      int ready = poll(&p, 1, kSliceMs);
      if (ready < 0 && errno != EINTR) {
        why = std::strerror(errno);
        return Answer::lost;
      }
      if (ready <= 0) {
        if (!troubled_ && Clock::now() - sent >= kAnswerTime) {
          std::lock_guard<std::mutex> lock(mu_);
          troubled_ = true;
          collapse();
          request(want_);
          report(std::string("no answer for 2 s; the transmitter follows when the daemon answers (wanted: ") +
                 state_name(want_) + ")");
        }
        continue;
      }
      char buf[128];
      ssize_t n = recv(fd(), buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        why = n == 0 ? "connection closed by the daemon" : std::strerror(errno);
        return Answer::lost;
      }
      reply.append(buf, size_t(n));
    }
    if (reply.rfind("RPRT 0", 0) == 0) return Answer::done;
    why = "answered " + reply.substr(0, reply.find('\n'));
    return Answer::refused;
  }

  // With the lock held.
  void lose_connection(const std::string& why) {
    int old = slot_.fd.exchange(-1);
    if (old >= 0) ::close(old);
    confirmed_ = -1;
    queue_.clear();
    queued_end_ = -1;
    request(want_);
    last_attempt_ = Clock::now();
    if (!lost_reported_) report("connection lost (" + why + "); reconnecting once a second");
    lost_reported_ = true;
    troubled_ = true;
  }

  // One line per event, with the prefix once.
  void report(const std::string& what) {
    std::fprintf(stderr, "PTT rigctld %s: %s\n", name_.c_str(), what.c_str());
    if (what.rfind("answering again", 0) == 0) lost_reported_ = false;
  }

  std::string host_, port_, name_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<bool> queue_;  // states to send, in order
  bool want_ = false;       // the latest state the machine asked for
  bool ever_keyed_ = false;
  bool release_unconfirmed_ = false;
  int confirmed_ = -1;      // the state the daemon has confirmed; -1: none on this connection
  int in_flight_ = -1;      // the state sent and not yet answered; -1: none
  int queued_end_ = -1;     // the state after everything sent and queued
  bool troubled_ = false;   // an outage has been reported, the recovery is due
  bool lost_reported_ = false;
  bool refusal_reported_ = false;
  std::atomic<bool> stopping_{false};
  Clock::time_point last_attempt_ = Clock::now();
  std::thread worker_;
};

}  // namespace

std::unique_ptr<Ptt> open_rigctld_ptt(const std::string& host, const std::string& port, const std::string& name) {
  std::string why;
  int fd = connect_tcp(host, port, why);
  if (fd < 0) throw PttError("PTT rigctld " + name + ": " + why);
  return std::make_unique<RigctldPtt>(host, port, name, fd);
}

}  // namespace pc::audio
