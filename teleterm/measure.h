// Baud-rate measurement (F4) and the numeric entries for baud rate, mark
// frequency and shift.
#pragma once

#include <cstdint>

namespace measure {
// set_baud(200) ticks at 2000 Hz: one bit at b baud lasts 2000 / b ticks.
inline constexpr int kMeasureBaud = 200;
inline constexpr uint16_t kTimeoutTicks = 1000;  // 0.5 s without a pulse
inline constexpr int kPulses = 30;
// Tones the driver can serve: below 19 Hz the speaker count (1 193 182 / f)
// no longer fits 16 bits; above 57 600 Hz the UART divisor
// (115 200 / f) / 2 becomes 0.
inline constexpr int kLowestToneHz = 19;
inline constexpr int kHighestToneHz = 57600;
}  // namespace measure

// Length in ticks of one mark run, 0 when none ends within 1000 ticks.
uint16_t sig_pulse_length();
// Sum of the 4th..6th shortest of 30 pulse lengths, 0 on time-out.
uint16_t measure_pulses();
// 12 000 / (a + b) truncated, a + b as a 16-bit sum; 0 when either is 0.
int measured_rate(uint16_t a, uint16_t b);
// Measures both polarities at the measurement rate and returns the rate
// (0: no signal). Leaves rate and polarity changed: measure_baud restores.
int measure_signal();
// F4: measure_signal, shows the rate for one second, restores the settings.
void measure_baud();
// Both tones of mark_hz and mark_hz + shift_hz lie within the driver's range.
bool tones_in_range(int mark_hz, int shift_hz);
void enter_baud();
void enter_mark();
void enter_shift();
