/*
 * Plays stored grey values as tones: each timer tick sets the UART and speaker divisors for one
 * pixel, and at the end of a line the tick handler moves to the next ring slot. The calls and both
 * interrupt handlers share tone_drv. Divisors, timing, interrupt line and slots belong before
 * tone_install, which loads the hardware from them. tone_key_on then sends the first byte, and the
 * UART handler keeps the stream going. tone_remove puts back what tone_install saved.
 */
#include "picsend/tone_driver.h"

#include <cmath>

#include "platform/bda.h"

ToneDriver tone_drv;

using namespace tone;

// Level 0 at 1509 Hz gives speaker count 791 (790.59 rounded) and UART divisor 38, from (76.34 +
// 0.5) / 2 = 38.42 cut off. The UART steps are coarse: 57 600 / 38 is about 1516 Hz.
void tone_compute_tables(uint16_t uart_divisors[kLevels], uint16_t speaker_divisors[kLevels]) {
  double f = 1509.0;
  for (int k = 0; k < kLevels; ++k) {
    speaker_divisors[k] = uint16_t(std::trunc(1000000.0 / f / kTickUs + 0.5));
    uart_divisors[k] = uint16_t(std::trunc((115200.0 / f + 0.5) / 2.0));
    f += 53.333333333333336;
  }
}

// For 1104 pixels at 120 rpm a pixel lasts 540.31 counts, and less 0.5 and cut off that is 539.
// The result is on the low side, so the line-end count has to carry the missing ticks of the line.
uint16_t tone_pixel_count(int line_length, int rpm) {
  return uint16_t(std::trunc(1000000.0 / (double(line_length) * double(rpm) / 60.0) / kTickUs - 0.5));
}

// Divisor latch: DLAB set, low then high byte, DLAB cleared.
static void set_uart_divisor(uint16_t divisor) {
  // While DLAB is set, the first two port addresses are the divisor bytes, so a tone byte sent in
  // between would alter the divisor.
  const uint16_t base = tone_drv.uart_base;
  pc::outp(base + kLcr, uint8_t(pc::inp(base + kLcr) | kLcrDlab));
  pc::outp(base + kThr, uint8_t(divisor & 0xFF));
  pc::outp(base + kIer, uint8_t(divisor >> 8));
  pc::outp(base + kLcr, uint8_t(pc::inp(base + kLcr) & ~kLcrDlab));
}

int tone_install(uint16_t store_segment, uint16_t port_index) {
  ToneDriver& d = tone_drv;
  const uint16_t base = pc::peekw(pc::bda::kSegment, uint16_t(pc::bda::kComTable + 2 * (port_index & 3)));
  // Leaves before any register, vector or driver field is touched.
  if (base == 0) return -1;

  pc::disable();
  d.uart_base = base;
  d.saved_pic_mask = pc::inp(kPicMask);
  pc::outp(kPicMask, uint8_t(d.saved_pic_mask & ~kPicTimerLine));
  d.store_segment = store_segment;
  d.store = pc::far_ptr(store_segment, 0);
  d.read_offset = 0;
  d.tick_sum = 0;
  d.chain_busy = 0;

  pc::outp(kPitControl, 0x34);  // channel 0, lobyte/hibyte, mode 2, binary
  pc::outp(kPitCh0, uint8_t(d.pixel_count & 0xFF));
  pc::outp(kPitCh0, uint8_t(d.pixel_count >> 8));

  set_uart_divisor(d.uart_divisors[0]);
  pc::outp(base + kLcr, 0x03);  // 8 data bits, no parity, 1 stop bit
  // On the PC, OUT2 gates the UART's interrupt request; without it the handler would not run.
  pc::outp(base + kMcr, uint8_t(pc::inp(base + kMcr) | kMcrOut2));
  pc::outp(base + kIer, 0x02);  // interrupt on transmit holding register empty
  pc::outp(kPicCommand, kPicEoi);
  pc::enable();

  // Kept for tone_remove and for pixel_tick_isr, which passes some ticks on to it.
  d.old_timer_vector = pc::get_vector(kTimerVector);
  pc::set_vector(kTimerVector, pixel_tick_isr);
  d.old_port_vector = pc::get_vector(d.port_vector);
  pc::set_vector(d.port_vector, tone_uart_isr);

  pc::outp(kPitControl, 0xB6);  // channel 2, lobyte/hibyte, mode 3, binary
  pc::outp(kPitCh2, uint8_t(d.speaker_divisors[0] & 0xFF));
  pc::outp(kPitCh2, uint8_t(d.speaker_divisors[0] >> 8));
  return 0;
}

// Needs a successful tone_install first, since the saved vectors, mask and port address come from
// there.
void tone_remove() {
  ToneDriver& d = tone_drv;
  pc::disable();
  pc::outp(kPicMask, d.saved_pic_mask);
  pc::set_vector(kTimerVector, d.old_timer_vector);
  pc::set_vector(d.port_vector, d.old_port_vector);
  // The full count gives the BIOS clock its usual 18.2 ticks per second again.
  pc::outp(kPitControl, 0x36);  // channel 0, lobyte/hibyte, mode 3: count 65 536
  pc::outp(kPitCh0, 0);
  pc::outp(kPitCh0, 0);
  const uint16_t mcr = uint16_t(d.uart_base + kMcr);
  pc::outp(mcr, uint8_t(pc::inp(mcr) & ~kMcrOut2));
  pc::enable();
}

