/*
 * Reads keys from the BIOS buffer: kbd_waiting only compares the head and tail offsets in memory,
 * while kbd_read and kbd_peek go through INT 16h. kbd_poll tests first and reads only when a key
 * is there, so an empty buffer leads to the caller's wait point instead.
 */
#include "common/keyboard.h"

#include "platform/bda.h"
#include "platform/pc.h"

namespace {
constexpr uint8_t kIntKeyboard = 0x16;
constexpr uint16_t kZeroFlag = 0x40;
}  // namespace

bool kbd_waiting(KbdCompare compare) {
  using namespace pc::bda;
  if (compare == KbdCompare::word) return pc::peekw(kSegment, kKeyHead) != pc::peekw(kSegment, kKeyTail);
  return pc::peekb(kSegment, kKeyHead) != pc::peekb(kSegment, kKeyTail);
}

uint16_t kbd_poll(KbdCompare compare, void (*when_empty)()) {
  if (!kbd_waiting(compare)) {
    when_empty();
    return 0;
  }
  const uint16_t word = kbd_read();
  const uint8_t ch = uint8_t(word);
  // Enter (character 0Dh) gives 20Dh and F1 (word 3B00h) gives 13Bh, so the three ranges never
  // overlap.
  if (ch >= 0x20) return ch;
  if (ch != 0) return uint16_t(0x200 + ch);
  return uint16_t(0x100 + (word >> 8));
}

uint16_t kbd_read() {
  pc::Regs in, out;
  in.ax = 0x0000;
  pc::int86(kIntKeyboard, in, out);
  return out.ax;
}

bool kbd_peek(uint16_t& key) {
  pc::Regs in, out;
  in.ax = 0x0100;
  pc::int86(kIntKeyboard, in, out);
  if (out.flags & kZeroFlag) return false;
  key = out.ax;
  return true;
}
