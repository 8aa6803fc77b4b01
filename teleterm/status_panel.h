// The status screen (rows 0..12): grid of status fields, the bar-graph
// tuning indicator, the title and the two-row letters/figures strip. Rows
// 13..24 (0..24 with the status screen off) are the receive window.
#pragma once

#include <cstdint>

namespace ttscr {
inline constexpr uint8_t kBlock = 0xDB;      // full block, lit tuning cell
inline constexpr uint8_t kArrowLeft = 0x1B;  // CR in the strip
inline constexpr uint8_t kArrowUp = 0x18;    // LF in the strip
inline constexpr int kTitleChars = 55;
}  // namespace ttscr

// Attributes by role (entries of scr_attr).
uint8_t attr_normal();
uint8_t attr_error();
uint8_t attr_high();
uint8_t attr_blink();  // highlight OR blink

void draw_screen();
// BIOS scroll window up over rows top..bottom, columns 0..79, blank
// attribute 0; lines 0 clears the window.
void clear_rows(int top, int bottom, int lines);
// The rule under the status fields (row 8), which the dialogues redraw.
void draw_grid_bottom();

// One routine per status field; each writes only its field. Callers that
// change a setting call them only while term.status_on is set.
void show_baud();
void show_detector();
void show_mark();
void show_space();
void show_shift();
void show_tones();  // MRK, SPC and SFT together
void show_code();
void show_editor();
void show_sync();
void show_polarity();
void show_measure(int active);    // blinking while the baud rate is measured
void show_disk();
void show_edit_send(int active);  // blinking while the editor text is sent
void show_qrm();
void show_letters();
void show_direction();
void show_printer();
void show_time_send(int active);  // blinking while the time is sent
void show_shorty(int slot, int sending);  // slot 0..8, label SHORTY slot+1
void show_shorties();

// Records term.last_level in the history and redraws the bar (row 1, cols 2..17);
// reloads the driver's indicator countdown.
void tune_refresh();
// Appends one Baudot code's letters and figures reading to the strip.
void strip_push(uint8_t a, uint8_t b, uint8_t attr);
