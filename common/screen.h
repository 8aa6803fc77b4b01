// Text-screen and speaker library of TELETERM and PICSEND: strings and
// cells written straight into text video memory, double-line frames, the
// standard program screen, and beeps on the PC speaker (timer channel 2 and
// port 0x61). Positions are (row, column) from 0; results are
// (row << 8) | column. The geometry is read from the BIOS data area on every
// call: columns at 0040:004A, last row at 0040:0084 (24 when it is 0).
#pragma once

#include <cstdint>

// Segment of the text screen: 0xB000 until scr_init has run.
extern uint16_t scr_segment;
// The active attribute set (low byte): 0 normal text and frames, 1 error,
// 2 highlighted values and titles, 3 editor cursor, 5 OR-ed into 2 to blink.
extern uint16_t scr_attr[8];

// Reads the video mode (INT 10h 0Fh): mode 7 selects B000 and the
// monochrome attributes, any other mode B800 and the colour ones.
void scr_init();
// Writes `text` from (row, column) on, continuing on the next row at the
// right edge, stopping after the last row; returns the position behind it.
uint16_t scr_puts_at(uint8_t row, uint8_t column, uint8_t attribute, const char* text);
// As scr_puts_at, then puts the page-0 cursor at the returned position.
uint16_t scr_puts_at_cursor(uint8_t row, uint8_t column, uint8_t attribute, const char* text);
// One cell at (row * columns + column) * 2; no range check.
void scr_putc_at(uint8_t row, uint8_t column, uint8_t attribute, uint8_t character);
// scr_puts_at at column (80 - length) / 2.
void scr_puts_centered(const char* text, uint8_t row, uint8_t attribute);
// Double-line frame over rows row..row+height and columns
// column..column+width-1 (width at most 99), in scr_attr[0].
void scr_frame(uint8_t row, uint8_t column, uint8_t width, uint8_t height);
// "╠", width - 2 x "═", "╣" at (row, column), in scr_attr[0].
void scr_separator(uint8_t row, uint8_t column, uint8_t width);
// Blanks the screen in scr_attr[0] and homes the cursor.
void scr_clear();
// The 80 x 25 program screen: frame, separators on rows 2, 20 and 22, the
// title centred on row 1 in scr_attr[2].
void scr_layout(const char* title);

// A short beep of about 932 Hz and 0.1 s.
void snd_beep();
// Three beeps with short pauses.
void snd_beep3();
// A tone of 1 193 182 / divisor Hz for `length` delay units (0: 65 536).
void snd_tone(uint16_t divisor, uint16_t length);
