// Tone tables, line timing and the tone-line pattern of the fax sender.
#include <gtest/gtest.h>

#include <vector>

#include "picsend/send_state.h"
#include "picsend/sequence.h"
#include "picsend/tone_driver.h"

namespace {

// The index is the grey level, and a higher level has a smaller count and so a higher tone.
// Speaker counts divide 1193182 Hz and uart counts 57600 Hz, so level 0 gives about 1508 and 1516
// Hz. The uart counts are coarse enough that neighbours such as levels 7 and 8 share one.
TEST(ToneTables, EqualTheGreyLevelTable) {
  const uint16_t speaker[16] = {791, 764, 738, 715, 693, 672, 652, 634, 616, 600, 584, 569, 555, 542, 529, 517};
  const uint16_t uart[16] = {38, 37, 35, 34, 33, 32, 31, 30, 30, 29, 28, 27, 27, 26, 25, 25};
  uint16_t got_uart[16], got_speaker[16];
  tone_compute_tables(got_uart, got_speaker);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(got_speaker[k], speaker[k]) << "level " << k;
    EXPECT_EQ(got_uart[k], uart[k]) << "level " << k;
  }
}

TEST(LineTiming, PixelCountsEqualTheTable) {
  const int expected[2][5] = {{1080, 719, 539, 359, 269}, {659, 439, 329, 219, 164}};
  for (int l = 0; l < psend::kLengths; ++l)
    for (int r = 0; r < psend::kSpeeds; ++r)
      EXPECT_EQ(tone_pixel_count(psend::kLineLengths[l], psend::kDrumSpeeds[r]), expected[l][r])
          << psend::kLineLengths[l] << " pixels at " << psend::kDrumSpeeds[r] << " lpm";
}

// The last pixel of a line lasts the line-end count instead of the pixel count: 1103 * 539 + 2036
// = 596553 and 1807 * 329 + 2047 = 596550.
TEST(LineTiming, DefaultLineAt120LpmLastsTheNominalTicks) {
  EXPECT_EQ(tone_line_ticks(1104, tone_pixel_count(1104, 120), psend::kDefaultLineEndCounts[0][2]), 596553u);
  EXPECT_EQ(tone_line_ticks(1808, tone_pixel_count(1808, 120), psend::kDefaultLineEndCounts[1][2]), 596550u);
}

class ToneLines : public ::testing::Test {
 protected:
  void SetUp() override {
    ps_reset();
    // 0xEE is no grey level, so bytes that a call did not write can be recognised.
    store_.assign(tone::kStoreBytes, 0xEE);
    tone_drv.store = store_.data();
  }
  // The driver state is global and outlives the fixture, so its pointer into `store_` must be
  // cleared before the vector is freed.
  void TearDown() override { tone_drv.store = nullptr; }
  // Lines lie end to end, `ps.line_length` bytes apart, so the length must be set first. A change
  // between two lines is not counted.
  int changes(int line) const {
    int n = 0;
    const uint8_t* p = store_.data() + line * ps.line_length;
    for (int i = 1; i < ps.line_length; ++i) n += p[i] != p[i - 1];
    return n;
  }
  std::vector<uint8_t> store_;
};

TEST_F(ToneLines, HaveTheModulationsLevelChangesBetween4And12) {
  struct Case { int length, m, changes; };
  // The first change falls on pixel 2 for m = 300 (k rounds to 1 at
  // i / x = 0.54), so a line of 1104 pixels holds exactly m changes.
  for (const Case c : {Case{1104, 300, 300}, Case{1104, 200, 200}, Case{1104, 10, 10}, Case{1808, 300, 300}}) {
    ps.line_length = int16_t(c.length);
    make_tone_lines(c.m, 20);
    for (int line : {0, 19}) {
      EXPECT_EQ(changes(line), c.changes) << c.length << " pixels, m " << c.m << ", line " << line;
      const uint8_t* p = store_.data() + line * c.length;
      EXPECT_EQ(p[0], 4);
      for (int i = 0; i < c.length; ++i) ASSERT_TRUE(p[i] == 4 || p[i] == 12) << "pixel " << i;
    }
    EXPECT_EQ(store_[20 * c.length], 0xEE) << "line 20 untouched";
  }
}

TEST_F(ToneLines, ModulationOfZeroOrBelowSendsAConstantLevel4) {
  for (int m : {0, -5}) {
    make_tone_lines(m, 2);
    EXPECT_EQ(changes(0), 0) << "m " << m;
    EXPECT_EQ(changes(1), 0) << "m " << m;
    // With no changes in the line, a first pixel of 4 means that the whole line is 4.
    EXPECT_EQ(store_[0], 4);
  }
}

TEST_F(ToneLines, PhasingPulseSitsLeftOrRightWithMirror) {
  ps.line_length = 1808;
  ps.phasing_width = 90;
  make_phasing_lines(30);
  const uint8_t* last = store_.data() + 29 * 1808;
  EXPECT_EQ(last[0], 15);
  EXPECT_EQ(last[89], 15);
  EXPECT_EQ(last[90], 0);
  EXPECT_EQ(last[1807], 0);
  ps.mirror = 1;
  make_phasing_lines(1);
  // Mirrored, the 90 pulse pixels are 1718 to 1807, so 1717 must be black.
  EXPECT_EQ(store_[1807 - 89], 15);
  EXPECT_EQ(store_[1807 - 90], 0);
  // This pixel was 15 after the first call, so the new line must also overwrite the old pulse.
  EXPECT_EQ(store_[0], 0);
}

}  // namespace
