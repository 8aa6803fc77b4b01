/*
 * Reads the BIOS keyboard for the foreground, recognises the keys that stop a sending, and shows
 * the status messages that end an action.
 */
#include "dualterm/console.h"

#include "common/keyboard.h"
#include "dualterm/state.h"
#include "dualterm/text_video.h"
#include "platform/bda.h"

using namespace dt;

bool key_poll(uint16_t& key) { return kbd_peek(key); }

uint16_t key_read() { return kbd_read(); }

bool is_stop_key(uint16_t key) {
  uint8_t ch = uint8_t(key), scan = uint8_t(key >> 8);
  // The character is checked too, so a keypad digit sharing End's scan code does not stop
  // anything.
  return ch == kEsc || (scan == kScanEnd && (ch == 0 || ch == 0xE0));
}

bool stop_key_waiting() {
  uint16_t head = pc::peekw(pc::bda::kSegment, pc::bda::kKeyHead);
  uint16_t tail = pc::peekw(pc::bda::kSegment, pc::bda::kKeyTail);
  // The buffer is a ring of two-byte keys. The limit of 16 ends the scan even if head never lands
  // on tail.
  for (int n = 0; head != tail && n < 16; ++n) {
    if (is_stop_key(pc::peekw(pc::bda::kSegment, head))) return true;
    head = uint16_t(head + 2);
    if (head >= pc::bda::kKeyBufferEnd) head = pc::bda::kKeyBufferStart;
  }
  return false;
}

Flow show_status(const char* message) {
  // Row 16, column 59, at two bytes per cell: offset 2678. Exactly 16 characters are copied
  // without looking for a terminator, so the message must be at least that long.
  uint16_t o = uint16_t((16 * 80 + 59) * 2);
  for (int i = 0; i < 16; ++i) {
    rt.status_img[o + 2 * i] = uint8_t(message[i]);
    rt.status_img[o + 2 * i + 1] = attr::kBright;
  }
  vid_refresh_screen();
  pc::show_message(message);
  vid_set_field_attr(fld::kWriteLabel, attr::kNormal);
  vid_set_field_attr(fld::kReadLabel, attr::kNormal);
  return Flow::abandoned;
}
