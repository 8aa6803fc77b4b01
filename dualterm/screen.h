// The two full screens: the framed StatusScreen with its labelled fields,
// the LE / FI monitor lines and the six-row receive window, and the plain
// TextPage. Each is a character/attribute image in `rt`; a change goes to
// the image and, when that screen is shown, straight into the text video
// buffer(s) that `text_buffers` selects. The BIOS is not used for output.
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
void scr_init_status();
uint8_t status_char(int row, int col);
uint8_t status_attr(int row, int col);
uint8_t page_char(int row, int col);

void set_field_attr(int field, uint8_t a);
void put_field_char(int field, int cell, uint8_t c);
uint8_t get_field_char(int field, int cell);
void put_field_text(int field, const char* text);
// Reverse video on member `selected` of `fields`, normal on the others.
void highlight(const int* fields, int count, int selected);
void highlight_le_fi();
void redraw_fields();
void draw_invers_digits();

void window_put(uint8_t c);
void window_clear();
void monitor_line_push(int line, uint8_t c, uint8_t a);
void monitor_lines_clear();

void page_put(uint8_t c);
void page_print(const char* text);
void page_newline();
void page_clear();

void show_page();
void show_status_screen();
void refresh_screen();

void cursor_at(uint16_t cell);
void cursor_on();
void cursor_off();
void cursor_at_field(int field, int col);
