/*
 * Keeps two character/attribute images in `rt`, laid out like the adapter's text memory, so one
 * byte offset serves the image and the video buffer alike. A change is made in the image first;
 * to_video then copies the touched bytes, but only for the image on show, so work on the hidden
 * one appears when a switch copies the whole screen. vid_init_status has to run before the field
 * functions, because it builds the offsets they index. The images hold 26 rows while a screen copy
 * takes 25; the spare row 25 feeds blanks into scrolling.
 */
#include "dualterm/text_video.h"

#include <cstring>

#include "dualterm/state.h"
#include "platform/cp437.h"

namespace {

// Rows 0..17 of the status screen; rows 18..25 are blank.
const char* const kTemplate[18] = {
    "        *   *   *     R I V I R U - R O V I V I R I - R O V     *   *   *       ",
    "╔════════════════╦════════╤════════╦════════╤════════╦════════════╤════════════╗",
    "║      RTTY      ║   RX   │   TX   ║   LE   │   FI   ║   REVERS   │   NORMAL   ║",
    "╠════════════════╬════════╧══╤═════╬════════╧════════╬════════════╪════════════╣",
    "║     ASCII      ║    BIT    │  5  ║    EXPANSION    ║   INVERS   │  00000000  ║",
    "╠════════════════╬═══════════╪═════╩═════════════════╬════════════╧════════════╣",
    "║      IBM       ║   BAUD    │   VARIABLE    50      ║ 45   50   75   100  200 ║",
    "╠════════════════╬═════════╤═╧═══════╦═══════════════╬═════════════╤═══════════╣",
    "║     MORSE      ║   KEY   │   PTT   ║       *       ║   WABBLER   │   KEYER   ║",
    "╠════════════════╬═════════╧═════════╩══╦════════════╩══════╦══════╧═╤════╤════╣",
    "║      END       ║    PRINTER    OFF    ║    DISK    OFF    ║  SHIFT │ LO │ HI ║",
    "╠════╦═══════════╩══════════════════════╩═══════════════════╩════════╧════╧════╣",
    "║ LE ║                                                                         ║",
    "╠════╬═════════════════════════════════════════════════════════════════════════╣",
    "║ FI ║                                                                         ║",
    "╠════╩═════╤═══════════════╦═════════╤═══════════════╦═════════════════════════╣",
    "║ WRITE-F3 │ A:F3-TEXT.KES ║ READ-F7 │ A:F3-TEXT.KES ║      SYSTEM STATUS      ║",
    "╚══════════╧═══════════════╩═════════╧═══════════════╩═════════════════════════╝",
};

struct FieldPos {
  uint8_t row, col;
};
// Indexed by the fld numbers, so the order must match them. A highlighted label is entered at the
// blank before it: RTTY starts in column 7 and its entry says 6, which lets the reverse bar begin
// one cell early.
const FieldPos kFields[42] = {
    {19, 0}, {2, 6},   {2, 20},  {2, 29},  {2, 38},  {2, 47},  {2, 56},  {2, 69},  {4, 69},  {4, 56},  {4, 39},
    {4, 32}, {4, 21},  {4, 5},   {6, 6},   {6, 20},  {6, 32},  {6, 54},  {6, 59},  {6, 64},  {6, 69},  {6, 74},
    {6, 44}, {8, 5},   {8, 20},  {8, 30},  {8, 45},  {8, 56},  {8, 70},  {10, 6},  {10, 33}, {10, 53}, {10, 70},
    {10, 75}, {12, 7}, {14, 7},  {16, 1},  {16, 13}, {16, 28}, {16, 39}, {16, 58}, {6, 45},
};

constexpr uint16_t kWindowRow = 19;
constexpr uint16_t kWindowEnd = 0x3C0;  // six rows of 80 cells, two bytes each
// Offset of the sixth row inside the window: 5 * 160 = 800 bytes.
constexpr uint16_t kLastWindowRow = 0x320;

// A mapping result of 0 counts as no match and becomes '?', so no zero byte gets into the image.
uint8_t cp437_of(char32_t u) {
  const uint8_t b = pc::unicode_to_cp437(u);
  return b ? b : '?';
}

// Next code point of a UTF-8 string.
char32_t next_utf8(const char*& p) {
  unsigned char c = static_cast<unsigned char>(*p++);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  // The lead byte keeps fewer payload bits the longer the sequence is. For E2 95 94, extra is 2
  // and the mask 0x0F, giving 2, then 0x95, then 0x2554, the double top left corner. The loop also
  // stops at the terminator, so a cut-off sequence does not run past the string.
  char32_t u = c & (0x3F >> extra);
  while (extra-- > 0 && *p) u = (u << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
  return u;
}

bool shown(const uint8_t* img) { return img == rt.page_img ? rt.page_shown != 0 : rt.page_shown == 0; }

// Writes image bytes [offset, offset + length) to the selected buffers.
void to_video(const uint8_t* img, uint16_t offset, uint16_t length) {
  if (!shown(img)) return;
  // The two bits are tested separately: with both set, both adapters receive the same bytes.
  if (rt.text_buffers & 0x80) std::memcpy(pc::far_ptr(dt::kMonoSegment, offset), img + offset, length);
  if (rt.text_buffers & 0x40) std::memcpy(pc::far_ptr(dt::kColourSegment, offset), img + offset, length);
}

// Stores a single byte, not a whole cell: an even offset addresses the character, an odd one the
// attribute. Writing a character therefore keeps the cell's highlight.
void put_cell(uint8_t* img, uint16_t offset, uint8_t c) {
  img[offset] = c;
  to_video(img, offset, 1);
}

// The CRTC takes a register number at its base port and the value at the next port, so the two
// writes must stay together and in this order.
void crtc_write(uint8_t reg, uint8_t value) {
  if (rt.text_buffers & 0x80) {
    pc::outp(dt::kMonoCrtc, reg);
    pc::outp(dt::kMonoCrtc + 1, value);
  }
  if (rt.text_buffers & 0x40) {
    pc::outp(dt::kColourCrtc, reg);
    pc::outp(dt::kColourCrtc + 1, value);
  }
}

void copy_screen(const uint8_t* img) { to_video(img, 0, 2000 * 2); }

void window_scroll() {
  uint8_t* w = rt.status_img + kWindowRow * 160;
  std::memmove(w, w + 160, 6 * 160);  // rows 20..25 up to 19..24; row 25 stays blank
  to_video(rt.status_img, kWindowRow * 160, 6 * 160);
}

void page_advance_row() {
  rt.page_col = 0;
  if (rt.page_row < 24) {
    ++rt.page_row;
    return;
  }
  // Rows 1..25 move up to 0..24 and page_row stays at 24. Text never reaches row 25, so the row
  // that moves in at the bottom is blank.
  std::memmove(rt.page_img, rt.page_img + 160, 25 * 160);
  copy_screen(rt.page_img);
}

// Changes the image only; a caller that wants the result on screen copies it afterwards.
void blank_rows(uint8_t* img, int first, int last) {
  for (int i = first * 80; i < (last + 1) * 80; ++i) {
    img[2 * i] = ' ';
    img[2 * i + 1] = attr::kNormal;
  }
}

}  // namespace

void vid_init_status() {
  blank_rows(rt.status_img, 0, 25);
  for (int row = 0; row < 18; ++row) {
    const char* p = kTemplate[row];
    for (int col = 0; col < 80 && *p; ++col) rt.status_img[(row * 80 + col) * 2] = cp437_of(next_utf8(p));
  }
  for (int col = 1; col < 80; ++col) rt.status_img[col * 2 + 1] = attr::kReverse;
  // The template's own highlights (RTTY, RX, LE, NORMAL, 50 Bd, PTT, WABBLER).
  struct Span {
    uint8_t row, first, last;
  };
  static const Span kHighlights[] = {{2, 6, 11},  {2, 20, 23}, {2, 38, 41}, {2, 69, 76},
                                     {6, 59, 62}, {8, 30, 34}, {8, 56, 64}};
  for (const Span& h : kHighlights)
    for (int col = h.first; col <= h.last; ++col) rt.status_img[(h.row * 80 + col) * 2 + 1] = attr::kReverse;
  // Offsets are in bytes: field 17 at row 6, column 54 becomes (480 + 54) * 2 = 1068.
  for (int i = 0; i < 42; ++i) rt.field_offset[i] = uint16_t((kFields[i].row * 80 + kFields[i].col) * 2);
}

uint8_t vid_status_char(int row, int col) { return rt.status_img[(row * 80 + col) * 2]; }
uint8_t vid_status_attr(int row, int col) { return rt.status_img[(row * 80 + col) * 2 + 1]; }
uint8_t vid_page_char(int row, int col) { return rt.page_img[(row * 80 + col) * 2]; }

// Colours the first cell whatever it holds, then continues up to and including the next blank, or
// to the end of the row. For RTTY that is columns 6 to 11. A label with a blank inside is coloured
// only as far as that blank.
void vid_set_field_attr(int field, uint8_t a) {
  uint16_t o = rt.field_offset[field];
  uint16_t row_end = uint16_t((o / 160 + 1) * 160);
  while (o + 1 < row_end) {
    put_cell(rt.status_img, uint16_t(o + 1), a);
    o = uint16_t(o + 2);
    if (o >= row_end) break;
    if (rt.status_img[o] == ' ') {
      put_cell(rt.status_img, uint16_t(o + 1), a);
      break;
    }
  }
}

void vid_put_field_char(int field, int cell, uint8_t c) {
  put_cell(rt.status_img, uint16_t(rt.field_offset[field] + 2 * cell), c);
}

uint8_t vid_get_field_char(int field, int cell) { return rt.status_img[rt.field_offset[field] + 2 * cell]; }

// The bytes go out as they are, without UTF-8 conversion, and nothing clips them at the field's
// end. A shorter text leaves the tail of a longer one standing, so pad it with blanks.
void vid_put_field_text(int field, const char* text) {
  for (int i = 0; text[i]; ++i) vid_put_field_char(field, i, uint8_t(text[i]));
}

void vid_highlight(const int* fields, int count, int selected) {
  for (int i = 0; i < count; ++i) vid_set_field_attr(fields[i], i == selected ? attr::kReverse : attr::kNormal);
}

void vid_highlight_le_fi() {
  static const int group[] = {fld::kLe, fld::kFi};
  vid_highlight(group, 2, rt.shift_state ? 1 : 0);
}

// Bit 7 is the leftmost digit: a mask of 0x05 shows as 00000101.
void vid_draw_invers_digits() {
  for (int c = 0; c < 8; ++c) vid_put_field_char(fld::kInversDigits, c, (rt.invers_mask >> (7 - c)) & 1 ? '1' : '0');
}

// Brings the option fields in line with `rt`. The LE / FI highlight is not among them, and the two
// monitor lines are emptied as a side effect. In each group the array order has to follow the
// meaning of the index: modes follows the kMode values, and shift lists HI first because
// shift_table[0] is the 850 entry.
void vid_redraw_fields() {
  static const int polarity[] = {fld::kRevers, fld::kNormal};
  static const int direction[] = {fld::kRx, fld::kTx};
  static const int baud[] = {17, 18, 19, 20, 21, fld::kVariableNumber};
  static const int key[] = {fld::kKey, fld::kPtt};
  static const int keyer[] = {fld::kWabbler, fld::kKeyer};
  static const int shift[] = {fld::kHi, fld::kLo};
  static const int modes[] = {fld::kRtty, fld::kAscii, fld::kIbm, fld::kMorse, fld::kExpansion, fld::kEnd};
  uint8_t pol = in_receive() ? rt.rx_polarity : rt.tx_polarity;
  vid_highlight(polarity, 2, pol ? 0 : 1);
  vid_highlight(direction, 2, in_receive() ? 0 : 1);
  vid_put_field_char(fld::kBitsDigit, 0, uint8_t('0' + rt.data_bits));
  vid_highlight(baud, 6, rt.baud_index);
  vid_highlight(key, 2, rt.key_mode ? 0 : 1);
  vid_highlight(keyer, 2, rt.keyer_mode ? 1 : 0);
  vid_monitor_lines_clear();
  vid_draw_invers_digits();
  vid_highlight(shift, 2, rt.shift_index);
  vid_highlight(modes, 6, rt.mode);
}

// A line feed is dropped, so CR LF moves down one row only. window_pos is a byte offset from the
// window's start and always points at a character byte.
void vid_window_put(uint8_t c) {
  constexpr uint16_t kBase = kWindowRow * 160;
  if (c == dt::kLf) return;
  if (c == dt::kCr) {
    // Wipes the '_' mark before leaving the row. With a full last row the position is 0x3C0, and
    // the blank lands in row 25, which is blank anyway.
    put_cell(rt.status_img, uint16_t(kBase + rt.window_pos), ' ');
    uint16_t next = uint16_t((rt.window_pos / 160 + 1) * 160);
    if (next >= kWindowEnd) {
      window_scroll();
      next = kLastWindowRow;
    }
    rt.window_pos = next;
  } else {
    // A full last row scrolls only when another character arrives, so its text stays up until
    // then, and a CR at that point scrolls just once.
    if (rt.window_pos >= kWindowEnd) {
      window_scroll();
      rt.window_pos = kLastWindowRow;
    }
    put_cell(rt.status_img, uint16_t(kBase + rt.window_pos), c);
    rt.window_pos = uint16_t(rt.window_pos + 2);
  }
  // No cursor mark past the window: row 25 must stay blank for scrolling.
  if (rt.window_pos < kWindowEnd) put_cell(rt.status_img, uint16_t(kBase + rt.window_pos), '_');
}

void vid_window_clear() {
  blank_rows(rt.status_img, 19, 25);
  rt.window_pos = 0;
  to_video(rt.status_img, kWindowRow * 160, 6 * 160);
}

// Moves 70 cells one place left and puts the new one in column 77, the last of the 71 cells that
// start at column 7.
void vid_monitor_line_push(int line, uint8_t c, uint8_t a) {
  uint16_t o = uint16_t(((line == 0 ? 12 : 14) * 80 + 7) * 2);
  std::memmove(rt.status_img + o, rt.status_img + o + 2, 70 * 2);
  rt.status_img[o + 140] = c;
  rt.status_img[o + 141] = a;
  to_video(rt.status_img, o, 71 * 2);
}

void vid_monitor_lines_clear() {
  for (int row : {12, 14}) {
    uint16_t o = uint16_t((row * 80 + 7) * 2);
    for (int i = 0; i < 71; ++i) {
      rt.status_img[o + 2 * i] = ' ';
      rt.status_img[o + 2 * i + 1] = attr::kNormal;
    }
    to_video(rt.status_img, o, 71 * 2);
  }
}

// Backspace steps left without erasing and stops at column 0. Filling column 79 moves to the next
// row at once, so a CR directly after it leaves an empty row.
void vid_page_put(uint8_t c) {
  if (c == dt::kLf) return;
  if (c == dt::kCr) {
    page_advance_row();
  } else if (c == dt::kBackspace) {
    if (rt.page_col) --rt.page_col;
  } else {
    put_cell(rt.page_img, uint16_t((rt.page_row * 80 + rt.page_col) * 2), c);
    if (++rt.page_col >= 80) page_advance_row();
  }
  if (rt.page_shown) vid_cursor_at(uint16_t(rt.page_row * 80 + rt.page_col));
}

void vid_page_print(const char* text) {
  while (*text) vid_page_put(uint8_t(*text++));
}

void vid_page_newline() { vid_page_put(dt::kCr); }

// Also gives the cells their normal attribute, which vid_page_put relies on because it writes
// characters only.
void vid_page_clear() {
  blank_rows(rt.page_img, 0, 25);
  copy_screen(rt.page_img);
  rt.page_row = 0;
  rt.page_col = 0;
  if (rt.page_shown) vid_cursor_at(0);
}

void vid_show_page() {
  // Must be set before copy_screen, since to_video skips an image that is not on show.
  rt.page_shown = 1;
  vid_cursor_at(uint16_t(rt.page_row * 80 + rt.page_col));
  vid_cursor_on();
  copy_screen(rt.page_img);
  pc::outp(dt::kModeControl, 0x28);
}

void vid_show_status_screen() {
  rt.page_shown = 0;
  copy_screen(rt.status_img);
  vid_cursor_off();
  pc::outp(dt::kModeControl, 0x28);
}

void vid_refresh_screen() { copy_screen(rt.page_shown ? rt.page_img : rt.status_img); }

// The cell number is split over two registers: 2001 = 0x07D1 goes out as 0x07 and 0xD1. Interrupts
// stay off so that nothing comes between the register writes, and they are on again at return,
// whatever the caller had.
void vid_cursor_at(uint16_t cell) {
  pc::disable();
  crtc_write(0x0E, uint8_t(cell >> 8));
  crtc_write(0x0F, uint8_t(cell));
  pc::enable();
}

// The cursor's start and end scan lines differ between the adapters, 1 to 7 on colour and 11 to 12
// on mono, so crtc_write with its one value for both cannot be used.
void vid_cursor_on() {
  if (rt.text_buffers & 0x40) {
    pc::outp(dt::kColourCrtc, 0x0A);
    pc::outp(dt::kColourCrtc + 1, 1);
    pc::outp(dt::kColourCrtc, 0x0B);
    pc::outp(dt::kColourCrtc + 1, 7);
  }
  if (rt.text_buffers & 0x80) {
    pc::outp(dt::kMonoCrtc, 0x0A);
    pc::outp(dt::kMonoCrtc + 1, 11);
    pc::outp(dt::kMonoCrtc, 0x0B);
    pc::outp(dt::kMonoCrtc + 1, 12);
  }
}

// Bit 5 of the cursor start register hides the cursor; it is also parked at cell 2001, beyond the
// 2000 visible ones.
void vid_cursor_off() {
  crtc_write(0x0A, 0x20);
  vid_cursor_at(2001);
}

// Halving the byte offset gives the cell number; col counts from the field's first cell.
void vid_cursor_at_field(int field, int col) { vid_cursor_at(uint16_t(rt.field_offset[field] / 2 + col)); }
