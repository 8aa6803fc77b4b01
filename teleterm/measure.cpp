#include "teleterm/measure.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "teleterm/rx_decoder.h"
#include "teleterm/screen.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"
#include "common/screen.h"

namespace {
// set_baud(200) ticks at 2000 Hz; 1000 ticks are half a second.
constexpr int kMeasureBaud = 200;
constexpr uint16_t kTimeoutTicks = 1000;
constexpr int kPulses = 30;
// 1 193 182 / 19 Hz needs more than 16 bits of speaker count.
constexpr int kLowestHz = 20;
constexpr int kHighestHz = 30000;

// Both tones must lie where the speaker count (16 bits) and the UART
// divisor (nonzero) can serve them.
bool tones_ok(int mark_hz, int shift_hz) {
  const int space_hz = mark_hz + shift_hz;
  return mark_hz >= kLowestHz && space_hz >= kLowestHz && space_hz <= kHighestHz;
}

int entry(const char* prompt, int value, int field_len) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%d", value);
  prompt_line(prompt, buf, field_len);
  return std::atoi(buf);
}
}  // namespace

uint16_t sig_pulse_length() {
  SigDriver& d = sig_driver;
  d.tick_count = 0;
  for (;;) {
    if (d.tick_count >= kTimeoutTicks) return 0;
    if (sig_next_level() == rxcode::kSpace) break;
  }
  for (;;) {
    if (d.tick_count >= kTimeoutTicks) return 0;
    if (sig_next_level() == rxcode::kMark) break;
  }
  const uint16_t start = d.tick_count;
  for (;;) {
    if (d.tick_count >= kTimeoutTicks) return 0;
    if (sig_next_level() != rxcode::kMark) break;
  }
  return uint16_t(d.tick_count - start);
}

uint16_t measure_pulses() {
  uint16_t lengths[kPulses];
  for (auto& len : lengths) {
    len = sig_pulse_length();
    if (len == 0) return 0;
  }
  std::sort(lengths, lengths + kPulses);
  return uint16_t(lengths[3] + lengths[4] + lengths[5]);
}

void measure_baud() {
  if (term.tx_mode || !term.status_on) return;
  show_measure(1);
  const uint16_t saved_polarity = term.polarity[0];
  const int saved_baud = term.baud;
  set_baud(kMeasureBaud);
  set_polarity(0);
  const uint16_t a = measure_pulses();
  set_polarity(1);
  const uint16_t b = measure_pulses();
  if (a && b) {
    const uint16_t sum = uint16_t(a + b);
    const int r = sum ? int(2000.0 / (sum / 6.0)) : 0;
    if (r > 0 && r < 1000) {
      char text[16];
      std::snprintf(text, sizeof text, "%3d Baud", r);
      scr_puts_at_cursor(5, 10, attr_high(), text);
      sig_wait_bits(1);
    }
  }
  show_measure(0);
  set_polarity(saved_polarity != 0);
  set_baud(saved_baud);
}

void enter_baud() {
  if (term.tx_mode) return;
  int v = entry("baud rate (30 - 600): ", term.baud, 3);
  if (v >= 30 && v <= 600) set_baud(v);
}

void enter_mark() {
  if (term.tx_mode) return;
  int v = entry("mark frequency: ", term.mark_hz, 4);
  if (!tones_ok(v, term.shift_hz)) {
    show_error("mark frequency out of range", 0, 0);
    return;
  }
  term.mark_hz = int16_t(v);
  set_tones(term.shift_hz);
}

void enter_shift() {
  if (term.tx_mode) return;
  int v = entry("Shift: ", term.shift_hz, 4);
  if (!tones_ok(term.mark_hz, v)) {
    show_error("shift out of range", 0, 0);
    return;
  }
  set_tones(v);
}
