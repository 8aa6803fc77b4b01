// The terminal front end: shows the emulated 80 x 25 text screen in the host
// terminal through curses and turns terminal keys into BIOS keys.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/frontend.h"
#include "platform/keys.h"
#include "platform/paddle.h"
#include "platform/tty/key_map.h"
#include "platform/tty/paddle_keys.h"

namespace pc {

class Machine;

class TtyFrontEnd : public FrontEnd {
 public:
  explicit TtyFrontEnd(Machine& machine);
  ~TtyFrontEnd() override;

  void poll() override;
  bool sleep_until(std::chrono::steady_clock::time_point until) override;
  void shutdown() override;
  bool owns_terminal() const override { return active_; }
  // Takes the two keys off the program's keys: they work the machine's
  // paddle, each press closing its contact for `hold`.
  void set_paddle_keys(const tty::PaddleKeys& keys, PaddleInput& paddle, VTime hold);

  static constexpr int kColumns = 80, kRows = 25;
  // The screen is redrawn at most this often, however fast the program
  // writes, so a fast receive does not flood the terminal (only changed
  // cells are sent); at 50 a second the tuning bar and the text follow the
  // air 10 ms sooner than at 25, at no cost in CPU or wake-ups: the redraw
  // rides on the machine's 100 batches a second.
  static constexpr double kFrameSeconds = 0.02;
  // A poll after a sleep that saw no key arrive does not ask curses for
  // keys, except every this many: a resize that came while the machine
  // was not asleep is still seen within 100 ms.
  static constexpr int kQuietPollsPerRead = 10;

 private:
  struct Cell {
    uint8_t ch = 0, attr = 0;
    bool operator==(const Cell&) const = default;
  };
  // Laid out as a video memory cell, so that a row compares as bytes.
  static_assert(sizeof(Cell) == 2);
  void read_keys();
  void feed_keys();
  void redraw(bool force);
  void draw_cell(int row, int column, Cell cell, bool mono);
  void show_too_small();
  std::string text_left_on_screen() const;

  Machine& machine_;
  tty::KeyMap keys_;
  std::optional<tty::PaddleKeys> paddle_keys_;
  std::unique_ptr<PaddleHold> paddle_;
  std::deque<KeyStroke> pending_;
  std::array<Cell, kColumns * kRows> shown_{};
  bool active_ = false;
  bool too_small_ = false;
  bool full_redraw_ = true;
  bool colours16_ = false;
  bool graphics_ = false;  // the program's screen was a graphics one
  double last_frame_ = -1;
  int last_cursor_ = -1;
  // The last sleep watched the key descriptor and nothing came; a key that
  // came is not yet read; the sleep woke for input that gave no key.
  bool keys_quiet_ = false;
  bool key_unread_ = false;
  bool woke_for_nothing_ = false;
  int quiet_polls_ = 0;
};

}  // namespace pc
