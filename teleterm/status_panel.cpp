/*
 * Paints the status rows from term and keeps the histories behind the tuning bar and the shift
 * strip. draw_screen lays down the empty grid first and then calls the field routines, which write
 * over fixed positions inside it. After that a setting change needs only its own field routine.
 * The receive decoder drives tune_refresh through the countdown in sig_driver, and strip_push with
 * each Baudot code it shows; both update their buffers even while the status screen is off.
 */
#include "teleterm/status_panel.h"

#include <cstdio>
#include <cstring>

#include "common/screen.h"
#include "platform/pc.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"

namespace {

// Code page 437 box characters.
constexpr char kH = char(0xCD);        // ═
constexpr char kV = char(0xBA);        // ║
constexpr char kLeftT = char(0xCC);    // ╠
constexpr char kRightT = char(0xB9);   // ╣
constexpr char kDownT = char(0xCB);    // ╦
constexpr char kUpT = char(0xCA);      // ╩
constexpr char kCross = char(0xCE);    // ╬
constexpr char kBlockC = char(ttscr::kBlock);

// "╠" + 8 x ("════════" + mid) + "══════" + "╣"; vertical lines at columns
// 0, 9, 18, ... 72 and 79.
struct GridLine {
  char text[81];
};

// Fills exactly one screen row: 1 + 8 * 9 + 6 + 1 = 80 characters, and the terminator takes the
// last of the 81 bytes. A change of cell width must keep this sum.
constexpr GridLine rule_line(char mid) {
  GridLine g{};
  int n = 0;
  g.text[n++] = kLeftT;
  for (int cell = 0; cell < 8; ++cell) {
    for (int i = 0; i < 8; ++i) g.text[n++] = kH;
    g.text[n++] = mid;
  }
  for (int i = 0; i < 6; ++i) g.text[n++] = kH;
  g.text[n++] = kRightT;
  g.text[n] = 0;
  return g;
}

constexpr GridLine cell_line() {
  GridLine g{};
  int n = 0;
  g.text[n++] = kV;
  for (int cell = 0; cell < 8; ++cell) {
    for (int i = 0; i < 8; ++i) g.text[n++] = ' ';
    g.text[n++] = kV;
  }
  for (int i = 0; i < 6; ++i) g.text[n++] = ' ';
  g.text[n++] = kV;
  g.text[n] = 0;
  return g;
}

constexpr GridLine kGridTop = rule_line(kDownT);
constexpr GridLine kGridCells = cell_line();
constexpr GridLine kGridMid = rule_line(kCross);
constexpr GridLine kGridBottom = rule_line(kUpT);

constexpr const char kTitle[] = "TELETERM V1.0   RTTY and ASCII terminal";

void put(int row, int col, uint8_t attr, const char* text) {
  scr_puts_at_cursor(uint8_t(row), uint8_t(col), attr, text);
}

void put_char(int row, int col, uint8_t attr, uint8_t c) {
  scr_putc_at(uint8_t(row), uint8_t(col), attr, c);
}

int shorty_row(int slot) { return 3 + 2 * (slot % 3); }
int shorty_col(int slot) { return 46 + 9 * (slot / 3); }

}  // namespace

// The attributes are read from scr_attr at each call, so a changed palette takes effect at the
// next redraw of a field.
uint8_t attr_normal() { return uint8_t(scr_attr[0]); }
uint8_t attr_error() { return uint8_t(scr_attr[1]); }
uint8_t attr_high() { return uint8_t(scr_attr[2]); }
uint8_t attr_blink() { return uint8_t(scr_attr[2] | scr_attr[5]); }

void clear_rows(int top, int bottom, int lines) {
  pc::Regs in, out;
  // BIOS video function 06h takes the line count in AL, the upper left corner in CX and the lower
  // right in DX, row in the high byte. Rows 13 to 24 give CX = 0x0D00 and DX = 0x184F.
  in.ax = uint16_t(0x0600 | (lines & 0xFF));
  in.bx = 0;
  in.cx = uint16_t((top & 0xFF) << 8);
  in.dx = uint16_t(((bottom & 0xFF) << 8) | 79);
  pc::int86(0x10, in, out);
}

void draw_grid_bottom() { put(8, 0, attr_normal(), kGridBottom.text); }

