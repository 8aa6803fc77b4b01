// The nine stored texts SHORTY 1..9 (Alt-1..Alt-9) and the date and time
// text (Ctrl-T).
#pragma once

#include <cstdint>

// Alt-1..Alt-9, k = 0..8: sends slot k in transmit mode, edits it in receive.
void shorty_key(int k);
// "SHORTY k+1" at its place, highlighted when slot k holds text, OR extra_attr.
void shorty_label(int k, uint8_t extra_attr);
// "DD.MM.YYYY  HH:MM:SS" of the DOS clock into term.time_buf.
void time_text();
// Ctrl-T: sends term.time_buf (transmit mode only).
void send_time();
