// The start-stop character modem of RTTY (Baudot), ASCII and IBM: mark and
// space from DCD at every tick, start-bit hunt, bit sampling and decoding in
// receive; frames stepped at twice the bit rate in transmit; the two rings
// between the tick and the foreground; and the settings of these modes
// (baud rate and the VARIABLE entry, shift, polarity, LE / FI, data bits,
// INVERS mask).
#pragma once

#include <cstdint>

#include "dualterm/flow.h"

void rtty_rx_tick();
void rtty_tx_tick();
Flow tx_type_char(uint8_t c);
// Abandoned when End or Esc ends a sending that waits for room in the
// full queue (receive is set again).
Flow queue_put(uint8_t code);
// End (either key) or Esc: the keys that abandon a sending.
bool is_stop_key(uint16_t key);
// A stop key anywhere in the BIOS keyboard buffer, without taking any key.
bool stop_key_waiting();
bool queue_empty();
bool queue_get(uint8_t& code);
void rtty_deliver(uint8_t c);
// The decoded code of a finished receive frame (after bit order and mask).
void rtty_decode(uint8_t code);
// The 8-bit bit reversal the ASCII family uses on both directions.
uint8_t reverse_bits(uint8_t v, int bits);

void next_baud();
void toggle_polarity();
void toggle_shift_state();
void next_data_bits();
void toggle_shift();
Flow invers_editor();
Flow variable_entry();
// Half-bit divisor for an entered rate, or 0 when it is refused (fewer
// than two digits, or outside 20..2404).
uint16_t variable_divisor(const uint8_t cells[4], char label[6]);
