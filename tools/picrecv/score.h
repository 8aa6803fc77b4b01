// Scores a received picture against the one sent: the RMS grey error after
// alignment (in levels 0..15) and the slant in pixels per 1000 lines. The
// sent lines are first averaged to the received width; the alignment is
// one vertical and one circular horizontal shift for the whole picture, so
// a slant shows in the error as well as in its own figure.
#pragma once

#include <cstdint>
#include <vector>

namespace picrecv {

struct Score {
  double rms_levels = 0;
  double slant_px_per_1000 = 0;
  int shift_x = 0, shift_y = 0;  // received (x, y) shows sent (x + shift_x, y + shift_y)
  int lines = 0;                 // lines compared
};

// `sent`: rows of grey 0..15 (any width, fractional levels allowed, as a
// sender's tones may fall between levels); `received`: width x rows.
Score score_picture(const std::vector<std::vector<float>>& sent, const std::vector<uint8_t>& received, int width);

}  // namespace picrecv