void show_baud() {
  char text[16];
  std::snprintf(text, sizeof text, "%3d Baud", term.baud);
  put(3, 1, attr_high(), text);
}

// Both words are seven characters wide, so the trailing blank erases the last letter of the longer
// one.
void show_detector() { put(3, 11, attr_high(), term.detector ? "ANALOG " : "DIGITAL"); }

void show_mark() {
  char text[16];
  std::snprintf(text, sizeof text, "MRK:%4d", term.mark_hz);
  put(3, 19, attr_high(), text);
}

void show_space() {
  char text[16];
  std::snprintf(text, sizeof text, "SPC:%4d", term.space_hz);
  put(5, 19, attr_high(), text);
}

void show_shift() {
  char text[16];
  // Derived from the two tones rather than from term.shift_hz: 2125 - 1275 shows 850.
  std::snprintf(text, sizeof text, "SFT:%4d", int(term.space_hz) - int(term.mark_hz));
  put(7, 19, attr_high(), text);
}

void show_tones() {
  show_mark();
  show_space();
  show_shift();
}

void show_code() {
  static constexpr const char* kNames[3] = {" Baudot ", " ASCII_7", " ASCII_8"};
  // A code mode of 3 or more leaves the field untouched, which also keeps the table index in
  // range.
  if (term.code_mode < 3) put(3, 28, attr_high(), kNames[term.code_mode]);
}

void show_editor() { put(3, 38, term.editor_text[0][0] ? attr_high() : attr_normal(), "EDITOR"); }

void show_sync() {
  if (term.sync_idle)
    put(3, 74, attr_high(), "SYNC");
  else
    put(3, 74, attr_normal(), "sync");
}

void show_polarity() {
  // Shows the mask of the current direction only, so switching between receive and transmit can
  // change this field too.
  put(5, 2, attr_high(), term.polarity[term.tx_mode ? 1 : 0] ? "REVERS" : "NORMAL");
}

void show_measure(int active) { put(5, 10, active ? attr_blink() : attr_normal(), "MEASBAUD"); }

void show_disk() {
  if (!term.file_active)
    put(5, 28, attr_normal(), "Disk OFF");
  else
    put(5, 28, attr_high(), term.xfer_is_log ? "Disk  RX" : "Disk  TX");
}

void show_edit_send(int active) { put(5, 37, active ? attr_blink() : attr_normal(), "TX  EDIT"); }

void show_qrm() {
  if (term.qrm_mode)
    put(5, 74, attr_high(), "QRM");
  else
    put(5, 74, attr_normal(), "qrm");
}

void show_letters() { put(7, 4, attr_high(), term.letters ? "LE" : "FI"); }

void show_direction() {
  if (term.tx_mode)
    put(7, 13, attr_blink(), "TX");
  else
    put(7, 13, attr_high(), "RX");
}

void show_printer() {
  if (term.printer_on)
    put(7, 28, attr_high(), "PRT   ON");
  else
    put(7, 28, attr_normal(), "PRT  OFF");
}

void show_time_send(int active) { put(7, 37, active ? attr_blink() : attr_normal(), "TX  TIME"); }

void show_shorty(int slot, int sending) {
  if (slot < 0 || slot >= tt::kShortySlots) return;
  char text[16];
  std::snprintf(text, sizeof text, "SHORTY %d", slot + 1);
  uint8_t attr = term.shorty[slot][0] ? attr_high() : attr_normal();
  if (sending) attr = uint8_t(attr | scr_attr[5]);
  put(shorty_row(slot), shorty_col(slot), attr, text);
}

void show_shorties() {
  for (int k = 0; k < tt::kShortySlots; ++k) show_shorty(k, 0);
}

