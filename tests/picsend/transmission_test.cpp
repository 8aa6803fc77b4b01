// Whole transmissions in the emulated PC: the lines the driver plays, in
// order, for the sections of the sequence, break-offs and the two exits.
#include <algorithm>
#include <sstream>

#include "tests/picsend/send_rig.h"

namespace sendtest {
namespace {

// A hash, so that no two rows are alike.
uint8_t pattern(int x, int y) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return uint8_t(h & 15);
}

// Names a played line: "black", "phasing", "phasing-r" (pulse at the
// right), "tone<m>" (levels 4 and 12 from 4 with m changes), "row<r>" when
// it equals expected row r, else "other".
std::string classify(const std::vector<uint8_t>& line, int phasing_width,
                     const std::vector<std::vector<uint8_t>>& rows) {
  const int n = int(line.size());
  if (std::all_of(line.begin(), line.end(), [](uint8_t v) { return v == 0; })) return "black";
  for (size_t r = 0; r < rows.size(); ++r)
    if (rows[r] == line) return "row" + std::to_string(r);
  auto pulse = [&](int from) {
    for (int i = 0; i < n; ++i)
      if (line[size_t(i)] != ((i >= from && i < from + phasing_width) ? 15 : 0)) return false;
    return true;
  };
  bool stairs = true;
  for (int i = 0; i < n && stairs; ++i) stairs = line[size_t(i)] == ((i / 20) & 15);
  if (stairs) return "grey";
  if (pulse(0)) return "phasing";
  if (pulse(n - phasing_width)) return "phasing-r";
  if (line[0] == 4 && std::all_of(line.begin(), line.end(), [](uint8_t v) { return v == 4 || v == 12; })) {
    int changes = 0;
    for (int i = 1; i < n; ++i) changes += line[size_t(i)] != line[size_t(i - 1)];
    return "tone" + std::to_string(changes);
  }
  return "other";
}

// Run-length form, "name x count", from the first start-tone line on.
std::vector<std::string> runs(const std::vector<PlayedLine>& lines, uint8_t invert, int phasing_width,
                              const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<std::string> names;
  for (const PlayedLine& line : lines) {
    std::vector<uint8_t> stored = line.levels;
    for (uint8_t& v : stored) v ^= invert;
    names.push_back(classify(stored, phasing_width, rows));
  }
  size_t i = 0;
  while (i < names.size() && names[i] != "tone300") ++i;
  std::vector<std::string> out;
  while (i < names.size()) {
    size_t j = i;
    while (j < names.size() && names[j] == names[i]) ++j;
    out.push_back(names[i] + " x" + std::to_string(j - i));
    i = j;
  }
  return out;
}

std::string join(const std::vector<std::string>& v) {
  std::ostringstream os;
  for (const std::string& s : v) os << s << "\n";
  return os.str();
}

class Transmission : public SendRig {};

TEST_F(Transmission, SendsStartPhasingPictureAndStopInOrder) {
  struct Case {
    int width, line_length, margin_px;
    bool revers_mirror;
  };
  const Case cases[] = {
      {1000, 1104, 54, false}, {1000, 1104, 54, true}, {1104, 1104, 0, false},
      {1200, 1808, 90, false}, {1200, 1808, 90, true}, {2000, 1808, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width) + (c.revers_mirror ? " REVERS mirror" : ""));
    TearDown();
    SetUp();
    write_picture("pic", c.width, 20, pattern);
    std::vector<TimedKey> keys = {{1.3, kKeyF1}};
    if (c.revers_mirror) keys = {{0.6, kKeyF5}, {0.8, kKeyF6}, {1.3, kKeyF1}};
    const Ending end = run({"pic", "0"}, keys);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.exec_name, "");
    EXPECT_EQ(ps.line_length, c.line_length);
    EXPECT_EQ(ps.picture_margin * 2, c.margin_px);

    const int kept_px = std::min(c.width, c.line_length - c.margin_px);
    std::vector<std::vector<uint8_t>> rows(20, std::vector<uint8_t>(size_t(c.line_length), 0));
    for (int r = 0; r < 20; ++r)
      for (int j = 0; j < c.line_length; ++j) {
        const int col = c.revers_mirror ? c.line_length - 1 - j : j;
        if (col >= c.margin_px && col < c.margin_px + kept_px) rows[size_t(r)][size_t(j)] = pattern(col - c.margin_px, r);
      }
    const std::string pulse = c.revers_mirror ? "phasing-r" : "phasing";
    std::vector<std::string> expected = {"tone300 x19", pulse + " x31"};
    for (int r = 0; r < 20; ++r) expected.push_back("row" + std::to_string(r) + " x1");
    // The rest of the second batch is black; the filler line plays once
    // before the stop tone, whose wait ends as its last line starts.
    for (const std::string& s : {std::string("black x12"), pulse + " x1", std::string("tone200 x19")})
      expected.push_back(s);
    const auto got = runs(played_lines(), c.revers_mirror ? 15 : 0, c.line_length / 20, rows);
    EXPECT_EQ(join(got), join(expected));
  }
}

