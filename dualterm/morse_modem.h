// Morse in the 1024.2 Hz tick: the receiver times the mark and space
// periods of DCD in a ring of slots (eighths of a tick), learns the unit
// from pairs of periods and classifies dots, dashes and gaps; the sender
// keys queued patterns, and with an empty queue works as a paddle keyer on
// CTS (dot) and DSR (dash). The tables map patterns to characters and to
// the procedure signs.
#pragma once

#include <cstdint>

struct MorseSign;

void morse_rx_tick();
void morse_tx_tick();
void morse_decode(uint8_t p);
void morse_reset();
// The procedure sign of a pattern in table layout, searched from
// `last_entry` down; null when there is none.
const MorseSign* morse_sign_for(uint8_t p, int last_entry);

// Pure helpers, exposed for the tests.
// Received layout (last element at bit 7) to table layout (first at bit 7).
uint8_t morse_table_layout(uint8_t received);
// The unit estimate of one training pass, with the pairs stored as the
// training steps left them (B and D may be replaced by their means).
uint16_t morse_estimate(uint8_t pair_history, uint16_t a, uint16_t& b, uint16_t c, uint16_t& d, uint16_t unit);
