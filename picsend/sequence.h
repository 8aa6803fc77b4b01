// The transmission: start tone, phasing, the picture lines from the WPC
// file in two halves of the line ring, stop tone, the error tone on a
// break-off, and the grey-scale test signal. Lines 0..31 of the line store
// are the ring lines, 32 the black line, 33 the filler line.
#pragma once

#include <cstdint>

namespace seq {
inline constexpr int kToneLines = 20;
inline constexpr int kPhasingLines = 30;
inline constexpr int kBatchLines = 16;
inline constexpr int kErrorModulation = 10;
inline constexpr int kGreyStepPixels = 20;
inline constexpr int kStagingBytes = 1808 / 2;
}  // namespace seq

// Picture lines as read from the file, at the picture margin; the bytes
// outside the picture stay 0.
extern uint8_t staging[seq::kBatchLines][seq::kStagingBytes];

void make_tone_lines(int modulation, int count);
void make_phasing_lines(int count);
// Reads up to 16 lines into the ring half at `first`; false when the
// picture has no more whole line.
bool load_lines(uint16_t first);
void transmit_picture();
void send_grey_scale();
