#include "teleterm/sig_driver.h"

#include "platform/bda.h"
#include "teleterm/term_state.h"

using namespace sigport;

SigDriver sig_driver;

namespace {

SigDriver& d = sig_driver;

uint8_t lo(uint16_t v) { return uint8_t(v & 0xFF); }
uint8_t hi(uint16_t v) { return uint8_t(v >> 8); }

void pit_load(uint16_t port, uint16_t count) {
  pc::outp(port, lo(count));
  pc::outp(port, hi(count));
}

// The previous timer handler expects 18.2 calls a second, that is one per
// 65 536 PIT counts: it runs each time the 16-bit sum of our counts carries.
void chain_and_eoi() {
  uint32_t sum = uint32_t(d.chain_acc) + d.tick_divisor;
  d.chain_acc = uint16_t(sum);
  if (sum > 0xFFFF && d.chain_busy == 0) {
    d.chain_busy = 1;
    pc::outp(kPicCommand, kPicEoi);
    if (d.old_int8) d.old_int8();
    d.chain_busy = 0;
  }
  pc::outp(kPicCommand, kPicEoi);
}

}  // namespace

int16_t sig_start(uint16_t ring_segment, uint16_t port_index) {
  uint16_t base = pc::peekw(pc::bda::kSegment, uint16_t(pc::bda::kComTable + 2 * (port_index & 3)));
  if (base == 0) return -1;

  pc::disable();
  d.uart_base = base;
  d.saved_pic_mask = pc::inp(kPicMask);
  pc::outp(kPicMask, d.saved_pic_mask & 0xFE);
  d.ring_segment = ring_segment;
  d.sample_ring = pc::far_ptr(ring_segment, 0);
  d.ring_write = d.ring_read = 0;
  d.chain_acc = 0;
  d.chain_busy = 0;
  pc::outp(kPitControl, 0x34);
  pit_load(kPitCh0, d.tick_divisor);
  sig_set_uart_divisor(d.zero_uart_div);
  pc::outp(base + kLcr, 0x03);
  pc::outp(base + kMcr, pc::inp(base + kMcr) | kMcrOut2);
  pc::outp(base + kIer, 0x02);
  pc::outp(kPicCommand, kPicEoi);
  pc::enable();

  d.old_int8 = pc::get_vector(kTimerVector);
  pc::set_vector(kTimerVector, rx_tick_isr);
  d.old_irq_vector = pc::get_vector(term.irq_vector);
  pc::set_vector(term.irq_vector, uart_tx_isr);

  pc::outp(kPitControl, 0xB6);
  pit_load(kPitCh2, d.zero_spk_div);
  return 0;
}

void sig_stop() {
  pc::disable();
  pc::outp(kPicMask, d.saved_pic_mask);
  pc::set_vector(kTimerVector, d.old_int8);
  pc::set_vector(term.irq_vector, d.old_irq_vector);
  pc::outp(kPitControl, 0x36);
  pc::outp(kPitCh0, 0);
  pc::outp(kPitCh0, 0);
  pc::outp(d.uart_base + kMcr, pc::inp(d.uart_base + kMcr) & 0xF7);
  pc::enable();
}

void sig_set_tick(uint16_t divisor, uint16_t reload) {
  pc::disable();
  d.tick_divisor = divisor;
  d.tune_reload = lo(reload);
  d.tune_countdown = int8_t(lo(reload));
  pc::enable();
}

void sig_set_tones(uint16_t zero_spk, uint16_t one_spk, uint16_t zero_uart, uint16_t one_uart) {
  d.zero_spk_div = zero_spk;
  d.one_spk_div = one_spk;
  d.zero_uart_div = zero_uart;
  d.one_uart_div = one_uart;
  sig_set_uart_divisor(one_uart);
  pc::outp(kPitControl, 0xB6);
  pit_load(kPitCh2, one_spk);
}

void sig_set_uart_divisor(uint16_t divisor) {
  uint16_t base = d.uart_base;
  pc::outp(base + kLcr, pc::inp(base + kLcr) | kLcrDlab);
  pc::outp(base + 0, lo(divisor));
  pc::outp(base + 1, hi(divisor));
  pc::outp(base + kLcr, pc::inp(base + kLcr) & 0x7F);
}

void sig_use_rx_tick() { pc::set_vector(kTimerVector, rx_tick_isr); }
void sig_use_tx_tick() { pc::set_vector(kTimerVector, tx_tick_isr); }

void sig_tx_tone_on() {
  if (d.spk_enable) pc::outp(kSpeakerPort, pc::inp(kSpeakerPort) | 0x03);
  pc::outp(kPicMask, pc::inp(kPicMask) & term.irq_unmask);
  pc::outp(d.uart_base + kThr, 0x55);
}

