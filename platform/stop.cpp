#include "platform/stop.h"

#include <signal.h>
#include <time.h>

#include <array>
#include <cstdint>
#include <atomic>

namespace pc::stop {

namespace {

constexpr std::array<int, 5> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kStages = 2;
constexpr int kResetsPerStage = 4;

// Signal handlers may not lock or allocate: plain atomics in fixed slots.
volatile sig_atomic_t g_requested = 0;
// When the first ending signal came, in ms of the monotonic clock.
volatile sig_atomic_t g_requested_ms = 0;
std::atomic<bool> g_installed{false};
std::atomic<Reset> g_resets[kStages][kResetsPerStage];

void die_by(int sig) {
  run_emergency_resets();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // Returning from a fault would repeat it; raise ends the process either way.
  raise(sig);
}

// Async-signal-safe; wraps after 49 days, which the unsigned difference of
// two nearby readings does not see.
uint32_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

// The same signal again this soon is the same request: timeout(1), and a
// kill of the process group, send one to the process and one to its group.
constexpr uint32_t kSameRequestMs = 250;

// SIGPIPE comes from the program's own write, which also fails with EPIPE
// and is handled there; only signals from outside count as the second one.
void on_ending_signal(int sig) {
  if (sig == SIGPIPE) {
    if (!g_requested) g_requested = sig;
    return;
  }
  const uint32_t now = monotonic_ms();
  if (g_requested && g_requested != SIGPIPE) {
    if (sig == g_requested && now - uint32_t(g_requested_ms) < kSameRequestMs) return;
    die_by(sig);
    return;
  }
  g_requested_ms = sig_atomic_t(now);
  g_requested = sig;
}

void on_crash_signal(int sig) { die_by(sig); }

void handle(int sig, void (*handler)(int), bool keep_ignored) {
  struct sigaction old {};
  sigaction(sig, nullptr, &old);
  if (keep_ignored && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);  // one handler at a time
  // No SA_RESTART: a blocking call returns EINTR, so that code waiting
  // outside a wait point can look at the record.
  sa.sa_flags = 0;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void install() {
  if (g_installed.exchange(true)) return;
  for (int sig : kEndingSignals) handle(sig, on_ending_signal, true);
  for (int sig : kCrashSignals) handle(sig, on_crash_signal, false);
}

int requested() { return g_requested; }

void add_emergency_reset(ResetStage stage, Reset reset) {
  auto& slots = g_resets[int(stage)];
  for (auto& slot : slots) {
    Reset expected = nullptr;
    if (slot.load() == reset || slot.compare_exchange_strong(expected, reset) || expected == reset) return;
  }
}

void run_emergency_resets() {
  for (auto& stage : g_resets)
    for (auto& slot : stage)
      if (Reset reset = slot.load()) reset();
}

}  // namespace pc::stop
