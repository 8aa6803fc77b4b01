// Signal-port driver: the UART that carries the radio interface, PIT
// channel 0 as the fast tick, PIT channel 2 and port 0x61 as the speaker
// rx_tick_isr samples the modem-status lines into the 64 KB sample ring,
// tx_tick_isr steps the bits of a transmit frame by switching the tone
// divisors. uart_tx_isr keeps the UART sending 0x55, a square wave at
// 57 600 / divisor Hz on TxD.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/pc_ports.h"

namespace sigport {
using namespace pc::ports;
// A transmit frame of 0xFFFF means the driver is idle.
inline constexpr uint16_t kTxIdle = 0xFFFF;
}  // namespace sigport

// Driver state; shared with the tick handlers as single bytes and words.
struct SigDriver {
  pc::Vector old_int8 = nullptr;
  pc::Vector old_irq_vector = nullptr;
  uint8_t chain_busy = 0;
  uint16_t ring_write = 0;
  uint16_t ring_segment = 0;
  uint16_t ring_read = 0;
  uint16_t uart_base = 0;
  uint16_t chain_acc = 0;
  uint16_t tick_count = 0;
  uint8_t saved_pic_mask = 0;
  int8_t tune_countdown = 10;
  uint8_t tune_reload = 10;
  uint8_t tx_order = 0;
  uint8_t spk_enable = 3;
  uint8_t tx_hold = 0;
  uint16_t tick_divisor = 745;
  uint16_t zero_spk_div = 2000;
  uint16_t one_spk_div = 1000;
  uint16_t zero_uart_div = 45;
  uint16_t one_uart_div = 27;
  int16_t tx_bit = 0;
  uint16_t tx_bits = 0;
  uint16_t tx_frame = 0xFFFF;
  uint16_t bit_mask[16] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080,
                           0x0100, 0x0200, 0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000};
  uint8_t* sample_ring = nullptr;  // far_ptr(ring_segment, 0), 65 536 bytes
};

extern SigDriver sig_driver;

// Returns 0, or -1 (nothing changed) when the BIOS lists no base address
// for the port.
int16_t sig_start(uint16_t ring_segment, uint16_t port_index);
void sig_stop();
void sig_set_tick(uint16_t divisor, uint16_t reload);
void sig_set_tones(uint16_t zero_spk, uint16_t one_spk, uint16_t zero_uart, uint16_t one_uart);
void sig_set_uart_divisor(uint16_t divisor);
void sig_use_rx_tick();
void sig_use_tx_tick();
void sig_tx_tone_on();
void sig_tx_tone_off();
void sig_ptt(int on);
void sig_speaker(int on);
void sig_set_frame_bits(int data_bits);
void sig_set_bit_order(int order);
void sig_tx_put(uint16_t frame);
uint16_t sig_tx_pending();
void sig_rewind(uint16_t samples);
// Waits n x 10 x baud receive ticks (16-bit product, signed compare).
void sig_wait_bits(int n);

void rx_tick_isr();
void tx_tick_isr();
void uart_tx_isr();
