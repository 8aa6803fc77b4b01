// The Morse paddle: two contacts, dot and dash. The interface that wires
// them to modem-status lines attaches itself to the machine as its
// PaddleInput; key scripts and the terminal front end set the contacts
// through it at exact virtual times.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/clock.h"
#include "platform/scheduler.h"

namespace pc {

class Machine;

class PaddleInput {
 public:
  virtual ~PaddleInput() = default;
  // The contacts from virtual time `at` on (true: closed). Calls come in
  // time order.
  virtual void set_paddle(VTime at, bool dot, bool dash) = 0;
};

// Contact changes kept until the lines are read at or after their time.
class PaddleTimeline {
 public:
  struct State {
    bool dot = false, dash = false;
  };
  void set(VTime at, bool dot, bool dash);
  // Sets the contacts at once, dropping changes still to come.
  void reset(bool dot, bool dash);
  // The contacts at `at`; changes before `at` are applied and forgotten,
  // so reads must come in time order.
  State at(VTime at);

 private:
  struct Change {
    VTime at;
    State state;
  };
  State now_;
  std::deque<Change> pending_;
};

// A keyboard reports presses, not releases: each press closes its contact
// for the hold time, and the presses of auto-repeat while the key is held
// keep extending it, so the contact opens one hold time after the last.
class PaddleHold {
 public:
  enum Contact { dot = 0, dash = 1 };
  PaddleHold(Machine& machine, PaddleInput& input, VTime hold);

  // A press of the contact's key at the machine's current time.
  void press(Contact contact);
  bool closed(Contact contact) const { return state_->closed[contact]; }

 private:
  // Shared with the pending release events, which may outlive this object
  // in the machine's queue and then do nothing.
  struct State {
    Machine& machine;
    PaddleInput& input;
    VTime hold;
    std::array<bool, 2> closed{};
    std::array<VTime, 2> open_at{};
    std::array<bool, 2> release_pending{};
  };
  static void arm_release(const std::shared_ptr<State>& state, int contact);
  static void report(State& state, VTime at);
  std::shared_ptr<State> state_;
};

}  // namespace pc
