#include "picview/keyboard.h"

#include "common/keyboard.h"
#include "picview/viewer_state.h"
#include "platform/pc.h"

namespace {

// The PC's time for one block of lines between a drawing's polls (about a
// disk read of 64 lines): a fast run counts it, so that a scripted key typed
// during a drawing finds it still running; a realtime run does not wait for
// it, and the poll only lets the window and the keys be served.
constexpr uint32_t kDrawBlockUs = 10000;

}  // namespace

uint16_t read_key(KeyPoll poll) {
  void (*const wait)() = poll == KeyPoll::waiting ? pc::idle : +[] { pc::work_us(kDrawBlockUs); };
  const uint16_t key = kbd_poll(KbdCompare::low_byte, wait);
  if (key == 0) return 0;
  pc::Regs in, out;
  in.ax = 0x0200;  // INT 16h 02h: the shift flags that came with the key
  pc::int86(0x16, in, out);
  vw.shift_state = out.al();
  return key;
}
