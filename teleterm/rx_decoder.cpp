#include "teleterm/rx_decoder.h"

#include "common/screen.h"
#include "platform/pc.h"
#include "teleterm/sig_driver.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"
#include "teleterm/xfer.h"

using namespace rxcode;

// ITA2 as the interface delivers it: first data bit in bit 4.
const uint8_t letters_table[32] = {
    0x40, 'T', 13, 'O', ' ', 'H', 'N', 'M', 10,  'L', 'R', 'G', 'I', 'P', 'C', 'V',
    'E',  'Z', 'D', 'B', 'S', 'Y', 'F', 'X', 'A', 'W', 'J', kFigs, 'U', 'Q', 'K', kLtrs};
const uint8_t figures_table[32] = {
    0x40, '5', 13,  '9', ' ',  '_', ',', '.', 10,  ')', '4', '|', '8', '0', ':', '=',
    '3',  '+', '#', '?', '\'', '6', '_', '/', '-', '2', '*', kFigs, '7', '1', '(', kLtrs};
const uint8_t bit_weight[9] = {0, 1, 2, 4, 8, 16, 32, 64, 128};

uint8_t rx_level(uint8_t sample, uint16_t polarity_mask, uint16_t detector) {
  uint8_t s = uint8_t(sample ^ polarity_mask);
  if (detector != 0) return s & 0x0F;
  return (s & 0x80) ? 15 : 0;
}

uint8_t rx_classify(uint8_t level) {
  if (level > 10) return kMark;
  if (level < 5) return kSpace;
  return kUndecided;
}

uint8_t rx_next_level() {
  SigDriver& d = sig_driver;
  if (term.status_on && d.tune_countdown < 0) tune_refresh();
  while (d.ring_read == d.ring_write) pc::idle();
  uint8_t sample = d.sample_ring[d.ring_read];
  d.ring_read = uint16_t(d.ring_read + 1);
  term.last_level = rx_level(sample, term.polarity[0], uint16_t(term.detector));
  return rx_classify(term.last_level);
}

static uint8_t vote(int samples) {
  int marks = 0, spaces = 0;
  for (int i = 0; i < samples; ++i) {
    uint8_t level = rx_next_level();
    if (level == kMark) ++marks;
    if (level == kSpace) ++spaces;
  }
  return marks > spaces ? 1 : 0;
}

uint8_t rx_bit_vote() { return vote(10); }
uint8_t rx_stop_vote() { return vote(5); }

static void force_letters() {
  term.letters = 1;
  if (term.status_on) show_letters();
}

// One start-stop character of n data bits. With ten samples per bit each
// vote window lies one sample late: it covers the last nine samples of its
// bit and the first of the next.
static uint8_t rx_char(int n, bool msb_first) {
  int marks = 0;
  for (;;) {
    uint8_t level = rx_next_level();
    if (level == kMark) {
      // Give the main loop the keyboard after seven marks of idle line.
      if (marks > 5) return 0;
      ++marks;
      continue;
    }
    if (rx_bit_vote() == 0) break;
  }
  uint8_t result = 0;
  for (int j = 0; j < n; ++j)
    if (rx_bit_vote()) result = uint8_t(result | bit_weight[msb_first ? n - j : j + 1]);
  if (rx_stop_vote()) return result;
  // Framing error: 1 + 10 + 10n + 5 samples were taken; hunt again from
  // 19 samples after the first non-mark sample.
  sig_rewind(uint16_t(n * 10 - 3));
  force_letters();
  return 0;
}

uint8_t rx_char_baudot() { return rx_char(5, true); }

uint8_t rx_char_ascii() {
  int n = term.data_bits == 7 ? 7 : 8;
  return rx_char(n, false);
}

static void put_cell(uint8_t ch, uint8_t attr) {
  char cell[2] = {char(ch), 0};
  scr_puts_at_cursor(uint8_t(term.rx_row), uint8_t(term.rx_col), attr, cell);
}

static void scroll_window() { clear_rows(term.win_top, tt::kWindowBottom, 1); }

void rx_put(uint16_t code) {
  bool baudot = term.code_mode == 0;
  uint8_t ch;
  if (baudot) {
    if (code == 0) code = rx_char_baudot();
    if (code == 0) return;
    code &= 0x1F;
    ch = term.letters ? letters_table[code] : figures_table[code];
    if (ch == kLtrs) {
      term.letters = 1;
      if (term.status_on) {
        show_letters();
        strip_push(' ', 'L', attr_high());
      }
      return;
    }
    if (ch == kFigs) {
      term.letters = 0;
      if (term.status_on) {
        show_letters();
        strip_push('F', ' ', attr_high());
      }
      return;
    }
  } else if (term.code_mode == 1 || term.code_mode == 2) {
    if (code == 0) code = rx_char_ascii();
    if (code == 0) return;
    ch = uint8_t(code);
  } else {
    // No code to decode: keep the ring and the tuning bar moving.
    if (code == 0) rx_next_level();
    return;
  }

  bool strip = term.status_on && baudot;
  if (ch == 10) {
    log_char(10);
    pc::text_received(10);
    if (term.cr_pending == 0) put_cell(' ', attr_normal());
    scroll_window();
    term.lf_seen = 1;
    term.cr_pending = 0;
    put_cell(kCursor, attr_high());
    if (strip) strip_push(ttscr::kArrowUp, ttscr::kArrowUp, attr_high());
    return;
  }
  if (ch == 13) {
    if (term.cr_pending == 0) put_cell(' ', attr_normal());
    term.rx_col = 0;
    term.cr_pending = 1;
    if (strip) strip_push(ttscr::kArrowLeft, ttscr::kArrowLeft, attr_high());
    return;
  }
  if (strip) strip_push(letters_table[code], figures_table[code], attr_normal());
  // A CR without LF starts the new line when the next character arrives.
  if (term.cr_pending && !term.lf_seen) {
    scroll_window();
    pc::text_received(10);
  }
  term.cr_pending = 0;
  term.lf_seen = 0;
  put_cell(ch, attr_normal());
  term.rx_col = int16_t(term.rx_col + 1);
  log_char(ch);
  pc::text_received(ch);
  if (term.rx_col > 79) {
    term.rx_col = 0;
    scroll_window();
  }
  put_cell(kCursor, attr_high());
}
