/*
 * Sends or edits nine stored texts and sends the clock as text. term.tx_mode decides what a slot
 * key does: in transmit the text goes to tx_char one character at a time, in receive prompt_line
 * edits it in place. Labels are redrawn after either action, so their highlight follows the slot's
 * first byte.
 */
#include "teleterm/shorty.h"

#include <cstdio>
#include <cstring>

#include "common/keyboard.h"
#include "common/screen.h"
#include "platform/pc.h"
#include "teleterm/keyboard.h"
#include "teleterm/prompt.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"
#include "teleterm/tx_path.h"

namespace {
constexpr uint8_t kCr = 13;
constexpr uint8_t kCaret = '^';
bool key_waiting() { return kbd_waiting(KbdCompare::word); }

// Stops at the first zero byte or the end of the slot. Since every caret turns into CR after
// editing, a stored text cannot keep a literal '^'.
void replace(uint8_t* text, uint8_t from, uint8_t to) {
  for (int i = 0; i < tt::kShortyBytes && text[i]; ++i)
    if (text[i] == from) text[i] = to;
}
}  // namespace

void shorty_label(int k, uint8_t extra_attr) {
  if (k < 0 || k >= tt::kShortySlots) return;
  char text[16];
  std::snprintf(text, sizeof text, "SHORTY %d", k + 1);
  uint8_t attr = uint8_t((term.shorty[k][0] ? attr_high() : attr_normal()) | extra_attr);
  // Labels run down three rows, then right: k = 4 gives row 3 + 2 * 1 = 5 and column 46 + 9 * 1 =
  // 55.
  scr_puts_at_cursor(uint8_t(3 + 2 * (k % 3)), uint8_t(46 + 9 * (k / 3)), attr, text);
}

void shorty_key(int k) {
  if (k < 0 || k >= tt::kShortySlots) return;
  uint8_t* text = term.shorty[k];
  if (term.tx_mode) {
    if (!text[0]) return;
    shorty_label(k, uint8_t(scr_attr[5]));
    for (int i = 0; i < tt::kShortyBytes && text[i]; ++i) {
      tx_char(text[i]);
      // F10 stops the rest of the text; other keys typed meanwhile are lost.
      if (key_waiting() && poll_key() == keycode::kF10) break;
    }
    shorty_label(k, 0);
    return;
  }
  char prompt[16];
  std::snprintf(prompt, sizeof prompt, "SHORTY %d: ", k + 1);
  // Guarantees a terminator inside the slot before the text is handed over as a C string.
  text[tt::kShortyBytes - 1] = 0;
  replace(text, kCr, kCaret);
  prompt_line(prompt, reinterpret_cast<char*>(text), tt::kShortyBytes - 1);
  replace(text, kCaret, kCr);
  shorty_label(k, 0);
}

void time_text() {
  pc::DosDate d = pc::dos_get_date();
  pc::DosTime t = pc::dos_get_time();
  char text[64];
  std::snprintf(text, sizeof text, "%02d.%02d.%d  %02d:%02d:%02d", d.day, d.month, d.year, t.hour,
                t.minute, t.second);
  size_t n = std::strlen(text);
  // The usual text has 20 characters and fits the 24-byte buffer; anything longer is cut to 23
  // plus the terminator.
  if (n > sizeof term.time_buf - 1) n = sizeof term.time_buf - 1;
  std::memcpy(term.time_buf, text, n);
  term.time_buf[n] = 0;
}

void send_time() {
  if (!term.tx_mode) return;
  show_time_send(1);
  time_text();
  for (int i = 0; term.time_buf[i]; ++i) tx_char(uint8_t(term.time_buf[i]));
  show_time_send(0);
}