void sig_tx_tone_off() {
  pc::outp(kSpeakerPort, pc::inp(kSpeakerPort) & 0xFC);
  pc::outp(kPicMask, pc::inp(kPicMask) | term.irq_mask);
}

void sig_ptt(int on) {
  uint16_t mcr = d.uart_base + kMcr;
  uint8_t v = pc::inp(mcr);
  pc::outp(mcr, on ? (v | kMcrDtr) : (v & ~kMcrDtr));
}

void sig_speaker(int on) {
  uint8_t v = pc::inp(kSpeakerPort);
  pc::outp(kSpeakerPort, on ? (v | 0x03) : (v & 0xFC));
}

void sig_set_frame_bits(int data_bits) {
  d.tx_bits = uint16_t(data_bits + 1);
  d.tx_bit = int16_t(data_bits + 1);
}

void sig_set_bit_order(int order) { d.tx_order = uint8_t(order); }

void sig_tx_put(uint16_t frame) {
  pc::disable();
  d.tx_frame = frame;
  if (frame == kTxIdle) d.tx_bit = int16_t(d.tx_bits);
  pc::enable();
}

uint16_t sig_tx_pending() { return d.tx_frame; }

void sig_rewind(uint16_t samples) { d.ring_read = uint16_t(d.ring_read - samples); }

void sig_wait_bits(int n) {
  d.tick_count = 0;
  int16_t target = int16_t(uint16_t(n * 10 * term.baud));
  while (int16_t(d.tick_count) < target) pc::idle();
}

// Receive tick. The interface multiplexes on RTS: with RTS low CTS, DSR,
// RI and DCD carry a 4-bit level (CTS is bit 0), with RTS high DCD is the
// mark/space comparator. Sample byte: high nibble RTS high, low nibble RTS
// low; the first three reads after the RTS change let the lines settle.
void rx_tick_isr() {
  uint16_t base = d.uart_base;
  pc::outp(base + kMcr, pc::inp(base + kMcr) & 0xFD);
  pc::inp(base + kMsr);
  pc::inp(base + kMsr);
  pc::inp(base + kMsr);
  uint8_t low = uint8_t(pc::inp(base + kMsr) >> 4);
  pc::outp(base + kMcr, pc::inp(base + kMcr) | kMcrRts);
  uint8_t high = pc::inp(base + kMsr) & 0xF0;
  uint8_t sample = high | low;
  if (d.sample_ring) d.sample_ring[d.ring_write] = sample;

  // The monitor follows the raw DCD bit, whatever the receive polarity.
  if (sample & 0x80)
    pc::outp(kSpeakerPort, pc::inp(kSpeakerPort) | d.spk_enable);
  else
    pc::outp(kSpeakerPort, pc::inp(kSpeakerPort) & 0xFC);

  d.ring_write = uint16_t(d.ring_write + 1);
  d.tune_countdown = int8_t(d.tune_countdown - 1);
  d.tick_count = uint16_t(d.tick_count + 1);
  pit_load(kPitCh0, d.tick_divisor);
  chain_and_eoi();
}

// Transmit tick. Bits are numbered in the frame word; Baudot frames are
// stepped from bit 6 (start) down to bit 0 (stop), ASCII frames from bit 0
// (start) up. Each bit holds 10 ticks, the stop bit 15.
void tx_tick_isr() {
  if (d.tx_frame != kTxIdle && d.tx_hold == 0) {
    int i = d.tx_order == 0 ? d.tx_bit : d.tx_bits - d.tx_bit;
    if ((d.tx_frame & d.bit_mask[i & 15]) == 0) {
      pit_load(kPitCh2, d.zero_spk_div);
      sig_set_uart_divisor(d.zero_uart_div);
    } else {
      pit_load(kPitCh2, d.one_spk_div);
      sig_set_uart_divisor(d.one_uart_div);
    }
    d.tx_bit = int16_t(d.tx_bit - 1);
    if (d.tx_bit >= 0) {
      d.tx_hold = 10;
    } else {
      d.tx_hold = 15;
      d.tx_frame = kTxIdle;
      d.tx_bit = int16_t(d.tx_bits);
    }
  }
  if (d.tx_hold != 0) d.tx_hold = uint8_t(d.tx_hold - 1);
  pit_load(kPitCh0, d.tick_divisor);
  chain_and_eoi();
}

// 8N1 0x55 puts 0101010101 on TxD: a square wave of 57 600 / divisor Hz.
void uart_tx_isr() {
  pc::outp(d.uart_base + kThr, 0x55);
  pc::outp(kPicCommand, kPicEoi);
}
