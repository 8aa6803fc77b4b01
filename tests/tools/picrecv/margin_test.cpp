// The line start of a picture received without phasing, found from its
// margins: the chart's white margin between its black frames, wherever
// reception began within the line, in noise, and not the grey wedge or
// the spaces of the grid that also stay the same from line to line.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tools/picrecv/receiver.h"
#include "tools/siggen/signal_gen.h"

namespace {

// Lines as the receiver renders them when reception began `begin` pixels
// into the line: grey 0..1 with Gaussian noise of `noise`.
std::vector<float> received(const std::vector<std::vector<uint8_t>>& chart, int begin, double noise) {
  const int width = int(chart[0].size());
  std::vector<float> out;
  std::mt19937 rng(7);
  std::normal_distribution<float> gauss(0, float(noise));
  for (const auto& line : chart)
    for (int x = 0; x < width; ++x) out.push_back(line[size_t((x + begin) % width)] / 15.0f + gauss(rng));
  return out;
}

TEST(FindMargin, LineStartIsTheMiddleOfTheWhiteMarginBetweenTheBlackFrames) {
  const int width = 1810;
  const auto chart = siggen::test_chart(width, 60);
  struct Case {
    int begin;
    double noise;
  } cases[] = {{0, 0}, {1, 0.1}, {177, 0.1}, {400, 0.2}, {905, 0.1}, {1700, 0.2}, {1790, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("reception began at pixel " + std::to_string(c.begin) + ", noise " + std::to_string(c.noise));
    const auto margin = picrecv::find_margin(received(chart, c.begin, c.noise), width, 60);
    ASSERT_TRUE(margin);
    EXPECT_TRUE(margin->paired);
    // Chart column 0 (the middle of its white border) sits at width - begin.
    const double expected = std::fmod(width - c.begin, width);
    const double off = std::remainder(margin->column - expected, width);
    EXPECT_LE(std::fabs(off), 2) << "found " << margin->column << ", expected " << expected;
  }
}

TEST(FindMargin, APictureWithoutAMarginPairIsAGuessOrNothing) {
  const int width = 904;
  // A grey ramp: one steady stripe of white at its top end, no black beside it.
  auto ramp = picrecv::find_margin(received(siggen::grey_ramp(width, 40), 300, 0.05), width, 40);
  ASSERT_TRUE(ramp);
  EXPECT_FALSE(ramp->paired);
  // Mid-grey everywhere: nothing to align on.
  std::vector<std::vector<uint8_t>> flat(40, std::vector<uint8_t>(size_t(width), 7));
  EXPECT_FALSE(picrecv::find_margin(received(flat, 0, 0.05), width, 40));
}

}  // namespace
