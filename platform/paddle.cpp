/*
 * Keeps the state of the two paddle contacts over virtual time. PaddleTimeline queues changes in
 * time order and applies them as reads reach them. PaddleHold turns key presses into timed
 * closures, using scheduler events to open the contacts, and reports each change to its
 * PaddleInput.
 */
#include "platform/paddle.h"

#include "platform/machine.h"

namespace pc {

void PaddleTimeline::set(VTime at, bool dot, bool dash) {
  while (!pending_.empty() && pending_.back().at > at) pending_.pop_back();
  // Changes later than `at` were dropped above, so the queue stays sorted; of two at the same
  // time, the last one set wins.
  pending_.push_back({at, {dot, dash}});
}

void PaddleTimeline::reset(bool dot, bool dash) {
  pending_.clear();
  now_ = {dot, dash};
}

PaddleTimeline::State PaddleTimeline::at(VTime at) {
  while (!pending_.empty() && pending_.front().at <= at) {
    now_ = pending_.front().state;
    pending_.pop_front();
  }
  return now_;
}

PaddleHold::PaddleHold(Machine& machine, PaddleInput& input, VTime hold)
    : state_(std::make_shared<State>(State{machine, input, hold})) {}

void PaddleHold::press(Contact contact) {
  State& s = *state_;
  VTime now = s.machine.now();
  s.open_at[contact] = now + s.hold;
  if (!s.closed[contact]) {
    s.closed[contact] = true;
    report(s, now);
  }
  // One pending release per contact: a repeat only moves its time, and the
  // event re-arms itself when it finds the time moved.
  if (!s.release_pending[contact]) arm_release(state_, contact);
}

void PaddleHold::arm_release(const std::shared_ptr<State>& state, int contact) {
  state->release_pending[contact] = true;
  std::weak_ptr<State> weak = state;
  state->machine.scheduler().at(state->open_at[contact], [weak, contact] {
    auto s = weak.lock();
    if (!s) return;
    s->release_pending[contact] = false;
    // With a hold of 100, presses at 0 and 60 move open_at to 160: the event at 100 re-arms, and
    // the contact opens at 160.
    if (s->machine.now() < s->open_at[contact]) {
      arm_release(s, contact);
      return;
    }
    s->closed[contact] = false;
    report(*s, s->machine.now());
  });
}

void PaddleHold::report(State& s, VTime at) { s.input.set_paddle(at, s.closed[dot], s.closed[dash]); }

}  // namespace pc
