// Morse in the 1024.2 Hz tick: the receiver times the mark and space
// periods of DCD in a ring of slots (eighths of a tick), learns the unit
// from pairs of periods and classifies dots, dashes and gaps; the sender
// keys queued patterns, and with an empty queue works as a paddle keyer on
// CTS (dot) and DSR (dash). The tables map patterns to characters and to
// the procedure signs.
#pragma once

#include <cstdint>

#include "dualterm/flow.h"

void morse_rx_tick();
void morse_tx_tick();
Flow morse_type_char(uint8_t c);
void morse_decode(uint8_t p);
void morse_reset();
Flow speed_prompt();
void toggle_key_mode();
void toggle_keyer_mode();
Flow sidetone_prompt();

// Pure helpers, exposed for the tests.
// Received layout (last element at bit 7) to table layout (first at bit 7).
uint8_t morse_table_layout(uint8_t received);
// The unit estimate of one training pass, with the pairs stored as the
// training steps left them (B and D may be replaced by their means).
uint16_t morse_estimate(uint8_t pair_history, uint16_t a, uint16_t& b, uint16_t c, uint16_t& d, uint16_t unit);
