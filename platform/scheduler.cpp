/*
 * Runs callbacks in order of virtual time from two sources, a heap of one-shot events and a small
 * table of timers. Both draw their order numbers from one counter, so ties between them resolve
 * too. The run functions ask earliest() which source is next, move the clock and call the action.
 * Cancelling only marks the slot dead and then trims the heap, so that its front, if there is one,
 * is live; the code that reads the front relies on that.
 */
#include "platform/scheduler.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace pc {

EventId Scheduler::at(VTime when, std::function<void()> action) {
  // A past time becomes the current one: at(40) with the clock at 100 is queued for 100, behind
  // what is already due then.
  if (when < now_) when = now_;
  uint32_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = uint32_t(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[slot];
  s.action = std::move(action);
  s.live = true;
  heap_.push_back(HeapEntry{when, seq_++, slot, s.generation});
  std::push_heap(heap_.begin(), heap_.end(), later);
  ++live_events_;
  // Generations start at 1, so the first id of slot 3 is 0x100000003 and cannot be taken for
  // kNoEvent.
  return (EventId(s.generation) << 32) | slot;
}

bool Scheduler::cancel(EventId id) {
  uint32_t slot = uint32_t(id);
  uint32_t generation = uint32_t(id >> 32);
  if (slot >= slots_.size()) return false;
  Slot& s = slots_[slot];
  if (!s.live || s.generation != generation) return false;
  s.live = false;
  s.action = nullptr;
  --live_events_;
  drop_dead_top();
  return true;
}

// Cancelled entries stay in the heap until they reach the top; their slot is
// recycled only then, so a stale id never matches a new event.
void Scheduler::drop_dead_top() {
  while (!heap_.empty()) {
    const HeapEntry& top = heap_.front();
    Slot& s = slots_[top.slot];
    if (s.live && s.generation == top.generation) return;
    // pop_heap moves the entry that `top` refers to, so the slot number is copied first.
    uint32_t slot = top.slot;
    std::pop_heap(heap_.begin(), heap_.end(), later);
    heap_.pop_back();
    ++slots_[slot].generation;
    free_slots_.push_back(slot);
  }
}

Scheduler::TimerId Scheduler::add_timer(std::function<void()> action) {
  // armed_ has one bit for each timer, hence the limit.
  if (timers_.size() == 64) throw std::length_error("scheduler: more than 64 timer slots");
  timers_.push_back(Timer{std::move(action), kNever, 0});
  earliest_known_ = false;
  return TimerId(timers_.size() - 1);
}

void Scheduler::arm(TimerId timer, VTime when, bool quiet) {
  Timer& t = timers_[size_t(timer)];
  t.when = std::max(when, now_);
  t.seq = seq_++;
  t.quiet = quiet;
  if (t.when != kNever) armed_ |= uint64_t(1) << timer;
  else armed_ &= ~(uint64_t(1) << timer);
  // The newest arming loses a tie, so it becomes the earliest only by
  // coming strictly sooner; the earliest itself re-armed may come later.
  if (!earliest_known_) return;
  if (timer == earliest_timer_) earliest_known_ = false;
  else if (t.when != kNever && (earliest_timer_ < 0 || t.when < timers_[size_t(earliest_timer_)].when))
    earliest_timer_ = timer;
}

void Scheduler::disarm(TimerId timer) {
  timers_[size_t(timer)].when = kNever;
  armed_ &= ~(uint64_t(1) << timer);
  if (timer == earliest_timer_) earliest_known_ = false;
}

int Scheduler::find_earliest_timer() const {
  int best = -1;
  // Visits the set bits from the lowest up: 0b1010 gives timer 1, then clearing that bit leaves
  // 0b1000 for timer 3.
  for (uint64_t left = armed_; left; left &= left - 1) {
    const int i = std::countr_zero(left);
    const Timer& t = timers_[size_t(i)];
    if (best < 0) {
      best = i;
      continue;
    }
    const Timer& b = timers_[size_t(best)];
    if (t.when < b.when || (t.when == b.when && t.seq < b.seq)) best = i;
  }
  return best;
}

VTime Scheduler::next_time() const {
  VTime next = heap_.empty() ? kNever : heap_.front().when;
  const int timer = earliest_timer();
  return timer < 0 ? next : std::min(next, timers_[size_t(timer)].when);
}

void Scheduler::run_heap_top() {
  HeapEntry top = heap_.front();
  std::pop_heap(heap_.begin(), heap_.end(), later);
  heap_.pop_back();
  Slot& s = slots_[top.slot];
  // The action is moved out and its slot released before the call: it may schedule events, which
  // can reuse the slot or make slots_ grow. Cancelling its own id from inside returns false.
  std::function<void()> action = std::move(s.action);
  s.action = nullptr;
  s.live = false;
  ++s.generation;
  free_slots_.push_back(top.slot);
  --live_events_;
  now_ = std::max(now_, top.when);
  drop_dead_top();
  action();
}

void Scheduler::run_timer(int index) {
  Timer& t = timers_[size_t(index)];
  now_ = std::max(now_, t.when);
  // Disarmed before the call; doing it afterwards would wipe out the action's own re-arming.
  t.when = kNever;
  armed_ &= ~(uint64_t(1) << index);
  if (index == earliest_timer_) earliest_known_ = false;
  t.action();
}

int Scheduler::earliest(VTime& when) const {
  int timer = earliest_timer();
  if (heap_.empty()) {
    when = timer < 0 ? kNever : timers_[size_t(timer)].when;
    return timer;
  }
  const HeapEntry& h = heap_.front();
  if (timer >= 0) {
    const Timer& t = timers_[size_t(timer)];
    // At equal times the lower order number wins: an event queued as number 7 runs before a timer
    // armed as number 9.
    if (h.when != t.when ? t.when < h.when : t.seq < h.seq) {
      when = t.when;
      return timer;
    }
  }
  when = h.when;
  return -1;
}

bool Scheduler::run_next_until(VTime limit) {
  VTime when;
  int timer = earliest(when);
  if (when == kNever || when > limit) return false;
  if (timer < 0) run_heap_top();
  else run_timer(timer);
  return true;
}

bool Scheduler::run_next_quiet(VTime limit) {
  VTime when;
  int timer = earliest(when);
  if (timer < 0 || when > limit || !timers_[size_t(timer)].quiet) return false;
  run_timer(timer);
  return true;
}

bool Scheduler::run_next() { return run_next_until(kNever - 1); }

// Events passed over stay pending; they run later without turning the clock back, since the run
// functions keep the larger time.
void Scheduler::advance_to(VTime when) {
  if (when > now_) now_ = when;
}

}  // namespace pc
