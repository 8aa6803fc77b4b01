#include "dualterm/tick.h"

#include "dualterm/morse.h"
#include "dualterm/rtty.h"
#include "dualterm/state.h"
#include "dualterm/text_video.h"

using namespace dt;

namespace {

void pit_count(uint16_t port, uint16_t count) {
  pc::outp(port, uint8_t(count));
  pc::outp(port, uint8_t(count >> 8));
}

// The previous timer handler expects one call per 65 536 PIT input counts
// (18.2 Hz): it runs whenever the 16-bit sum of our tick divisors carries.
void add_clock(uint16_t counts) {
  uint32_t sum = uint32_t(rt.clock_accumulator) + counts;
  rt.clock_accumulator = uint16_t(sum);
  if (sum > 0xFFFF) rt.clock_due = 1;
}

}  // namespace

void write_mcr() { pc::outp(rt.base + kMcr, rt.mcr_shadow | 0x0A); }

void set_rts() { pc::outp(rt.base + kMcr, pc::inp(rt.base + kMcr) | 0x02); }

void set_dtr(bool on) {
  rt.mcr_shadow = on ? (rt.mcr_shadow | kMcrDtr) : (rt.mcr_shadow & ~kMcrDtr);
  write_mcr();
}

void tick_handler() {
  rt.tick_msr = pc::inp(rt.base + kMsr);
  if (rt.isr_mode == 0xFF) {
  } else if (rt.isr_mode == kModeMorse) {
    add_clock(kMorseDivisor);
    if (in_receive() || rt.keyer_mode == 0x80)
      morse_rx_tick();
    else
      morse_tx_tick();
  } else {
    add_clock(rt.tick_divisor);
    if (!in_receive()) {
      rtty_tx_tick();
    } else {
      rtty_rx_tick();
      if (in_receive()) dcd_indicator();
    }
  }
  if (rt.clock_due) {
    rt.clock_due = 0;
    if (pc::Vector old = pc::get_vector(kOldTimerVector)) old();
  }
  pc::outp(kPicCommand, kEoi);
}

void uart_handler() {
  pc::disable();
  pc::outp(rt.base + kLcr, pc::inp(rt.base + kLcr) & 0x7F);
  pc::outp(rt.base + kData, 0x55);
  pc::outp(kPicCommand, kEoi);
}

void install_handlers() {
  pc::disable();
  if (pc::get_vector(kTimerVector) != tick_handler) {
    pc::set_vector(kOldTimerVector, pc::get_vector(kTimerVector));
    pc::set_vector(kTimerVector, tick_handler);
    pc::set_vector(kOldSerialVector, pc::get_vector(rt.serial_vector));
    pc::set_vector(rt.serial_vector, uart_handler);
  }
  pc::enable();
}

void restore_handlers() {
  pc::disable();
  if (pc::get_vector(kTimerVector) == tick_handler) {
    pc::set_vector(kTimerVector, pc::get_vector(kOldTimerVector));
    pc::set_vector(rt.serial_vector, pc::get_vector(kOldSerialVector));
  }
  pc::enable();
}

void uart_init() {
  pc::disable();
  pc::outp(rt.base + kLcr, 0x03);
  pc::outp(rt.base + kLcr, 0x83);
  pc::outp(rt.base + kData, 45);
  pc::outp(rt.base + kIer, 0);
  pc::outp(rt.base + kMcr, pc::inp(rt.base + kMcr) | 0x08);
  pc::outp(rt.base + kLcr, pc::inp(rt.base + kLcr) & 0x7F);
  pc::outp(rt.base + kIer, 0x02);
  pc::enable();
}

void set_uart_divisor(uint8_t d) {
  pc::disable();
  pc::outp(rt.base + kLcr, pc::inp(rt.base + kLcr) | 0x80);
  pc::outp(rt.base + kData, d);
  pc::outp(rt.base + kIer, 0);
  pc::enable();
}

