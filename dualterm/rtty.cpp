/*
 * Turns typed characters into codes for the send queue in the Baudot, ASCII and IBM modes, and
 * changes the line settings. tx_type_char picks the coding by line_flags; baudot_send adds shift
 * codes and baudot_line_end breaks lines. Codes go through queue_put, which waits for the tick to
 * take one when the ring fills; a stop key there returns Flow::abandoned up the calls. The setting
 * functions change rt and the screen together.
 */
#include "dualterm/rtty.h"

#include "dualterm/console.h"
#include "dualterm/hardware.h"
#include "dualterm/output.h"
#include "dualterm/state.h"
#include "dualterm/text_video.h"
#include "dualterm/tick.h"

using namespace dt;

namespace {

// One character in Baudot: capitals, echo, table search (letters before
// figures), shift change, then the code; CR goes out as CR LF.
Flow baudot_send(uint8_t c) {
  if (c >= 0x40) c &= 0x5F;
  int index = -1;
  // Indices below 32 are the letters half, those from 32 the figures half. A character in neither
  // is dropped without echo.
  for (int i = 0; i < 63; ++i)
    if (baudot_table[i] == c) {
      index = i;
      break;
    }
  if (index < 0) return Flow::carry_on;
  if (emit_char(c) == Flow::abandoned) return Flow::abandoned;
  --rt.column_countdown;
  // A shift code goes out when the character's half differs from shift_state; index 4 is exempt
  // and goes in either shift.
  if (index != 4 && (index & 0x20) != rt.shift_state) {
    rt.shift_state = uint8_t(index & 0x20);
    if (queue_put(rt.shift_state ? kFigs : kLtrs) == Flow::abandoned) return Flow::abandoned;
  }
  if (queue_put(uint8_t(index)) == Flow::abandoned) return Flow::abandoned;
  // Code 8 follows code 2; rtty_decode delivers nothing for code 2, so the pair makes one
  // character at the other end.
  return index == 2 ? queue_put(8) : Flow::carry_on;
}

Flow baudot_line_end() {
  // The CR itself uses one count, leaving 79; the 80th character after it takes the counter to
  // 0xFF, whose bit 7 asks for a break.
  rt.column_countdown = 80;
  return baudot_send(kCr);
}

}  // namespace

Flow queue_put(uint8_t code) {
  rt.tx_queue[rt.tx_write] = code;
  rt.tx_write = uint8_t(rt.tx_write + 1);
  // One entry stays free, since equal indices mean empty: with tx_read 0 the ring is full at
  // tx_write 255. Waiting after the store leaves room for the next call.
  if (uint8_t(rt.tx_write + 1) != rt.tx_read) return Flow::carry_on;
  // Full: typed keys wait in the BIOS buffer (type-ahead) until the sender
  // has taken a code; only End or Esc, wherever they stand in the buffer,
  // abandon the sending.
  uint8_t taken = rt.tx_read;
  while (rt.tx_read == taken) {
    if (stop_key_waiting()) {
      // Keys typed before the stop key are discarded with it.
      do rt.last_key = key_read();
      while (!is_stop_key(rt.last_key));
      set_receive();
      return Flow::abandoned;
    }
    pc::idle();
  }
  return Flow::carry_on;
}

Flow tx_type_char(uint8_t c) {
  if (c == ']' && rt.mode != kModeIbm) {
    vid_page_put(']');
    vid_page_newline();
    // Code 0 is the end marker: fetch returns false on it, and the sending ends once the codes
    // before it are out.
    return queue_put(0);
  }
  if (rt.line_flags & 0x80) {
    if (c == kCr) {
      if (queue_put(kCr) == Flow::abandoned || queue_put(kLf) == Flow::abandoned) return Flow::abandoned;
      return emit_char(kCr);
    }
    if (emit_char(c) == Flow::abandoned) return Flow::abandoned;
    if (rt.mode == kModeAscii) c = char_map[c];
    return queue_put(c);
  }
  // Past the line length a blank is replaced by the line end, and a comma, full stop or hyphen is
  // sent before it, so words are not cut.
  if (rt.column_countdown & 0x80) {
    if (c == ' ' || c == kCr) return baudot_line_end();
    if (c == ',' || c == '.' || c == '-') {
      if (baudot_send(c) == Flow::abandoned) return Flow::abandoned;
      return baudot_line_end();
    }
    return baudot_send(c);
  }
  if (c == kCr) return baudot_line_end();
  return baudot_send(c);
}

