#include "teleterm/measure.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/screen.h"
#include "teleterm/error_box.h"
#include "teleterm/freq_plan.h"
#include "teleterm/prompt.h"
#include "teleterm/rx_decoder.h"
#include "teleterm/sig_driver.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"

using namespace measure;

namespace {
constexpr int kBaudField = 3;
constexpr int kToneField = 4;

// Formats the value, lets the operator edit it and reads back the leading
// decimal number (empty or not a number: 0).
int entry(const char* prompt, int value, int field_len) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%d", value);
  prompt_line(prompt, buf, field_len);
  return std::atoi(buf);
}

void refuse_tones(int mark_hz, int shift_hz) {
  char text[tt::kMsgBytes];
  std::snprintf(text, sizeof text, "mark %d Hz, space %d Hz: tones must lie within %d..%d Hz",
                mark_hz, mark_hz + shift_hz, kLowestToneHz, kHighestToneHz);
  show_error(text, 0);
}
}  // namespace

uint16_t sig_pulse_length() {
  SigDriver& d = sig_driver;
  d.tick_count = 0;
  for (;;) {
    if (d.tick_count >= kTimeoutTicks) return 0;
    if (rx_next_level() == rxcode::kSpace) break;
  }
  for (;;) {
    if (d.tick_count >= kTimeoutTicks) return 0;
    if (rx_next_level() == rxcode::kMark) break;
  }
  const uint16_t start = d.tick_count;
  for (;;) {
    if (d.tick_count >= kTimeoutTicks) return 0;
    if (rx_next_level() != rxcode::kMark) break;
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
  // The three shortest are taken as noise.
  return uint16_t(lengths[3] + lengths[4] + lengths[5]);
}

int measured_rate(uint16_t a, uint16_t b) {
  if (a == 0 || b == 0) return 0;
  const uint16_t sum = uint16_t(a + b);
  if (sum == 0) return 0;
  return int(2000.0 / (sum / 6.0));
}

int measure_signal() {
  set_baud(kMeasureBaud);
  // Samples still waiting in the ring were taken at the old rate (a framing
  // error rewinds 10n - 3 of them): read at once, they would time a run at
  // zero ticks, so the measurement starts on fresh samples.
  sig_driver.ring_read = sig_driver.ring_write;
  set_polarity(0);
  const uint16_t a = measure_pulses();  // the signal's mark runs
  set_polarity(1);
  const uint16_t b = measure_pulses();  // now its space runs
  return measured_rate(a, b);
}

void measure_baud() {
  if (term.tx_mode || !term.status_on) return;
  show_measure(1);
  const uint16_t saved_polarity = term.polarity[0];
  const int saved_baud = term.baud;
  const int r = measure_signal();
  if (r > 0 && r < 1000) {
    char text[16];
    std::snprintf(text, sizeof text, "%3d Baud", r);
    scr_puts_at_cursor(5, 10, attr_high(), text);
    sig_wait_bits(1);
  }
  show_measure(0);
  set_polarity(saved_polarity != 0);
  set_baud(saved_baud);
}

bool tones_in_range(int mark_hz, int shift_hz) {
  const long space_hz = long(mark_hz) + shift_hz;
  return mark_hz >= kLowestToneHz && mark_hz <= kHighestToneHz && space_hz >= kLowestToneHz &&
         space_hz <= kHighestToneHz;
}

void enter_baud() {
  if (term.tx_mode) return;
  const int v = entry("baud rate (30 - 600): ", term.baud, kBaudField);
  if (v >= tt::kLowestBaud && v <= tt::kHighestBaud) set_baud(v);
}

void enter_mark() {
  if (term.tx_mode) return;
  const int v = entry("mark frequency: ", term.mark_hz, kToneField);
  if (!tones_in_range(v, term.shift_hz)) {
    refuse_tones(v, term.shift_hz);
    return;
  }
  term.mark_hz = int16_t(v);
  set_tones(term.shift_hz);
}

void enter_shift() {
  if (term.tx_mode) return;
  const int v = entry("Shift: ", term.shift_hz, kToneField);
  if (!tones_in_range(term.mark_hz, v)) {
    refuse_tones(term.mark_hz, v);
    return;
  }
  set_tones(v);
}
