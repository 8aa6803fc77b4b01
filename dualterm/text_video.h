// The two full screens: the framed StatusScreen with its labelled fields,
// the LE / FI monitor lines and the six-row receive window, and the plain
// TextPage. Each is a character/attribute image in `rt`; a change goes to
// the image and, when that screen is shown, straight into the text video
// buffer(s) that `text_buffers` selects. The BIOS is not used for output.
// The operations carry the prefix vid_ (common/screen's scr_ is the text
// library of the other programs, which this terminal does not use).
#pragma once

#include <cstdint>

namespace attr {
inline constexpr uint8_t kNormal = 0x07;
inline constexpr uint8_t kReverse = 0x70;
inline constexpr uint8_t kBlink = 0x87;
inline constexpr uint8_t kBright = 0x0F;
}  // namespace attr

// Field numbers of the status screen.
namespace fld {
inline constexpr int kWindow = 0, kRtty = 1, kRx = 2, kTx = 3, kLe = 4, kFi = 5, kRevers = 6, kNormal = 7;
inline constexpr int kInversDigits = 8, kInvers = 9, kExpansion = 10, kBitsDigit = 11, kBit = 12, kAscii = 13;
inline constexpr int kIbm = 14, kBaud = 15, kVariable = 16, kBaud45 = 17, kVariableNumber = 22, kMorse = 23;
inline constexpr int kKey = 24, kPtt = 25, kDcd = 26, kWabbler = 27, kKeyer = 28, kEnd = 29, kPrinter = 30;
inline constexpr int kDisk = 31, kLo = 32, kHi = 33, kLeLine = 34, kFiLine = 35, kWriteLabel = 36;
inline constexpr int kWriteName = 37, kReadLabel = 38, kReadName = 39, kStatus = 40, kVariableDigits = 41;
}  // namespace fld

// Copies the template into the status image and builds the field offsets.
void vid_init_status();
uint8_t vid_status_char(int row, int col);
uint8_t vid_status_attr(int row, int col);
uint8_t vid_page_char(int row, int col);

void vid_set_field_attr(int field, uint8_t a);
void vid_put_field_char(int field, int cell, uint8_t c);
uint8_t vid_get_field_char(int field, int cell);
void vid_put_field_text(int field, const char* text);
// Reverse video on member `selected` of `fields`, normal on the others.
void vid_highlight(const int* fields, int count, int selected);
void vid_highlight_le_fi();
void vid_redraw_fields();
void vid_draw_invers_digits();

void vid_window_put(uint8_t c);
void vid_window_clear();
void vid_monitor_line_push(int line, uint8_t c, uint8_t a);
void vid_monitor_lines_clear();

void vid_page_put(uint8_t c);
void vid_page_print(const char* text);
void vid_page_newline();
void vid_page_clear();

void vid_show_page();
void vid_show_status_screen();
void vid_refresh_screen();

void vid_cursor_at(uint16_t cell);
void vid_cursor_on();
void vid_cursor_off();
void vid_cursor_at_field(int field, int col);
