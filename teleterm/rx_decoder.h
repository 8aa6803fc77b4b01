// RTTY receive decoder: classifies the samples of the ring as mark, space
// or undecided, hunts the start bit, votes each bit over ten samples and
// shows the character (receive window, shift strip; log and printer through
// xfer.h). rx_put also presents the echo of every transmitted code.
#pragma once

#include <cstdint>

namespace rxcode {
inline constexpr uint8_t kUndecided = 0;
inline constexpr uint8_t kSpace = 1;
inline constexpr uint8_t kMark = 2;
// Table values standing for the Baudot shift codes.
inline constexpr uint8_t kLtrs = 0x80;
inline constexpr uint8_t kFigs = 0xA0;
inline constexpr uint8_t kCursor = 0xB1;
}  // namespace rxcode

// Indexed by the 5-bit code; the first received data bit is bit 4.
extern const uint8_t letters_table[32];
extern const uint8_t figures_table[32];
// Weights 1, 2, 4 .. 128 at indices 1..8.
extern const uint8_t bit_weight[9];

// Level 0..15 of a raw sample for the given polarity mask and detector.
uint8_t rx_level(uint8_t sample, uint16_t polarity_mask, uint16_t detector);
// 2 mark (level > 10), 1 space (level < 5), 0 undecided.
uint8_t rx_classify(uint8_t level);

// Class of the next sample of the ring (waiting for one); its level goes to
// term.last_level, and the tuning bar is redrawn when its countdown ran out.
uint8_t rx_next_level();
uint8_t rx_bit_vote();
uint8_t rx_stop_vote();
uint8_t rx_char_baudot();
uint8_t rx_char_ascii();
// Code 0: receive one character first; nonzero: show that code.
void rx_put(uint16_t code);