// Vector and masks must name the same line; IRQ4 takes 0x0C, 0xEF and 0x10. Do not change the
// vector while installed, because tone_remove restores the old handler to the vector stored here.
void tone_set_irq(uint8_t vector, uint8_t unmask, uint8_t mask) {
  tone_drv.port_vector = vector;
  tone_drv.irq_unmask = unmask;
  tone_drv.irq_mask = mask;
}

void tone_key_on() {
  pc::outp(kSpeakerPort, uint8_t(pc::inp(kSpeakerPort) | kSpeakerOn));
  pc::outp(kPicMask, uint8_t(pc::inp(kPicMask) & tone_drv.irq_unmask));
  // This byte starts the chain: when it leaves the holding register, the interrupt makes
  // tone_uart_isr send the next one.
  pc::outp(uint16_t(tone_drv.uart_base + kThr), kToneByte);
}

void tone_key_off() {
  pc::outp(kSpeakerPort, uint8_t(pc::inp(kSpeakerPort) & ~kSpeakerOn));
  pc::outp(kPicMask, uint8_t(pc::inp(kPicMask) | tone_drv.irq_mask));
}

void tone_set_ptt(int on) {
  const uint16_t mcr = uint16_t(tone_drv.uart_base + kMcr);
  const uint8_t value = pc::inp(mcr);
  pc::outp(mcr, on ? uint8_t(value | kMcrDtr) : uint8_t(value & ~kMcrDtr));
}

// Interrupts are off so that a tick cannot see a mix of old and new values. The pixel countdown
// starts afresh, but the read position stays.
void tone_set_timing(uint16_t line_length, uint16_t pixel_count, uint16_t line_end_count) {
  pc::disable();
  tone_drv.line_reload = line_length;
  tone_drv.pixels_left = line_length;
  tone_drv.pixel_count = pixel_count;
  tone_drv.line_end_count = line_end_count;
  pc::enable();
}

void tone_set_invert(uint8_t mask) { tone_drv.tone_invert = mask; }

void tone_set_divisors(int level, uint16_t uart_divisor, uint16_t speaker_divisor) {
  tone_drv.uart_divisors[level & (kLevels - 1)] = uart_divisor;
  tone_drv.speaker_divisors[level & (kLevels - 1)] = speaker_divisor;
}

// The mask wraps the slot number, so 32 means slot 0. The offset is used when the ring next
// reaches that slot.
void tone_set_slot(int slot, uint16_t offset) { tone_drv.slot_table[slot & (kSlots - 1)] = offset; }
// With -1 the next line switch goes to slot 0, as (-1 + 1) & 31 = 0.
void tone_set_ring(int16_t index) { tone_drv.ring_index = index; }
int16_t tone_get_ring() { return tone_drv.ring_index; }
void tone_set_lines(uint16_t n) { tone_drv.lines_played = n; }
uint16_t tone_get_lines() { return tone_drv.lines_played; }

void tone_uart_isr() {
  pc::outp(uint16_t(tone_drv.uart_base + kThr), kToneByte);
  pc::outp(kPicCommand, kPicEoi);
}

// In mode 2 a count written now governs the period after the one that has
// just begun; so the count chosen at a line switch is the length of the new
// line's first pixel, and a line lasts (L - 1) x pixel_count + line_end_count.
void pixel_tick_isr() {
  ToneDriver& d = tone_drv;
  // The mask keeps a stray byte from indexing past the 16-entry tables.
  const uint8_t v = uint8_t((d.store[d.read_offset] ^ d.tone_invert) & (kLevels - 1));
  pc::outp(kPitCh2, uint8_t(d.speaker_divisors[v] & 0xFF));
  pc::outp(kPitCh2, uint8_t(d.speaker_divisors[v] >> 8));
  set_uart_divisor(d.uart_divisors[v]);
  // The 16-bit offset wraps at 65 536, the size of the store, so it cannot run past the end.
  ++d.read_offset;

  uint16_t count = d.pixel_count;
  // The old line's last value has just been set above; the new line's values start with the next
  // tick.
  if (d.pixels_left == 0) {
    d.ring_index = int16_t((d.ring_index + 1) & (kSlots - 1));
    d.read_offset = d.slot_table[d.ring_index];
    count = d.line_end_count;
    d.pixels_left = d.line_reload;
    ++d.lines_played;
  }
  pc::outp(kPitCh0, uint8_t(count & 0xFF));
  pc::outp(kPitCh0, uint8_t(count >> 8));
  --d.pixels_left;

  // The former handler expects a tick every 65 536 counts, so it is called when the 16-bit sum
  // wraps: 65 500 + 539 becomes 503, which is less than before.
  const uint16_t before = d.tick_sum;
  d.tick_sum = uint16_t(before + count);
  // The busy flag keeps a tick that arrives during the former handler from calling it a second
  // time.
  if (d.tick_sum < before && d.chain_busy == 0) {
    d.chain_busy = 1;
    pc::outp(kPicCommand, kPicEoi);
    if (d.old_timer_vector) d.old_timer_vector();
    d.chain_busy = 0;
  }
  pc::outp(kPicCommand, kPicEoi);
}
