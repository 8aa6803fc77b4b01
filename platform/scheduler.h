// The machine's event queue on the virtual clock. One-shot events (key
// script, audio input ends, device one-offs) live in a heap; periodic device
// events that re-arm on every period (PIT channel 0, the UART frame clock)
// use timer slots outside the heap, so a tick costs no allocation and no
// heap reorder. Events due at the same time run in the order they were
// scheduled or armed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace pc {

using EventId = uint64_t;
inline constexpr EventId kNoEvent = 0;
inline constexpr VTime kNever = ~VTime(0);

class Scheduler {
 public:
  using TimerId = int;

  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  VTime now() const { return now_; }

  // Runs `action` at virtual time `when` (an earlier time runs it at the
  // next step, at the current time). Actions may schedule and cancel.
  EventId at(VTime when, std::function<void()> action);
  EventId after(VTime delay, std::function<void()> action) { return at(now_ + delay, std::move(action)); }
  // Removes a pending event; false when it already ran or was cancelled.
  bool cancel(EventId id);
  // One-shot events still pending (timers not counted).
  size_t pending() const { return live_events_; }

  // A timer slot: `action` runs each time the armed time is reached; the
  // slot is disarmed just before the action runs, which may re-arm it.
  TimerId add_timer(std::function<void()> action);
  // `quiet`: this firing changes nothing a program can see between two
  // interrupts (an edge of the speaker's square wave, a bit inside a UART
  // frame), so a fast run may go on to the next event without a pass of
  // the program's loop (run_next_quiet).
  void arm(TimerId timer, VTime when, bool quiet = false);
  void disarm(TimerId timer);
  bool armed(TimerId timer) const { return timers_[size_t(timer)].when != kNever; }
  VTime timer_time(TimerId timer) const { return timers_[size_t(timer)].when; }

  // Time of the earliest event or armed timer; kNever when there is none.
  VTime next_time() const;
  // Advances the clock to the earliest event and runs it; false when there
  // is nothing to run.
  bool run_next();
  // Runs the earliest event if it is due at or before `limit`.
  bool run_next_until(VTime limit);
  // As run_next_until, but only when that event is a quiet timer.
  bool run_next_quiet(VTime limit);
  // Moves the clock forward without running anything (never backwards).
  void advance_to(VTime when);

 private:
  struct HeapEntry {
    VTime when;
    uint64_t seq;
    uint32_t slot;
    uint32_t generation;
  };
  struct Slot {
    std::function<void()> action;
    uint32_t generation = 1;
    bool live = false;
  };
  struct Timer {
    std::function<void()> action;
    VTime when = kNever;
    uint64_t seq = 0;
    bool quiet = false;
  };

  static bool later(const HeapEntry& a, const HeapEntry& b) {
    return a.when != b.when ? a.when > b.when : a.seq > b.seq;
  }
  void drop_dead_top();
  // Earliest armed timer, or -1; kept between calls (a fast run asks for it
  // several times an event) and worked out again only after the one it
  // names was re-armed, disarmed or run.
  int earliest_timer() const {
    if (!earliest_known_) earliest_timer_ = find_earliest_timer(), earliest_known_ = true;
    return earliest_timer_;
  }
  int find_earliest_timer() const;
  void run_heap_top();
  void run_timer(int index);
  // The earliest event: a timer index, or -1 for the heap's top (or when
  // there is nothing: `when` is then kNever).
  int earliest(VTime& when) const;

  VTime now_ = 0;
  uint64_t seq_ = 0;
  std::vector<HeapEntry> heap_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_slots_;
  size_t live_events_ = 0;
  std::vector<Timer> timers_;
  uint64_t armed_ = 0;  // bit i: timers_[i] is armed
  mutable int earliest_timer_ = -1;
  mutable bool earliest_known_ = true;
};

}  // namespace pc
