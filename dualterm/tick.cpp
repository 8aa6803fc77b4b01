/*
 * Serves the timer and serial interrupts and switches the terminal between receive and transmit.
 * Each tick samples the modem status once, runs the modem routine for the current mode and
 * direction, and passes the timer on to the previous handler at its old rate. Direction changes
 * end in reconfigure, which sets up the port, the handlers and the tick rate, and stores isr_mode
 * last, so that until then the tick goes by the old mode.
 */
#include "dualterm/tick.h"

#include "dualterm/hardware.h"
#include "dualterm/morse_modem.h"
#include "dualterm/rtty_modem.h"
#include "dualterm/state.h"
#include "dualterm/text_video.h"

using namespace dt;

namespace {

// The previous timer handler expects one call per 65 536 PIT input counts
// (18.2 Hz): it runs whenever the 16-bit sum of our tick divisors carries.
void add_clock(uint16_t counts) {
  // At the hunt divisor of 152 the sum carries about every 431 ticks. The remainder stays in the
  // accumulator, so the average rate is exact.
  uint32_t sum = uint32_t(rt.clock_accumulator) + counts;
  rt.clock_accumulator = uint16_t(sum);
  if (sum > 0xFFFF) rt.clock_due = 1;
}

}  // namespace

void tick_handler() {
  rt.tick_msr = pc::inp(rt.base + kMsr);
  if (rt.isr_mode == 0xFF) {
  } else if (rt.isr_mode == kModeMorse) {
    add_clock(kMorseDivisor);
    // With keyer_mode 0x80 the receive routine runs even while the direction is transmit.
    if (in_receive() || rt.keyer_mode == 0x80)
      morse_rx_tick();
    else
      morse_tx_tick();
  } else {
    add_clock(rt.tick_divisor);
    if (!in_receive()) {
      // The end marker went out: back to receive, from inside the tick.
      if (rtty_tx_tick()) set_receive();
    } else {
      rtty_rx_tick();
      if (in_receive()) dcd_indicator();
    }
  }
  if (rt.clock_due) {
    rt.clock_due = 0;
    if (pc::Vector old = pc::get_vector(kOldTimerVector)) old();
  }
  pc::outp(kPicCommand, kPicEoi);
}

void uart_handler() {
  pc::disable();
  // Clears the divisor latch bit; while it is set, the next write would change the baud divisor
  // instead of sending a byte.
  pc::outp(rt.base + kLcr, pc::inp(rt.base + kLcr) & 0x7F);
  pc::outp(rt.base + kThr, 0x55);
  pc::outp(kPicCommand, kPicEoi);
}

void install_handlers() {
  pc::disable();
  // Reconfigure calls this repeatedly. Without the test, a second pass would save tick_handler as
  // the old handler, and it would then call itself.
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
    // rt.serial_vector must still be the one used at installation, or the saved handler goes to
    // the wrong vector.
    pc::set_vector(rt.serial_vector, pc::get_vector(kOldSerialVector));
  }
  pc::enable();
}

// Reversed polarity swaps mark and space: entry 1 gives 935 and 825, or 825 and 935 when
// tx_polarity is set. A polarity change therefore needs another call.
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
  // The tick works on the same rings, so both indices of each are reset with interrupts off. Equal
  // indices mean empty; unsent characters are lost.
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

void set_receive() {
  if (rt.mode == kModeMorse) {
    rt.mcr_shadow &= uint8_t(~kMcrDtr);
    rt.direction = 0x80;
    reconfigure();
    return;
  }
  set_dtr(false);
  rt.direction = 0xFF;
  rt.bit_state = rt.frame_state = 0x81;
  rt.shift_state = 0;
  vid_highlight_le_fi();
  reconfigure();
}

void set_transmit() {
  if (rt.mode == kModeMorse) {
    rt.direction = 0x00;
    reconfigure();
    // Set after reconfigure, so its write_mcr does not yet see the bit. In PTT mode it is written
    // at once; in KEY mode it waits in the shadow.
    rt.mcr_shadow |= kMcrDtr;
    if (rt.key_mode == 0) write_mcr();
    return;
  }
  set_dtr(true);
  rt.direction = 0x00;
  rt.bit_state = rt.frame_state = 0x81;
  rt.shift_state = 0;
  vid_highlight_le_fi();
  reconfigure();
}

void toggle_direction() {
  if (in_receive())
    set_transmit();
  else
    set_receive();
}