void next_baud() {
  rt.baud_index = uint8_t((rt.baud_index + 1) % 6);
  rt.variable_selected = rt.baud_index == 5;
  rt.half_bit_divisor = rt.baud_table[rt.baud_index].half_bit_divisor;
  vid_page_print(rt.baud_table[rt.baud_index].label);
  vid_page_print(" BAUD");
  vid_page_newline();
  set_tick(rt.half_bit_divisor);
  static const int baud[] = {17, 18, 19, 20, 21, fld::kVariableNumber};
  vid_highlight(baud, 6, rt.baud_index);
}

void toggle_polarity() {
  vid_page_newline();
  vid_page_put(in_receive() ? 'R' : 'T');
  rt.shift_state = 0;
  vid_highlight_le_fi();
  vid_page_print("X-MARK = ");
  uint8_t now;
  if (in_receive()) {
    rt.rx_polarity = uint8_t(~rt.rx_polarity);
    now = rt.rx_polarity;
  } else {
    rt.tx_polarity = uint8_t(~rt.tx_polarity);
    now = rt.tx_polarity;
    // The tick uses these four values; with interrupts off it cannot see a half-done swap.
    pc::disable();
    uint16_t s = rt.mark_speaker;
    rt.mark_speaker = rt.space_speaker;
    rt.space_speaker = s;
    uint8_t u = rt.mark_uart;
    rt.mark_uart = rt.space_uart;
    rt.space_uart = u;
    pc::enable();
  }
  vid_page_print(now ? "REVERS" : "NORMAL");
  vid_page_newline();
  static const int group[] = {fld::kRevers, fld::kNormal};
  vid_highlight(group, 2, now ? 0 : 1);
}

void toggle_shift_state() {
  rt.shift_state ^= 0x20;
  vid_highlight_le_fi();
}

void next_data_bits() {
  rt.data_bits = uint8_t(rt.data_bits + 1);
  if (rt.data_bits == 9) rt.data_bits = 5;
  vid_page_newline();
  vid_page_put(uint8_t('0' + rt.data_bits));
  vid_page_print(" BIT");
  vid_page_newline();
  vid_put_field_char(fld::kBitsDigit, 0, uint8_t('0' + rt.data_bits));
}

void toggle_shift() {
  vid_page_newline();
  select_shift(uint8_t(1 - rt.shift_index));
  vid_page_print(shift_table[rt.shift_index].label);
  vid_page_print(" HZ SHIFT");
  vid_page_newline();
  static const int group[] = {fld::kHi, fld::kLo};
  vid_highlight(group, 2, rt.shift_index);
}