void tone_off() {
  pc::outp(kSpeakerPort, pc::inp(kSpeakerPort) & 0xFD);
  pc::outp(rt.base + kLcr, 0x43);
  pc::outp(kPicMask, pc::inp(kPicMask) | rt.serial_irq_bit);
}

void tone_prime() {
  pc::outp(kPicMask, pc::inp(kPicMask) & uint8_t(~rt.serial_irq_bit));
  pc::outp(rt.base + kLcr, pc::inp(rt.base + kLcr) & 0x7F);
  pc::outp(rt.base + kData, 0x55);
}

void tone_on() {
  pc::outp(kSpeakerPort, pc::inp(kSpeakerPort) | 0x03);
  pc::outp(rt.base + kLcr, 0x03);
  tone_prime();
}

void monitor_tone_on() {
  if (rt.monitor_on) tone_on();
}

void set_tone(uint16_t s) {
  pc::disable();
  pit_count(kPitCh2, s);
  set_uart_divisor(rt.tone_uart_divisor);
  tone_prime();
  pc::enable();
}

void set_tx_tones(uint16_t s, uint8_t u) {
  pc::disable();
  pit_count(kPitCh2, s);
  set_uart_divisor(u);
  pc::enable();
}

void set_tick(uint16_t d) {
  pc::disable();
  pc::outp(kPitControl, 0x34);
  rt.tick_divisor = d;
  pit_count(kPitCh0, d);
  pc::enable();
}

void set_hunt_tick() {
  rt.tick_phase = 0;
  rt.bit_state = 0xFF;
  set_tick(kHuntDivisor);
}

void select_shift(uint8_t i) {
  rt.shift_index = i & 1;
  const ShiftEntry& e = shift_table[rt.shift_index];
  rt.mark_speaker = e.mark_speaker;
  rt.space_speaker = e.space_speaker;
  rt.mark_uart = e.mark_uart;
  rt.space_uart = e.space_uart;
  if (rt.tx_polarity) {
    rt.mark_speaker = e.space_speaker;
    rt.space_speaker = e.mark_speaker;
    rt.mark_uart = e.space_uart;
    rt.space_uart = e.mark_uart;
  }
  set_dtr(!in_receive());
}

void toggle_monitor() {
  rt.monitor_on = uint8_t(~rt.monitor_on);
  tone_off();
  // The RTTY tick sets the tone from DCD on every tick; the Morse receiver
  // only at a level change, so here the tone starts only during a mark.
  if (rt.mode != kModeMorse || !(rt.level_ref & 0x80)) monitor_tone_on();
}

void dcd_indicator() {
  set_rts();
  if (rt.tick_msr & kMsrDcd) {
    monitor_tone_on();
    set_tone(rt.sidetone_divisor);
    vid_put_field_char(fld::kDcd, 0, '*');
  } else {
    tone_off();
    vid_put_field_char(fld::kDcd, 0, ' ');
  }
}

void reset_receive() {
  if (rt.mode == kModeMorse) {
    morse_reset();
    return;
  }
  pc::disable();
  rt.tx_write = rt.tx_read = 0;
  rt.rx_write = rt.rx_read = 0;
  rt.rx_last_level = 0;
  pc::enable();
}

void reconfigure() {
  reset_receive();
  rt.bit_state = 0x81;
  vid_redraw_fields();
  uart_init();
  tone_off();
  install_handlers();
  if (!in_receive()) tone_on();
  write_mcr();
  uint16_t divisor;
  if (rt.mode == kModeMorse) {
    rt.dot_request = 0;
    tone_off();
    divisor = kMorseDivisor;
  } else {
    set_hunt_tick();
    divisor = in_receive() ? kHuntDivisor : rt.half_bit_divisor;
  }
  set_tick(divisor);
  pc::outp(kPitControl, 0xB6);
  rt.isr_mode = rt.mode;
}
