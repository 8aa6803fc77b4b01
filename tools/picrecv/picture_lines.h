// The picture's lines from the discriminator output: clicks filtered out,
// lines rendered at a given start and period, and the period and the line
// start refined from the picture itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace picrecv {

// Lines of `width` pixels, each pixel the mean grey over its exact time:
// line k starts at t0 + k x period (computed, never accumulated).
std::vector<float> render(const std::function<float(int64_t)>& grey, double t0, double period, int count, int width);

// Line k of a picture (`width` pixels, grey 0..1), asked for by the
// refinements below: a few hundred lines of a long picture, each once.
using LineAt = std::function<const float*(int k)>;

// Line period refinement from the picture itself: the shift in pixels per
// line of the content (positive: each line's content lies further right),
// from the cross-correlation of lines `lag` apart; nullopt when the
// picture has too little vertical structure to tell.
std::optional<double> measure_drift(const LineAt& line, int width, int count, int lag, int reach);
// The line start from the margins of `count` lines rendered from an
// unknown start: the column (0..width) at the middle of the steady white
// margin that has the chart's steady black frame beside it (`paired`), or
// failing that of the widest steady stripe; nullopt when nothing stays the
// same from line to line.
struct Margin {
  double column = 0;
  bool paired = false;
};
std::optional<Margin> find_margin(const LineAt& line, int width, int count);
// The same on `count` rows of `width` held in one vector.
inline std::optional<Margin> find_margin(const std::vector<float>& lines, int width, int count) {
  return find_margin(LineAt([&](int k) { return &lines[size_t(k) * size_t(width)]; }), width, count);
}

}  // namespace picrecv