Flow invers_editor() {
  vid_show_status_screen();
  vid_set_field_attr(fld::kInvers, attr::kBlink);
  int col = 0;
  vid_cursor_at_field(fld::kInversDigits, col);
  vid_cursor_on();
  for (;;) {
    uint16_t key;
    if (prompt_key(key) == Flow::abandoned) return Flow::abandoned;
    uint8_t ch = uint8_t(key), scan = uint8_t(key >> 8);
    bool abort = is_stop_key(key);
    if (abort || ch == kCr) {
      vid_cursor_off();
      vid_set_field_attr(fld::kInvers, attr::kNormal);
      return abort ? show_status(" STOP-KEY-ABORT ") : Flow::carry_on;
    }
    // The leftmost digit is bit 7, so column 2 changes 0x20. The mask changes at once, and a stop
    // key does not bring the old value back.
    uint8_t bit = uint8_t(0x80 >> col);
    if (ch == '0') {
      rt.invers_mask &= uint8_t(~bit);
    } else if (ch == '1') {
      rt.invers_mask |= bit;
    } else if (ch == 0 && scan == kScanRight) {
      col = (col + 1) % 8;
    } else if (ch == 0 && scan == kScanLeft) {
      // Adding 7 modulo 8 steps left and wraps from 0 to 7.
      col = (col + 7) % 8;
    } else if (ch == 0 && scan == kScanUp) {
      rt.invers_mask = uint8_t(rt.invers_mask + 1);
    } else if (ch == 0 && scan == kScanDown) {
      rt.invers_mask = uint8_t(rt.invers_mask - 1);
    }
    vid_draw_invers_digits();
    vid_cursor_at_field(fld::kInversDigits, col);
  }
}

uint16_t variable_divisor(const uint8_t cells[4], char label[6]) {
  unsigned n = 0;
  int digits = 0;
  for (int i = 0; i < 4; ++i) {
    if (cells[i] == ' ') continue;
    if (cells[i] < '0' || cells[i] > '9') return 0;
    n = n * 10 + unsigned(cells[i] - '0');
    label[digits++] = char(cells[i]);
  }
  // The lower limit also keeps the result within 16 bits: 20 baud gives 29829, 50 baud 11931.
  // After a refusal label may be partly filled and must not be used.
  if (digits < 2 || n < 20 || n > 2404) return 0;
  while (digits < 5) label[digits++] = ' ';
  label[5] = 0;
  return uint16_t(1193180u / n / 2);
}

Flow variable_entry() {
  if (!rt.variable_selected) return Flow::carry_on;
  vid_set_field_attr(fld::kVariableNumber, attr::kNormal);
  vid_set_field_attr(fld::kVariable, attr::kBlink);
  vid_show_status_screen();
  int col = 0;
  vid_cursor_at_field(fld::kVariableDigits, col);
  vid_cursor_on();
  auto restore = [] {
    vid_set_field_attr(fld::kVariable, attr::kNormal);
    vid_cursor_off();
  };
  // The screen cells are the edit buffer, so after a stop key or a refused rate the stored label
  // must be copied back over them.
  auto show_label = [] {
    for (int i = 0; i < 4; ++i) vid_put_field_char(fld::kVariableDigits, i, uint8_t(rt.baud_table[5].label[i]));
    vid_set_field_attr(fld::kVariableNumber, rt.baud_index == 5 ? attr::kReverse : attr::kNormal);
  };
  for (;;) {
    uint16_t key;
    if (prompt_key(key) == Flow::abandoned) return Flow::abandoned;
    uint8_t ch = uint8_t(key);
    if (is_stop_key(key)) {
      restore();
      show_label();
      return show_status(" STOP-KEY-ABORT ");
    }
    if (ch == kCr) break;
    if (ch == ' ' || (ch >= '0' && ch <= '9')) {
      vid_put_field_char(fld::kVariableDigits, col, ch);
      if (col < 3) ++col;
    } else if (ch == kBackspace) {
      if (col > 0) --col;
    }
    vid_cursor_at_field(fld::kVariableDigits, col);
  }
  restore();
  uint8_t cells[4];
  for (int i = 0; i < 4; ++i) cells[i] = vid_get_field_char(fld::kVariableDigits, i);
  char label[6];
  uint16_t half = variable_divisor(cells, label);
  if (half == 0) {
    show_label();
    return show_status("   BAUD ERROR   ");
  }
  for (int i = 0; i < 6; ++i) rt.baud_table[5].label[i] = label[i];
  rt.baud_table[5].half_bit_divisor = half;
  rt.half_bit_divisor = half;
  show_label();
  // MORSE keeps its 1024.2 Hz tick; the RTTY family loads the new rate
  // again when it is entered.
  if (rtty_family()) set_tick(half);
  return show_status("   ACCESS OK    ");
}