TEST_F(Transmission, PictureOfExactly32LinesEndsOnTheFillerLine) {
  write_picture("pic", 1104, 32, pattern);
  EXPECT_EQ(run({"pic", "0"}, {{1.3, kKeyF1}}).code, 0);
  std::vector<std::vector<uint8_t>> rows(32, std::vector<uint8_t>(1104, 0));
  for (int r = 0; r < 32; ++r)
    for (int x = 0; x < 1104; ++x) rows[size_t(r)][size_t(x)] = pattern(x, r);
  std::vector<std::string> expected = {"tone300 x19", "phasing x31"};
  for (int r = 0; r < 32; ++r) expected.push_back("row" + std::to_string(r) + " x1");
  expected.push_back("phasing x1");
  expected.push_back("tone200 x19");
  EXPECT_EQ(join(runs(played_lines(), 0, 55, rows)), join(expected));
}

TEST_F(Transmission, PictureWithoutLinesSendsOnlyTheTones) {
  write_picture("pic", 1104, 0, pattern);
  EXPECT_EQ(run({"pic", "0"}, {{1.3, kKeyF1}}).code, 0);
  EXPECT_EQ(join(runs(played_lines(), 0, 55, {})), join({"tone300 x19", "phasing x31", "tone200 x19"}));
}

TEST_F(Transmission, KeyDuringStartToneGivesErrorToneThenStopTone) {
  write_picture("pic", 1104, 20, pattern);
  // F1 at 1.3 s: the start tone starts with the next line, at 1.5 s; the
  // key falls into its fourth line.
  const Ending end = run({"pic", "0", "menu"}, {{1.3, kKeyF1}, {3.25, kKeyX}});
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(end.exec_name, "KELDAR");
  const auto got = runs(played_lines(), 0, 55, {});
  // The playing start-tone line turns into the error tone where the key
  // came; the error tone's last line becomes stop tone as it starts.
  ASSERT_EQ(got.size(), 4u) << join(got);
  EXPECT_EQ(got[0], "tone300 x3");
  EXPECT_EQ(got[2], "tone10 x19");
  EXPECT_EQ(got[3], "tone200 x20");
}

TEST_F(Transmission, ShiftF10DuringThePictureEndsAtOnce) {
  write_picture("pic", 1104, 40, pattern);
  std::vector<std::vector<uint8_t>> rows(40, std::vector<uint8_t>(1104, 0));
  for (int r = 0; r < 40; ++r)
    for (int x = 0; x < 1104; ++x) rows[size_t(r)][size_t(x)] = pattern(x, r);
  const double key_s = 1.5 + 0.5 * 53.5;  // in picture row 3
  const Ending end = run({"pic", "0"}, {{1.3, kKeyF1}, {key_s, kKeyShiftF10}});
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(end.exec_name, "");
  const auto got = runs(played_lines(), 0, 55, rows);
  // Rows 0..2 played whole; row 3 was cut off by the key.
  ASSERT_GE(got.size(), 3u) << join(got);
  EXPECT_EQ(got[got.size() - 3], "row0 x1") << join(got);
  EXPECT_EQ(got.back(), "row2 x1") << join(got);
  EXPECT_LE(machine().now(), pc::seconds_to_units(key_s + 0.01));
}

TEST_F(Transmission, GreyScaleRunsUntilAKeyThenReturnsToStandby) {
  write_picture("pic", 1104, 4, pattern);
  const uint16_t shift_f1 = 0x5400;
  const Ending end = run({"pic", "0"}, {{0.6, shift_f1}, {3.1, kKeyX}, {4.2, kKeyShiftF10}});
  EXPECT_EQ(end.code, 0);
  std::vector<std::string> names;
  for (const PlayedLine& line : played_lines()) names.push_back(classify(line.levels, 55, {}));
  // Standby black, the staircase from the next line start (the line playing
  // at the key became staircase part-way), black again after the key.
  const auto first = std::find(names.begin(), names.end(), "grey");
  ASSERT_NE(first, names.end());
  EXPECT_EQ(std::count(names.begin(), names.end(), "grey"), 5);
  EXPECT_EQ(std::count(first, names.end(), "black"), 1);
  EXPECT_EQ(std::count(names.begin(), first, "black"), first - names.begin());
}

TEST_F(Transmission, F10InStandbyStartsTheMenuProgram) {
  write_picture("pic", 1104, 4, pattern);
  const Ending end = run({"pic", "0"}, {{0.3, kKeyF10}});
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(end.exec_name, "KELDAR");
}

}  // namespace
}  // namespace sendtest
