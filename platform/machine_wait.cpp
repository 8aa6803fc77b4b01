#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/frontend.h"
#include "platform/keyscript.h"
#include "platform/machine_impl.h"

namespace pc {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(10);
// Realtime mode runs the events that have come due in batches this far
// apart and sleeps in between. Outputs are rendered from virtual time, so
// batching moves no tone; keys and the screen are polled once a batch.
constexpr auto kBatchPeriod = std::chrono::milliseconds(10);
constexpr auto kPrintBusy = std::chrono::milliseconds(50);
// Fast mode reads the host clock for the poll hooks every this many waits.
constexpr unsigned kPollCheckEvery = 64;

}  // namespace

// ---- time and events

VTime Machine::now() const { return impl_->scheduler.now(); }
Scheduler& Machine::scheduler() { return impl_->scheduler; }

void Machine::set_time_source(std::function<VTime()> source) { impl_->time_source = std::move(source); }

void Machine::idle() {
  Impl& m = *impl_;
  check_stop();
  deliver_interrupts();
  end_if_spent("in a wait loop");
  if (config_.clock == ClockMode::fast) {
    VTime next = m.scheduler.next_time();
    if (next == kNever) end_run(3, "nothing left to wait for: the program waits for input that will never come");
    if (m.max_units && next > m.max_units) {
      m.scheduler.advance_to(m.max_units);
      check_time_limit();
    }
    m.scheduler.run_next();
    // Quiet device edges that follow run on without a pass of the
    // program's loop each, as a realtime batch runs them, up to the next
    // interrupt or other event.
    const VTime limit = m.max_units ? m.max_units : kNever - 1;
    while (!(m.interrupt_flag && m.pic.pending() >= 0) && m.scheduler.run_next_quiet(limit)) {
    }
    deliver_interrupts();
    if (++m.waits % kPollCheckEvery == 0) poll();
    return;
  }
  realtime_batch(kNever, std::chrono::steady_clock::time_point::max());
}

// Sleeps until the next batch is due (or until `wake_by`, if that comes
// first), then runs every event due by the clock up to `target`; polls the
// hooks when a batch is due. A clock that holds (live input that pauses)
// thus costs one wake-up a batch, with keys and screen still served.
// Returns whether the clock has reached `target`.
bool Machine::realtime_batch(VTime target, std::chrono::steady_clock::time_point wake_by) {
  Impl& m = *impl_;
  using namespace std::chrono;
  // A key (or a signal) that wakes the sleep is served at once.
  bool woken = false;
  if (steady_clock::now() - m.last_print > kPrintBusy) {
    auto until = std::min(m.next_batch, wake_by);
    if (m.front_end) woken = m.front_end->sleep_until(until);
    else std::this_thread::sleep_until(until);
  }
  check_stop();
  VTime clock = m.host_units();
  run_due(std::min(clock, target));
  check_time_limit();
  auto host = steady_clock::now();
  if (host >= m.next_batch || woken) {
    if (host >= m.next_batch) m.next_batch = host + kBatchPeriod;
    poll(true);
  }
  return clock >= target;
}

void Machine::idle_for_input() {
  Impl& m = *impl_;
  check_stop();
  if (config_.clock == ClockMode::fast && m.scheduler.pending() == 0 && (!m.key_script || m.key_script->finished()) &&
      !(m.front_end && m.front_end->owns_terminal()))
    end_run(3, "nothing left to wait for: the program waits for input that will never come");
  idle();
}

void Machine::wait_for(VTime duration) {
  Impl& m = *impl_;
  check_stop();
  end_if_spent("in a delay");
  if (config_.clock == ClockMode::realtime) {
    // The delay counts from the host's present, not from the last wait point.
    run_due(m.host_units());
  }
  VTime target = m.scheduler.now() + duration;
  deliver_interrupts();
  if (config_.clock == ClockMode::fast) {
    while (m.scheduler.next_time() <= target) {
      check_stop();
      if (m.max_units && m.scheduler.next_time() > m.max_units) break;
      m.scheduler.run_next();
      deliver_interrupts();
      if (++m.waits % kPollCheckEvery == 0) poll();
    }
    if (m.max_units && target >= m.max_units) {
      m.scheduler.advance_to(m.max_units);
      check_time_limit();
    }
    m.scheduler.advance_to(target);
    return;
  }
  // Wakes when the host clock should have reached the target, then at the
  // batches (a live clock that holds gets there later).
  VTime ahead = target - std::min(target, m.host_units());
  auto by = std::chrono::steady_clock::now() + std::chrono::nanoseconds(int64_t(units_to_seconds(ahead) * 1e9) + 1000);
  while (!realtime_batch(target, by)) by = std::chrono::steady_clock::time_point::max();
}

void Machine::work_for(VTime duration) {
  if (config_.clock == ClockMode::fast) {
    wait_for(duration);
    return;
  }
  end_if_spent("in a delay");
  deliver_interrupts();
  run_due(impl_->host_units());
  check_time_limit();
  poll();
}

// Runs every event due by `limit`, each followed by its interrupts, and
// moves the clock there.
void Machine::run_due(VTime limit) {
  Scheduler& s = impl_->scheduler;
  while (s.run_next_until(limit)) deliver_interrupts();
  s.advance_to(limit);
}

void Machine::poll(bool every_batch) {
  Impl& m = *impl_;
  if (m.polling) return;
  auto host = std::chrono::steady_clock::now();
  if (!every_batch && host - m.last_poll < kPollInterval) return;
  m.last_poll = host;
  m.polling = true;
  for (auto& hook : m.poll_hooks) hook();
  if (m.front_end) m.front_end->poll();
  m.polling = false;
}

}  // namespace pc
