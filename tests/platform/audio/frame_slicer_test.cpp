// The character reader of the RTTY pair detector, on step sequences of
// evidence (+1 upper tone, -1 lower tone, 0 none): what it regenerates is
// compared with the line that was keyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Full evidence for each step of the line: +1 upper tone, -1 lower.
std::vector<float> clean_evidence(const std::vector<int>& line) {
  std::vector<float> evidence(line.begin(), line.end());
  for (float& e : evidence) e = e ? 1.0f : -1.0f;
  return evidence;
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
    std::vector<float> evidence = clean_evidence(line);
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
  std::vector<float> evidence = clean_evidence(line);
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
  std::vector<float> evidence = clean_evidence(line);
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
    std::vector<float> evidence = clean_evidence(line);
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
  std::vector<float> evidence = clean_evidence(line);
  for (float& e : evidence) e += noise(rng);
  FrameSlicer slicer(kSteps, 5, 160, 0);
  const std::vector<int> got = regenerate(slicer, evidence, 160);
  EXPECT_LE(mismatches(line, got), 8);  // a step or two at some edges
  for (size_t k : edges(got))
    EXPECT_FALSE(k > break_at + 2 && k + 2 < break_at + break_steps) << "edge " << k - break_at << " into the break";
}

// The adaptive reader, pushed step by step: what it put out and its lag.
struct AdaptiveRun {
  std::vector<int> out;
  std::vector<unsigned> lag;
};
AdaptiveRun run_adaptive(double steps_per_bit, const std::vector<float>& evidence, unsigned rest,
                         bool adaptive = true) {
  FrameSlicer slicer(steps_per_bit, 5, unsigned(8 * steps_per_bit + 0.5), rest, adaptive);
  AdaptiveRun run;
  for (float e : evidence) {
    run.out.push_back(slicer.push(e) ? 1 : 0);
    run.lag.push_back(slicer.lag());
  }
  return run;
}

std::vector<int> fixed_lag(double steps_per_bit, const std::vector<float>& evidence, unsigned rest) {
  return run_adaptive(steps_per_bit, evidence, rest, false).out;
}

// A start-stop decoder as the terminals' are: hunts for the edge off the
// rest tone, samples each bit in its middle, and wants the whole first
// stop bit on the rest tone (-1: a framing error).
std::vector<int> decode(const std::vector<int>& line, double steps_per_bit, int rest) {
  std::vector<int> codes;
  auto at = [&](size_t start, double bits) {
    const size_t k = start + size_t(bits * steps_per_bit);
    return k < line.size() ? line[k] : rest;
  };
  for (size_t k = 1; k < line.size(); ++k) {
    if (line[k] == rest || line[k - 1] != rest || at(k, 0.5) == rest) continue;
    unsigned code = 0;
    for (int j = 0; j < 5; ++j)
      if (at(k, 1.5 + j) == rest) code |= 1u << j;
    bool stop = true;
    for (double b = 6.1; b < 6.85; b += 0.05) stop = stop && at(k, b) == rest;
    codes.push_back(stop ? int(code) : -1);
    k += size_t(6.5 * steps_per_bit);
  }
  return codes;
}

// As the tone filters give it: each edge spread over several steps, and a
// little noise, so the reading's edges move by a step from read to read.
std::vector<float> filtered_evidence(const std::vector<int>& line, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<float> evidence = clean_evidence(line);
  float pole[4] = {-1, -1, -1, -1};
  for (float& e : evidence) {
    float x = e;
    for (float& p : pole) x = p += 0.45f * (x - p);
    e = x + noise(rng);
  }
  return evidence;
}

std::vector<unsigned> random_codes(unsigned seed, int n) {
  std::mt19937 rng(seed);
  std::vector<unsigned> codes;
  for (int k = 0; k < n; ++k) codes.push_back(rng() & 31);
  return codes;
}

TEST(FrameSlicer, ReadsTextFromABufferAndFromAKeyboardInNoise) {
  // Characters back to back (the reader learns their gap and favours it)
  // and characters with a keyboard's random gaps of 0-4 bits (no gap is
  // usual): every code is read, and nothing after the text.
  constexpr double kSteps = 20;
  const std::vector<unsigned> codes = random_codes(5, 150);
  std::mt19937 rng(9);
  for (bool keyboard : {false, true}) {
    SCOPED_TRACE(keyboard ? "keyboard" : "buffer");
    std::vector<int> line(size_t(20 * kSteps), 0);
    for (unsigned code : codes) {
      line.insert(line.end(), size_t(kSteps), 1);
      for (int j = 0; j < 5; ++j) line.insert(line.end(), size_t(kSteps), (code >> j) & 1 ? 0 : 1);
      const double stop = keyboard ? 1.5 + double(rng() % 9) / 2 : 1.5;
      line.insert(line.end(), size_t(stop * kSteps), 0);
    }
    line.insert(line.end(), size_t(40 * kSteps), 0);
    std::normal_distribution<float> noise(0.0f, 0.8f);
    std::vector<float> evidence = filtered_evidence(line, 3);
    for (float& e : evidence) e += noise(rng);
    EXPECT_EQ(decode(fixed_lag(kSteps, evidence, 0), kSteps, 0), std::vector<int>(codes.begin(), codes.end()));
  }
}

