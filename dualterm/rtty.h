// The foreground of RTTY (Baudot), ASCII and IBM: typed characters into the
// send queue, and the settings of these modes (baud rate and the VARIABLE
// entry, shift, polarity, LE / FI, data bits, INVERS mask). The tick's side
// is rtty_modem; this header brings it along, so that one include gives
// the whole mode.
#pragma once

#include <cstdint>

#include "dualterm/flow.h"
#include "dualterm/rtty_modem.h"

Flow tx_type_char(uint8_t c);
// Abandoned when End or Esc ends a sending that waits for room in the
// full queue (receive is set again).
Flow queue_put(uint8_t code);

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