void draw_screen() {
  char title[ttscr::kTitleChars + 1];
  int pad = (ttscr::kTitleChars - int(sizeof kTitle - 1)) / 2;
  // Centres the title and pads it to the full 55 columns: 39 characters give pad = 8, then the
  // text is left-justified in the remaining 47.
  std::snprintf(title, sizeof title, "%*s%-*s", pad, "", ttscr::kTitleChars - pad, kTitle);

  clear_rows(0, 12, 0);
  scr_frame(0, 0, 80, 2);
  scr_frame(8, 0, 80, 2);
  scr_frame(10, 0, 80, 2);
  const uint8_t normal = attr_normal();
  put(2, 0, normal, kGridTop.text);
  put(3, 0, normal, kGridCells.text);
  put(5, 0, normal, kGridCells.text);
  put(7, 0, normal, kGridCells.text);
  put(4, 0, normal, kGridMid.text);
  put(6, 0, normal, kGridMid.text);
  put(8, 0, normal, kGridBottom.text);
  scr_separator(10, 0, 80);
  static constexpr char kStripEnd[5] = {kCross, kV, kCross, kV, kUpT};
  // Column 72 closes the strip directly after its 71 cells; the five characters join it to the
  // rules in rows 8, 10 and 12.
  for (int r = 0; r < 5; ++r) put_char(8 + r, 72, normal, uint8_t(kStripEnd[r]));

  const uint8_t frame = attr_error();
  char ticks[17];
  std::memset(ticks, kDownT, 16);
  ticks[16] = 0;
  put(0, 2, frame, ticks);
  char scale[17];
  std::memset(scale, kUpT, 16);
  scale[7] = kCross;  // centre mark over level 7, column 9
  scale[16] = 0;
  put(2, 2, frame, scale);
  const char block[2] = {kBlockC, 0};
  put(1, 1, frame, block);
  put(1, 18, frame, block);
  put(1, 23, frame, title);

  put(9, 75, normal, "LE");
  put(11, 75, normal, "FI");

  // The fields must come after the grid, whose cell lines would blank them out.
  show_baud();
  show_polarity();
  show_letters();
  show_detector();
  show_measure(0);
  show_direction();
  show_tones();
  show_code();
  show_disk();
  show_printer();
  show_sync();
  show_qrm();
  show_editor();
  show_edit_send(0);
  show_time_send(0);
  show_shorties();
}

void tune_refresh() {
  uint8_t* const history = term.tune_history;
  char* const bar = term.tune_bar;
  // Drops the oldest of the 64 levels to make room at index 0; the ranges overlap, hence memmove.
  std::memmove(history + 1, history, tt::kTuneHistory - 1);
  history[0] = term.last_level;
  std::memset(bar, ' ', tt::kTuneCells);
  bar[tt::kTuneCells] = 0;
  int trace = term.trace_len;
  if (trace < 0) trace = 0;
  // The loop below includes index trace itself, so 63 is the last value that stays inside the
  // history.
  if (trace > tt::kTraceMax) trace = tt::kTraceMax;
  for (int i = 0; i <= trace; ++i) {
    uint8_t level = history[i];
    // Equal levels light the same cell: with trace 4 and levels 7, 7, 8, 12, 0 the cells 0, 7, 8
    // and 12 are lit.
    if (level < tt::kTuneCells) bar[level] = kBlockC;
  }
  if (term.status_on) put(1, 2, attr_high(), bar);
  // rx_tick_isr counts this down once per sample and rx_next_level redraws when it is negative, so
  // a reload of 10 allows a redraw after 11 ticks. Without the reload every further sample would
  // trigger one.
  sig_driver.tune_countdown = int8_t(sig_driver.tune_reload);
}

void strip_push(uint8_t a, uint8_t b, uint8_t attr) {
  uint8_t* const strip_a = term.strip_a;
  uint8_t* const strip_b = term.strip_b;
  uint8_t* const strip_attr = term.strip_attr;
  constexpr int last = tt::kStripCells - 1;
  // The three arrays shift together so that each column keeps its pair of readings and their
  // attribute; the newest lands in cell 70, screen column 71.
  std::memmove(strip_a, strip_a + 1, last);
  std::memmove(strip_b, strip_b + 1, last);
  std::memmove(strip_attr, strip_attr + 1, last);
  strip_a[last] = a;
  strip_b[last] = b;
  strip_attr[last] = attr;
  // The buffers are already updated here, so the first push after the status screen returns
  // repaints the whole strip, including codes received meanwhile.
  if (!term.status_on) return;
  for (int i = 0; i < tt::kStripCells; ++i) {
    put_char(9, i + 1, strip_attr[i], strip_a[i]);
    put_char(11, i + 1, strip_attr[i], strip_b[i]);
  }
}
