#include "picview/keyboard.h"

#include "picview/viewer_state.h"
#include "platform/bda.h"
#include "platform/pc.h"

namespace {

// The PC's time for one block of lines between a drawing's polls (about a
// disk read of 64 lines): a fast run counts it, so that a scripted key typed
// during a drawing finds it still running; a realtime run does not wait for
// it, and the poll only lets the window and the keys be served.
constexpr uint32_t kDrawBlockUs = 10000;

}  // namespace

uint16_t read_key(KeyPoll poll) {
  if (pc::peekb(pc::bda::kSegment, pc::bda::kKeyHead) == pc::peekb(pc::bda::kSegment, pc::bda::kKeyTail)) {
    if (poll == KeyPoll::waiting)
      pc::idle();
    else
      pc::work_us(kDrawBlockUs);
    return 0;
  }
  pc::Regs in, out;
  in.ax = 0x0000;
  pc::int86(0x16, in, out);
  uint16_t word = out.ax;
  in.ax = 0x0200;
  pc::int86(0x16, in, out);
  vw.shift_state = out.al();
  uint8_t ch = uint8_t(word), scan = uint8_t(word >> 8);
  if (ch >= 32) return ch;
  if (ch != 0) return uint16_t(512 + ch);
  return uint16_t(256 + scan);
}
