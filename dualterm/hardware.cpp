/*
 * Drives the timer, UART, speaker and interrupt mask through their ports, using the base address,
 * shadow and divisors held in `rt`. Changing the UART divisor leaves its latch selected, so data
 * can go out only after LCR bit 7 is cleared again, as tone_prime does.
 */
#include "dualterm/hardware.h"

#include "dualterm/state.h"

using namespace dt;

namespace {

void pit_count(uint16_t port, uint16_t count) {
  pc::outp(port, uint8_t(count));
  pc::outp(port, uint8_t(count >> 8));
}

}  // namespace

void write_mcr() { pc::outp(rt.base + kMcr, rt.mcr_shadow | kMcrRts | kMcrOut2); }

void set_rts() { pc::outp(rt.base + kMcr, pc::inp(rt.base + kMcr) | kMcrRts); }

void set_dtr(bool on) {
  rt.mcr_shadow = on ? (rt.mcr_shadow | kMcrDtr) : (rt.mcr_shadow & ~kMcrDtr);
  write_mcr();
}

void uart_init() {
  pc::disable();
  pc::outp(rt.base + kLcr, 0x03);
  pc::outp(rt.base + kLcr, 0x83);
  // With LCR bit 7 set, kThr and kIer address the divisor's low and high bytes. Divisor 45 gives a
  // tone of 57600 / 45 = 1280 Hz.
  pc::outp(rt.base + kThr, 45);
  pc::outp(rt.base + kIer, 0);
  pc::outp(rt.base + kMcr, pc::inp(rt.base + kMcr) | kMcrOut2);
  pc::outp(rt.base + kLcr, pc::inp(rt.base + kLcr) & 0x7F);
  // Must follow the clearing of LCR bit 7; before that, this value would land in the divisor's
  // high byte instead of enabling the transmitter interrupt.
  pc::outp(rt.base + kIer, 0x02);
  pc::enable();
}

void set_uart_divisor(uint8_t d) {
  pc::disable();
  pc::outp(rt.base + kLcr, pc::inp(rt.base + kLcr) | 0x80);
  pc::outp(rt.base + kThr, d);
  // This is the divisor's high byte here, not the interrupt enable, because the latch is selected.
  pc::outp(rt.base + kIer, 0);
  pc::enable();
}

void tone_off() {
  pc::outp(kSpeakerPort, pc::inp(kSpeakerPort) & ~kSpeakerData);
  // 8 data bits with the break bit set, which holds TxD at a steady level; tone_on clears it by
  // writing 0x03.
  pc::outp(rt.base + kLcr, 0x43);
  pc::outp(kPicMask, pc::inp(kPicMask) | rt.serial_irq_bit);
}

void tone_prime() {
  pc::outp(kPicMask, pc::inp(kPicMask) & uint8_t(~rt.serial_irq_bit));
  pc::outp(rt.base + kLcr, pc::inp(rt.base + kLcr) & 0x7F);
  pc::outp(rt.base + kThr, 0x55);
}

void tone_on() {
  pc::outp(kSpeakerPort, pc::inp(kSpeakerPort) | kSpeakerOn);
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
  // Channel 0, low byte then high byte, rate-generator mode. Interrupts stay off so that none
  // falls between the control word and the two count bytes.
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
