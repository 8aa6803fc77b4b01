#include "teleterm/freq_plan.h"

#include "teleterm/sig_driver.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"

// Timer counts use 0.8382229673 us per PIT count, truncated after
// subtracting one half. Counts are held to the 16-bit range of the PIT.
static uint16_t pit_count_for_us(double period_us) {
  double count = period_us / 0.8382229673 - 0.5;
  if (!(count >= 1.0)) return 1;
  if (count > 65535.0) return 65535;
  return uint16_t(count);
}

uint16_t sig_tick_count_for(int baud) {
  if (baud <= 0) return 65535;
  return pit_count_for_us(1000000.0 / (10.0 * baud));
}

uint16_t sig_speaker_count_for(int tone_hz) {
  if (tone_hz <= 0) return 65535;
  return pit_count_for_us(1000000.0 / tone_hz);
}

// 115 200 / f gives a full bit rate; halved because the 0x55 pattern makes
// one cycle of two bits. A divisor of 0 would mean 65 536 to the 8250.
uint16_t sig_uart_divisor_for(int tone_hz) {
  if (tone_hz <= 0) return 57600;
  uint32_t divisor = (uint32_t(115200) / uint32_t(tone_hz)) >> 1;
  return divisor == 0 ? 1 : uint16_t(divisor);
}

void set_baud(int baud) {
  term.baud = int16_t(baud);
  sig_set_tick(sig_tick_count_for(baud), uint16_t((10 * baud) / 50));
  if (term.status_on) show_baud();
}

void set_tones(int shift_hz) {
  term.shift_hz = int16_t(shift_hz);
  term.space_hz = int16_t(term.mark_hz + term.shift_hz);
  uint16_t pm = sig_speaker_count_for(term.mark_hz);
  uint16_t ps = sig_speaker_count_for(term.space_hz);
  uint16_t um = sig_uart_divisor_for(term.mark_hz);
  uint16_t us = sig_uart_divisor_for(term.space_hz);
  if (term.polarity[term.tx_mode ? 1 : 0] != 0)
    sig_set_tones(ps, pm, us, um);
  else
    sig_set_tones(pm, ps, um, us);
  if (term.status_on) show_tones();
}

void set_polarity(int reversed) {
  term.polarity[term.tx_mode ? 1 : 0] = reversed ? tt::kPolarityReversed : tt::kPolarityNormal;
  set_tones(term.shift_hz);
  if (term.status_on) show_polarity();
}
