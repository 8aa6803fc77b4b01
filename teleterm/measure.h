// Baud-rate measurement (F4) and the numeric entries for baud rate, mark
// frequency and shift.
#pragma once

#include <cstdint>

// Length in ticks of one mark run, 0 when none ends within 1000 ticks.
uint16_t sig_pulse_length();
// Sum of the 4th..6th shortest of 30 pulse lengths, 0 on time-out.
uint16_t measure_pulses();
void measure_baud();
void enter_baud();
void enter_mark();
void enter_shift();
