// The character reader of the RTTY pair detector, on step sequences of
// evidence (+1 upper tone, -1 lower tone, 0 none): what it regenerates is
// compared with the line that was keyed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/audio/rtty_interface.h"

namespace {

using pc::audio::FrameSlicer;

// A keyed start-stop line of 5-bit characters resting on `rest`: idle, then
// each character (start, data bits as given, a stop of `stop_bits`), idle.
std::vector<int> keyed_line(double steps_per_bit, const std::vector<unsigned>& codes, double stop_bits, int rest,
                            double idle_bits = 20) {
  std::vector<int> line;
  double bits = 0;
  auto until = [&](int tone, double end) {
    while (line.size() < size_t(end * steps_per_bit + 0.5)) line.push_back(tone);
  };
  until(rest, bits += idle_bits);
  for (unsigned code : codes) {
    until(1 - rest, bits += 1);
    for (int j = 0; j < 5; ++j) until(((code >> j) & 1) ? rest : 1 - rest, bits += 1);
    until(rest, bits += stop_bits);
  }
  until(rest, bits += idle_bits);
  return line;
}

// The regenerated line, aligned with its input (the reader's lag removed).
std::vector<int> regenerate(FrameSlicer& slicer, const std::vector<float>& evidence, unsigned lag) {
  std::vector<int> out;
  for (float e : evidence) out.push_back(slicer.push(e) ? 1 : 0);
  return std::vector<int>(out.begin() + (lag - 1), out.end());
}

int mismatches(const std::vector<int>& want, const std::vector<int>& got) {
  int n = 0;
  for (size_t k = 0; k < got.size() && k < want.size(); ++k) n += want[k] != got[k];
  return n;
}

TEST(FrameSlicer, RegeneratesCharactersOfAnyBitsAndStopLength) {
  struct Case {
    const char* what;
    double steps_per_bit, stop_bits;
    int rest;
  } cases[] = {
      {"1.5 stop bits, rest on the lower tone", 20, 1.5, 0},
      {"1 stop bit, rest on the upper tone", 20, 1.0, 1},
      {"2 stop bits", 20, 2.0, 0},
      // A bit of 20.2 steps: the edges are rounded from the start edge, the
      // sender's from the start of the line, so they may differ by a step.
      {"a fractional bit length", 20.2, 1.5, 0},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    std::vector<unsigned> codes;
    for (int k = 0; k < 60; ++k) codes.push_back(rng() & 31);
    codes.push_back(31);  // all data bits on the rest tone: only the start bit marks it
    codes.push_back(0);
    const std::vector<int> line = keyed_line(c.steps_per_bit, codes, c.stop_bits, c.rest);
    std::vector<float> evidence(line.begin(), line.end());
    for (float& e : evidence) e = e ? 1.0f : -1.0f;
    const unsigned lag = unsigned(8 * c.steps_per_bit + 0.5);
    FrameSlicer slicer(c.steps_per_bit, 5, lag, unsigned(c.rest));
    const std::vector<int> got = regenerate(slicer, evidence, lag);
    const int allowed = c.steps_per_bit == 20 ? 0 : int(2 * 7 * codes.size());  // a step at some edges
    EXPECT_LE(mismatches(line, got), allowed) << c.what;
  }
}

TEST(FrameSlicer, DecidesEachBitOverTheWholeBit) {
  // Noise flips a third of a data bit and a third of the stop bit: each is
  // decided by its sum, and the character keeps its grid.
  const std::vector<int> line = keyed_line(20, {0b10110, 0b01001}, 1.5, 0);
  std::vector<float> evidence(line.begin(), line.end());
  for (float& e : evidence) e = e ? 1.0f : -1.0f;
  const size_t first = 20 * 20;  // the first start bit
  for (size_t k = first + 40; k < first + 47; ++k) evidence[k] = -evidence[k];    // inside data bit 2
  for (size_t k = first + 125; k < first + 132; ++k) evidence[k] = -evidence[k];  // inside the stop bit
  FrameSlicer slicer(20, 5, 160, 0);
  EXPECT_EQ(mismatches(line, regenerate(slicer, evidence, 160)), 0);
}

TEST(FrameSlicer, ReadsNoCharacterInSilenceOrIdle) {
  // Silence, then the idle line, then silence: a character would need a
  // start bit that is heard.
  std::vector<float> evidence(600, 0.0f);
  evidence.insert(evidence.end(), 600, -1.0f);
  evidence.insert(evidence.end(), 600, 0.0f);
  FrameSlicer slicer(20, 5, 160, 0);
  for (float e : evidence) ASSERT_FALSE(slicer.push(e));
}

TEST(FrameSlicer, FollowsTheRestToneItIsGiven) {
  // A line keyed resting on the upper tone, read by a reader told at once
  // that it rests there (as the program's polarity key does).
  const std::vector<int> line = keyed_line(20, {3, 17, 24, 5}, 1.5, 1);
  std::vector<float> evidence(line.begin(), line.end());
  for (float& e : evidence) e = e ? 1.0f : -1.0f;
  FrameSlicer slicer(20, 5, 160, 0);
  slicer.set_rest_tone(1);
  EXPECT_EQ(slicer.rest_tone(), 1u);
  EXPECT_EQ(mismatches(line, regenerate(slicer, evidence, 160)), 0);
}

// The steps where the regenerated line changes tone.
std::vector<size_t> edges(const std::vector<int>& line) {
  std::vector<size_t> at;
  for (size_t k = 1; k < line.size(); ++k)
    if (line[k] != line[k - 1]) at.push_back(k);
  return at;
}

TEST(FrameSlicer, ReadsASteadyOtherToneAsOneBreak) {
  // Keyed text, a second on the other tone, keyed text again: the second
  // is one run (no stop bit forced into it once a character), and the
  // characters around it are regenerated as keyed.
  constexpr double kSteps = 20;
  const std::vector<unsigned> codes = {3, 17, 24, 5};
  for (int rest : {0, 1}) {
    SCOPED_TRACE(rest);
    std::vector<int> line = keyed_line(kSteps, codes, 1.5, rest, 5);
    const size_t break_at = line.size(), break_steps = size_t(45.45 * kSteps);  // 1 s at 45.45 baud
    line.insert(line.end(), break_steps, 1 - rest);
    const std::vector<int> after = keyed_line(kSteps, codes, 1.5, rest, 5);
    line.insert(line.end(), after.begin(), after.end());
    std::vector<float> evidence(line.begin(), line.end());
    for (float& e : evidence) e = e ? 1.0f : -1.0f;
    FrameSlicer slicer(kSteps, 5, 160, unsigned(rest));
    const std::vector<int> got = regenerate(slicer, evidence, 160);
    EXPECT_EQ(mismatches(line, got), 0);
    // Inside the break the line holds the other tone without an edge.
    for (size_t k : edges(got)) EXPECT_FALSE(k > break_at && k < break_at + break_steps) << "edge at " << k;
  }
}

TEST(FrameSlicer, BreakOnANoisyLineIsOneRunAndKeyedTextIsUnchanged) {
  // Noise of a third of the signal's size on every step: the break is
  // still one run, and a short run of the other tone (a character of all
  // zero bits, six bits) is still a character, not a break.
  constexpr double kSteps = 20;
  std::vector<int> line = keyed_line(kSteps, {0, 0, 21}, 1.5, 0, 5);
  const size_t break_at = line.size(), break_steps = 900;
  line.insert(line.end(), break_steps, 1);
  line.insert(line.end(), 200, 0);
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.33f);
  std::vector<float> evidence(line.begin(), line.end());
  for (float& e : evidence) e = (e ? 1.0f : -1.0f) + noise(rng);
  FrameSlicer slicer(kSteps, 5, 160, 0);
  const std::vector<int> got = regenerate(slicer, evidence, 160);
  EXPECT_LE(mismatches(line, got), 8);  // a step or two at some edges
  for (size_t k : edges(got))
    EXPECT_FALSE(k > break_at + 2 && k + 2 < break_at + break_steps) << "edge " << k - break_at << " into the break";
}

}  // namespace
