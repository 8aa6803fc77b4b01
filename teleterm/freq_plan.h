// The frequency plan: baud rate, tones and polarity as the operator sets
// them, turned into the signal driver's timer counts and UART divisors.
// Main loop side; the status fields are updated when shown.
#pragma once

#include <cstdint>

void set_baud(int baud);
void set_tones(int shift_hz);
void set_polarity(int reversed);

// Timer counts and divisors of the plan, without side effects.
uint16_t sig_tick_count_for(int baud);
uint16_t sig_speaker_count_for(int tone_hz);
uint16_t sig_uart_divisor_for(int tone_hz);
