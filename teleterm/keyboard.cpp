#include "teleterm/keyboard.h"

#include "platform/bda.h"
#include "platform/pc.h"

namespace {
// BIOS keyboard services; function 0 reads the next key.
constexpr uint8_t kKeyboardInt = 0x16;
}  // namespace

uint16_t poll_key() {
  if (pc::peekw(pc::bda::kSegment, pc::bda::kKeyHead) == pc::peekw(pc::bda::kSegment, pc::bda::kKeyTail)) {
    pc::idle();
    return 0;
  }
  pc::Regs in, out;
  in.ax = 0x0000;
  pc::int86(kKeyboardInt, in, out);
  const uint8_t ch = out.al();
  if (ch >= 0x20) return ch;
  if (ch != 0) return uint16_t(0x200 + ch);
  return uint16_t(0x100 + out.ah());
}