TEST(AdaptiveLag, ShrinksOnACleanLineAndPutsOutTheSameCharacters) {
  for (double steps : {20.0, 20.2}) {
    for (int rest : {0, 1}) {
      SCOPED_TRACE(testing::Message() << steps << " steps a bit, rest " << rest);
      // 1.5 stop bits, and 1 (nothing to drop but idle).
      for (double stop : {1.5, 1.0}) {
        const std::vector<unsigned> codes = random_codes(11, 300);
        const std::vector<float> evidence = filtered_evidence(keyed_line(steps, codes, stop, rest), 4);
        const AdaptiveRun run = run_adaptive(steps, evidence, unsigned(rest));
        EXPECT_EQ(decode(run.out, steps, rest), decode(fixed_lag(steps, evidence, unsigned(rest)), steps, rest));
        EXPECT_EQ(decode(run.out, steps, rest), std::vector<int>(codes.begin(), codes.end()));
        // A bit of lag (one block) once the line has been clean a while.
        EXPECT_EQ(run.lag.back(), unsigned(std::lround(steps)));
      }
    }
  }
}

TEST(AdaptiveLag, IsShortWithinHalfASecondOfACleanSignalsIdle) {
  // Noise, then a signal that idles for 25 bits (half a second at 50 baud)
  // before its text: the lag is a block by the first start bit, and every
  // character is the full-lag reader's.
  constexpr double kSteps = 20;
  for (int rest : {0, 1}) {
    SCOPED_TRACE(rest);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.7f);
    std::vector<float> evidence(2000);
    for (float& e : evidence) e = noise(rng);
    const size_t start = evidence.size();
    const std::vector<unsigned> codes = random_codes(8, 100);
    const std::vector<float> signal = filtered_evidence(keyed_line(kSteps, codes, 1.5, rest, 25), 6);
    evidence.insert(evidence.end(), signal.begin(), signal.end());
    const AdaptiveRun run = run_adaptive(kSteps, evidence, unsigned(rest));
    EXPECT_EQ(*std::min_element(run.lag.begin(), run.lag.begin() + long(start)), 160u);
    EXPECT_EQ(run.lag[start + size_t(25 * kSteps)], 20u);
    const std::vector<int> got = decode(run.out, kSteps, rest);
    EXPECT_EQ(got, decode(fixed_lag(kSteps, evidence, unsigned(rest)), kSteps, rest));
    ASSERT_GE(got.size(), codes.size());
    EXPECT_EQ(std::vector<int>(got.end() - long(codes.size()), got.end()), std::vector<int>(codes.begin(), codes.end()));
  }
}

TEST(AdaptiveLag, ANoiseBurstGrowsItBackWithoutLosingACharacter) {
  // Clean text, a second of noise as strong as the signal on top of it,
  // clean text again: the lag is full during the burst, short again after
  // it, and every character is the full-lag reader's.
  constexpr double kSteps = 20;
  const std::vector<unsigned> codes = random_codes(5, 400);
  const std::vector<int> line = keyed_line(kSteps, codes, 1.5, 0);
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> evidence = clean_evidence(line);
    const size_t burst = evidence.size() / 2, burst_steps = 1000;
    for (size_t k = burst; k < burst + burst_steps; ++k) evidence[k] += 1.5f * noise(rng);
    const AdaptiveRun run = run_adaptive(kSteps, evidence, 0);
    ASSERT_EQ(run.lag[burst], 20u);
    EXPECT_EQ(*std::max_element(run.lag.begin() + long(burst), run.lag.begin() + long(burst + 2 * burst_steps)), 160u);
    EXPECT_EQ(run.lag.back(), 20u);
    const std::vector<int> want = decode(fixed_lag(kSteps, evidence, 0), kSteps, 0);
    EXPECT_EQ(decode(run.out, kSteps, 0), want);
    // The text outside the burst came through as keyed.
    EXPECT_EQ(std::vector<int>(want.begin(), want.begin() + 150), std::vector<int>(codes.begin(), codes.begin() + 150));
  }
}

TEST(AdaptiveLag, StaysFullOnNoiseAndSilence) {
  std::mt19937 rng(9);
  std::normal_distribution<float> noise(0.0f, 0.7f);
  std::vector<float> evidence(20000, 0.0f);
  for (size_t k = 10000; k < evidence.size(); ++k) evidence[k] = noise(rng);
  const AdaptiveRun run = run_adaptive(20, evidence, 0);
  EXPECT_EQ(*std::min_element(run.lag.begin(), run.lag.end()), 160u);
}

TEST(AdaptiveLag, ASteadySpaceOnACleanLineShowsWithinABit) {
  // Clean text, then the other tone held for a second (a break) and rest
  // again, twice: the line shows each change about a bit after it on the
  // air, not eight, and the lag stays short.
  constexpr double kSteps = 20;
  for (int rest : {0, 1}) {
    SCOPED_TRACE(rest);
    std::vector<int> line = keyed_line(kSteps, random_codes(3, 60), 1.5, rest);
    std::vector<size_t> changes;
    for (int k = 0; k < 2; ++k) {
      changes.push_back(line.size());
      line.insert(line.end(), 1000, 1 - rest);
      changes.push_back(line.size());
      line.insert(line.end(), 1000, rest);
    }
    const AdaptiveRun run = run_adaptive(kSteps, filtered_evidence(line, 2), unsigned(rest));
    for (size_t at : changes) {
      const int before = run.out[at - 1];
      size_t shown = at;
      while (shown < run.out.size() && run.out[shown] == before) ++shown;
      EXPECT_LE(shown - at, size_t(1.5 * kSteps)) << "change at " << at;
      // and holds the new tone as one run
      for (size_t k = shown; k < at + 900; ++k) ASSERT_NE(run.out[k], before) << k - at;
      EXPECT_EQ(run.lag[at + 500], 20u);
    }
  }
}

}  // namespace
