// DUALTERM's one record of program state, its constant tables and the
// constants of its hardware (tick rates, vectors, text video, keys). Every
// module of the terminal works on `rt`.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc.h"
#include "platform/pc_ports.h"

namespace dt {
// The PC's ports and register bits. On the 8250's modem-status lines DCD
// is the signal, CTS and DSR the paddle's dot and dash contacts (active
// low).
using namespace pc::ports;
// 8253/8254 timer: channel 0 is the tick, channel 2 the speaker tone.
inline constexpr uint32_t kPitHz = 1193182;
// Spare vectors that keep the replaced timer and serial handlers.
inline constexpr uint8_t kOldTimerVector = 0x80;
inline constexpr uint8_t kOldSerialVector = 0x81;
// Tick divisors: the start-bit hunt (7850 Hz) and the Morse tick (1024.2 Hz).
inline constexpr uint16_t kHuntDivisor = 152;
inline constexpr uint16_t kMorseDivisor = 1165;
// Text video.
inline constexpr uint16_t kMonoSegment = 0xB000;
inline constexpr uint16_t kColourSegment = 0xB800;
inline constexpr uint16_t kMonoCrtc = 0x3B4;
inline constexpr uint16_t kColourCrtc = 0x3D4;
inline constexpr uint16_t kModeControl = 0x3B8;
// BIOS key words (scan code high, character low).
inline constexpr uint8_t kScanEnd = 0x4F;
inline constexpr uint8_t kScanLeft = 0x4B;
inline constexpr uint8_t kScanRight = 0x4D;
inline constexpr uint8_t kScanUp = 0x48;
inline constexpr uint8_t kScanDown = 0x50;
inline constexpr uint8_t kScanF9 = 0x43;
inline constexpr uint8_t kEsc = 0x1B;
inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kLf = 0x0A;
inline constexpr uint8_t kBackspace = 0x08;
}  // namespace dt

enum : uint8_t { kModeRtty = 0, kModeAscii = 1, kModeIbm = 2, kModeMorse = 3, kModeExp = 4, kModeEnd = 5 };

inline constexpr int kRows = 26, kCols = 80;
inline constexpr int kScreenBytes = kRows * kCols * 2;
inline constexpr int kMorseSlots = 88;
inline constexpr uint8_t kScratchSlot = 88;  // the word before slot 0

struct BaudEntry {
  char label[6];
  uint16_t half_bit_divisor;
};

struct ShiftEntry {
  uint16_t mark_speaker, space_speaker;
  uint8_t mark_uart, space_uart;
  const char* label;
};

struct MorseSign {
  uint8_t pattern;
  const char* text;
};

struct RuntimeState {
  // Modes, direction, keys.
  uint8_t mode = kModeMorse;
  uint8_t line_flags = 0;
  uint8_t direction = 0x80;
  uint8_t data_bits = 5;
  uint8_t keyer_mode = 0x00;
  uint8_t file_sending = 0;
  uint8_t output_flags = 0;
  uint16_t last_key = 0;
  uint8_t text_buffers = 0x80;
  uint8_t page_shown = 0;
  uint8_t current_drive = 0;
  uint8_t command_tail[128] = {};

  // Serial port set.
  uint16_t base = 0x3F8;
  uint8_t serial_vector = 0x0C;
  uint8_t serial_irq_bit = 0x10;

  // RTTY family.
  uint8_t bit_state = 0x81;
  uint8_t frame_state = 0x81;
  uint8_t tick_phase = 0;
  uint8_t bit_register = 0;
  uint8_t shift_state = 0x00;
  uint8_t tx_shift_shown = 0x00;
  uint8_t invers_mask = 0x00;
  uint8_t rx_polarity = 0x00;
  uint8_t tx_polarity = 0x00;
  uint8_t baud_index = 1;
  uint16_t half_bit_divisor = 11931;
  uint8_t variable_selected = 0;
  uint8_t shift_index = 1;
  uint8_t idle_fill = 0;
  uint8_t column_countdown = 0;
  uint8_t rx_last_level = 0;  // level of the previous receive tick
  uint8_t rx_ring[256] = {};
  uint8_t rx_write = 0, rx_read = 0;
  uint8_t tx_queue[256] = {};
  uint8_t tx_write = 0, tx_read = 0;
  BaudEntry baud_table[6] = {{"45.45", 13126}, {"50", 11931}, {"75", 7954},
                             {"100", 5965},    {"200", 2982},  {"50   ", 11931}};

  // Morse.
  uint16_t slot_ring[kMorseSlots + 1] = {};  // [88] is the scratch slot
  uint8_t write_slot = kScratchSlot;
  uint8_t stats_slot = 0;
  uint8_t decode_slot = 0;
  uint8_t level_ref = 0x80;
  uint8_t elements = 0x80;
  uint8_t pattern = 0x80;
  uint8_t training_state = 8;
  uint8_t pair_history = 0;
  uint16_t unit = 0;
  uint16_t dash_threshold = 0;
  uint16_t word_threshold = 0;
  uint16_t pair1_short = 0, pair1_long = 0, pair2_short = 0, pair2_long = 0;
  uint8_t morse_unit_ticks = 56;
  uint8_t key_state = 0xFF;
  uint8_t element_timer = 0;
  uint8_t element_units = 0;
  uint8_t sending_pattern = 0;
  uint8_t idle_timer = 0, idle_units = 127;
  uint8_t dot_request = 0;
  uint8_t key_mode = 0;  // 0 PTT, 1 KEY

  // Screens.
  uint8_t status_img[kScreenBytes] = {};
  uint8_t page_img[kScreenBytes] = {};
  uint8_t page_row = 0;
  uint16_t page_col = 0;
  uint16_t window_pos = 0;
  uint16_t field_offset[42] = {};

  // Files.
  int file_handle = -1;
  uint8_t file_byte = 0;
  uint8_t file_last_byte = 0;

  // Tick, tones, lines.
  uint8_t isr_mode = 0xFF;
  uint16_t tick_divisor = 0;
  uint16_t clock_accumulator = 0;
  uint8_t clock_due = 0;
  uint8_t mcr_shadow = 0x0A;
  uint8_t monitor_on = 0xFF;
  uint16_t sidetone_divisor = 1491;
  uint8_t tone_uart_divisor = 56;
  uint16_t mark_speaker = 935, space_speaker = 825;
  uint8_t mark_uart = 44, space_uart = 39;
  uint8_t tick_msr = 0;
};

extern RuntimeState rt;

// Back to the state every run starts with (tests use it between runs).
void rt_reset();

inline bool in_receive() { return rt.direction != 0; }
inline bool rtty_family() { return rt.mode <= kModeIbm; }

extern const uint8_t baudot_table[64];
// The Baudot shift codes.
inline constexpr uint8_t kLtrs = 0x1F, kFigs = 0x1B;
extern const std::array<uint8_t, 256> char_map;
extern const uint8_t morse_char_table[64];
extern const MorseSign morse_sign_table[16];
extern const ShiftEntry shift_table[2];
extern const char* const mode_names[6];
