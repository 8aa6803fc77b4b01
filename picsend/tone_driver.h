// Tone generator and line timing driver. PIT channel 0 runs in mode 2 at
// the pixel rate; on every tick pixel_tick_isr plays the next grey value of
// the current line by setting two square-wave sources: the UART, which sends
// 0x55 without pause so that TxD toggles at 57 600 / divisor Hz, and PIT
// channel 2 for the speaker monitor. The lines lie in the 64 KB line store
// and are chosen through a ring of 32 slots. DTR keys the transmitter.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/pc_ports.h"

namespace tone {
using namespace pc::ports;
// 8250 registers, offsets from the base address.
inline constexpr uint8_t kToneByte = 0x55;  // framed 8N1: 0101010101 on TxD

inline constexpr int kLevels = 16;
inline constexpr int kSlots = 32;
inline constexpr int kRingLines = 32;
inline constexpr int kBlackLine = 32;
inline constexpr int kFillerLine = 33;
inline constexpr uint32_t kStoreBytes = 65536;
// Microseconds per timer count as the timing arithmetic uses it.
inline constexpr double kTickUs = 0.8382229673;
}  // namespace tone

// Driver state, shared with the handlers as single bytes and words.
struct ToneDriver {
  pc::Vector old_timer_vector = nullptr;
  pc::Vector old_port_vector = nullptr;
  uint8_t chain_busy = 0;
  uint16_t read_offset = 0;
  uint16_t store_segment = 0;
  uint16_t uart_base = 0;
  uint16_t tick_sum = 0;
  uint8_t saved_pic_mask = 0;
  uint8_t tone_invert = 0;
  uint8_t port_vector = 0x0C;  // IRQ4 0x0C, IRQ3 0x0B
  uint8_t irq_unmask = 0xFF;   // AND-mask for port 0x21
  uint8_t irq_mask = 0x00;     // OR-mask for port 0x21
  uint16_t line_reload = 1104;
  uint16_t pixels_left = 1104;
  uint16_t pixel_count = 539;
  uint16_t line_end_count = 2036;
  int16_t ring_index = -1;
  uint16_t lines_played = 0;
  uint16_t slot_table[tone::kSlots] = {};
  uint16_t uart_divisors[tone::kLevels] = {};
  uint16_t speaker_divisors[tone::kLevels] = {};
  uint8_t* store = nullptr;  // far_ptr(store_segment, 0), 65 536 bytes
};

extern ToneDriver tone_drv;

// Tone tables for grey levels 0..15: f = 1509 Hz + k x 800/15 Hz.
void tone_compute_tables(uint16_t uart_divisors[tone::kLevels], uint16_t speaker_divisors[tone::kLevels]);
// Timer count per pixel for a line of `line_length` pixels at `rpm` lines per
// minute.
uint16_t tone_pixel_count(int line_length, int rpm);
// Timer ticks one line lasts: the first pixel takes the line-end count.
inline uint32_t tone_line_ticks(int line_length, uint16_t pixel_count, uint16_t line_end_count) {
  return uint32_t(line_length - 1) * pixel_count + line_end_count;
}

// Returns 0, or -1 (nothing changed) when the BIOS lists no serial port at
// the index. Uses the interrupt line and timing set beforehand.
int tone_install(uint16_t store_segment, uint16_t port_index);
void tone_remove();
// The serial port's interrupt vector and its masks for port 0x21.
void tone_set_irq(uint8_t vector, uint8_t unmask, uint8_t mask);
void tone_key_on();
void tone_key_off();
void tone_set_ptt(int on);
void tone_set_timing(uint16_t line_length, uint16_t pixel_count, uint16_t line_end_count);
void tone_set_invert(uint8_t mask);
void tone_set_divisors(int level, uint16_t uart_divisor, uint16_t speaker_divisor);
void tone_set_slot(int slot, uint16_t offset);
void tone_set_ring(int16_t index);
int16_t tone_get_ring();
void tone_set_lines(uint16_t n);
uint16_t tone_get_lines();

void pixel_tick_isr();
void tone_uart_isr();
