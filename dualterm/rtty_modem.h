// The start-stop character modem of RTTY (Baudot), ASCII and IBM, run from
// the timer tick: mark and space from DCD at every tick, start-bit hunt,
// bit sampling and decoding in receive; frames stepped at twice the bit
// rate in transmit; and the tick's ends of the two rings it shares with the
// foreground.
#pragma once

#include <cstdint>

void rtty_rx_tick();
// True when the end marker came out of the send queue: the sending is over
// and the caller returns the terminal to receive.
bool rtty_tx_tick();
bool queue_empty();
bool queue_get(uint8_t& code);
void rtty_deliver(uint8_t c);
// The decoded code of a finished receive frame (after bit order and mask).
void rtty_decode(uint8_t code);
// The 8-bit bit reversal the ASCII family uses on both directions.
uint8_t reverse_bits(uint8_t v, int bits);
