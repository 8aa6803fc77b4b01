/*
 * Feeds hand-built sample streams to the receive decoder and checks both the characters it returns
 * and how far it moved the ring's read index. The index matters as much as the character, because
 * a return of 0 can mean an idle line, a framing error or an all-space character. Samples pass
 * from the ring through level, class and bit vote to a character, with the settings taken from the
 * global term. A bit is nominally ten samples long.
 */
#include "teleterm/rx_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "teleterm/program.h"
#include "tests/teleterm/samples.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"

using teletermtest::SampleStream;

namespace {

// The decoder reads the ring directly; no machine is needed as long as the
// stream never runs dry (every stream ends in enough idle marks).
class RxDecoderTest : public ::testing::Test {
 protected:
  // The ring has exactly 65536 entries, so that a 16-bit index wraps at its end. It must be sized
  // before its address is handed to sig_driver, as a later reallocation would leave that pointer
  // stale.
  void SetUp() override {
    teleterm_reset();
    term.status_on = 0;
    term.polarity[0] = 0;  // streams are built for NORMAL unless a case says
    ring_.assign(65536, 0);
    sig_driver.sample_ring = ring_.data();
  }
  // Starts again at index 0 and leaves older samples beyond ring_write in place; a stream has to
  // be shorter than 65536 samples for the write index to hold its size.
  void load(const SampleStream& s) {
    for (size_t i = 0; i < s.size(); ++i) ring_[i] = s.samples()[i];
    sig_driver.ring_read = 0;
    sig_driver.ring_write = uint16_t(s.size());
  }
  // Repeated receive calls until the stream is nearly used up.
  std::vector<uint8_t> receive_all(uint8_t (*rx)()) {
    std::vector<uint8_t> out;
    // The 200 samples held back keep a call from running past the end, so streams read this way
    // finish with a longer idle. Zero results are dropped, which is why a code of 0 cannot be
    // expected from here.
    while (sig_driver.ring_write - sig_driver.ring_read > 200) {
      uint8_t c = rx();
      if (c) out.push_back(c);
    }
    return out;
  }
  std::vector<uint8_t> ring_;
};

// Levels of 11 and up are mark, 4 and below space, and 5 to 10 undecided. With detector 1 the low
// four bits count: 0xF3 gives 3, which REVERS turns into 15 - 3 = 12. With detector 0 bit 7 alone
// gives 15 or 0, so nothing is undecided.
TEST_F(RxDecoderTest, ClassifiesLevelsWithPolarityAndDetector) {
  struct Case {
    uint8_t sample;
    uint16_t polarity;
    int16_t detector;
    uint8_t level;
    uint8_t cls;
  } cases[] = {
      {0x0F, 0x00, 1, 15, rxcode::kMark},   {0x0B, 0x00, 1, 11, rxcode::kMark},
      {0x0A, 0x00, 1, 10, rxcode::kUndecided}, {0x05, 0x00, 1, 5, rxcode::kUndecided},
      {0x04, 0x00, 1, 4, rxcode::kSpace},  {0x0F, 0xFF, 1, 0, rxcode::kSpace},
      {0xF3, 0xFF, 1, 12, rxcode::kMark},  // REVERS inverts the level
      {0x80, 0x00, 0, 15, rxcode::kMark},  {0x7F, 0x00, 0, 0, rxcode::kSpace},
      {0x00, 0xFF, 0, 15, rxcode::kMark},  // DIGITAL + REVERS: bit 7 clear is mark
      {0x80, 0xFF, 0, 0, rxcode::kSpace},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("sample " + std::to_string(c.sample) + " polarity " + std::to_string(c.polarity) +
                 " detector " + std::to_string(c.detector));
    uint8_t level = rx_level(c.sample, c.polarity, uint16_t(c.detector));
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(rx_classify(level), c.cls);
    // Through the ring, as the decoder sees it; term.last_level feeds the bar.
    term.polarity[0] = c.polarity;
    term.detector = c.detector;
    ring_[0] = c.sample;
    sig_driver.ring_read = 0;
    sig_driver.ring_write = 1;
    // Despite its name the call returns the class; the level itself is left in term.last_level.
    EXPECT_EQ(rx_next_level(), c.cls);
    EXPECT_EQ(term.last_level, c.level);
  }
}

// Undecided samples abstain: one mark against nine of them still gives 1, while ten of them are a
// 0 to 0 tie and give 0. A bit vote uses up ten samples whatever they are, a stop vote five.
TEST_F(RxDecoderTest, VotesCountMarksAgainstSpacesAndTiesGiveZero) {
  struct Case {
    int marks, spaces, undecided;
    uint8_t bit;
  } cases[] = {{10, 0, 0, 1}, {6, 4, 0, 1}, {5, 5, 0, 0}, {0, 0, 10, 0}, {1, 0, 9, 1}, {3, 4, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.marks) + " marks, " + std::to_string(c.spaces) + " spaces");
    term.polarity[0] = 0;
    SampleStream s;
    s.mark(c.marks).space(c.spaces).level(teletermtest::kUndecidedLevel, c.undecided);
    load(s);
    EXPECT_EQ(rx_bit_vote(), c.bit);
    EXPECT_EQ(sig_driver.ring_read, 10);
  }
  SampleStream s;
  s.mark(3).space(2);
  load(s);
  EXPECT_EQ(rx_stop_vote(), 1);
  EXPECT_EQ(sig_driver.ring_read, 5);
}

TEST_F(RxDecoderTest, DecodesCleanFramesInEveryCode) {
  struct Case {
    const char* name;
    uint8_t code_mode;
    int16_t data_bits;
    uint16_t polarity;
    int16_t detector;
    std::vector<uint8_t> codes;
  } cases[] = {
      {"Baudot analog NORMAL", 0, 5, 0x00, 1, {}},
      {"Baudot analog REVERS", 0, 5, 0xFF, 1, {}},
      {"Baudot digital REVERS", 0, 5, 0xFF, 0, {}},
      {"ASCII 7", 1, 7, 0xFF, 1, {'C', 'Q', ' ', 0x7F, 0x01, 'z', '\r', '\n'}},
      {"ASCII 8", 2, 8, 0xFF, 1, {0x80, 0xFF, 0xB1, 'A', 0x55, 0xAA}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.code_mode == 0)
      for (uint8_t code = 1; code < 32; ++code) c.codes.push_back(code);
    term.code_mode = c.code_mode;
    term.data_bits = c.data_bits;
    term.polarity[0] = c.polarity;
    term.detector = c.detector;
    SampleStream s(c.polarity);
    s.mark(40);
    for (uint8_t code : c.codes) {
      if (c.code_mode == 0)
        s.baudot(code);
      else
        s.ascii(code, c.data_bits);
    }
    s.mark(400);
    load(s);
    auto got = receive_all(c.code_mode == 0 ? rx_char_baudot : rx_char_ascii);
    EXPECT_EQ(got, c.codes);
  }
}

// The hunt gives up after seven marks, so a quiet line hands control back to the caller instead of
// holding it.
TEST_F(RxDecoderTest, SevenMarkSamplesEndAnIdleHunt) {
  SampleStream s;
  s.mark(100);
  load(s);
  EXPECT_EQ(rx_char_baudot(), 0);
  EXPECT_EQ(sig_driver.ring_read, 7);
}

// The spike does not restart the count of marks: two before it and five after the failed start
// vote make the seven that end the hunt.
TEST_F(RxDecoderTest, IsolatedSpikeCostsOneVoteAndIsDropped) {
  SampleStream s;
  s.mark(2).space(1).mark(200);
  load(s);
  EXPECT_EQ(rx_char_baudot(), 0);
  // Two marks, the spike, its 10-sample vote (mark), then five more marks.
  EXPECT_EQ(sig_driver.ring_read, 2 + 1 + 10 + 5);
}

// The start lies at index 3. The Baudot error is known only after the stop vote, at 3 + 1 + 10 +
// 50 + 5 = 69, and reading then goes back to 22, so that a true start inside the misread frame can
// still be found. The error also forces letters to 1.
TEST_F(RxDecoderTest, FramingErrorRewindsToNineteenSamplesAfterTheStart) {
  struct Case {
    const char* name;
    uint8_t code_mode;
    int16_t data_bits;
  } cases[] = {{"Baudot", 0, 5}, {"ASCII 7", 1, 7}, {"ASCII 8", 2, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    term.code_mode = c.code_mode;
    term.data_bits = c.data_bits;
    term.letters = 0;
    SampleStream s;
    s.mark(3);
    if (c.code_mode == 0)
      s.baudot(0x10, 0);
    else
      s.ascii('A', c.data_bits, 0);
    s.space(5).mark(300);
    load(s);
    EXPECT_EQ(c.code_mode == 0 ? rx_char_baudot() : rx_char_ascii(), 0);
    EXPECT_EQ(sig_driver.ring_read, 3 + 19);
    EXPECT_EQ(term.letters, 1);
  }
}

TEST_F(RxDecoderTest, SteadySpaceNeverGivesACharacter) {
  SampleStream s;
  s.space(2000).mark(300);
  load(s);
  term.letters = 0;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(rx_char_baudot(), 0);
  // Each call takes the next space for a start, fails at the stop bit and moves on by only 19
  // samples.
  EXPECT_EQ(sig_driver.ring_read, 20 * 19);
  EXPECT_EQ(term.letters, 1);
}

TEST_F(RxDecoderTest, UndecidedStopBitIsAFramingError) {
  SampleStream s;
  s.mark(3).bit(0);
  for (int b = 4; b >= 0; --b) s.bit(1);
  s.level(teletermtest::kUndecidedLevel, 15).mark(300);
  load(s);
  EXPECT_EQ(rx_char_baudot(), 0);
  EXPECT_EQ(sig_driver.ring_read, 3 + 19);
}

// The result is the same 0 as for a framing error, so the index tells them apart: 69 here, against
// 22 after a rewind.
TEST_F(RxDecoderTest, AllSpaceCharacterWithGoodStopIsConsumedButGivesZero) {
  SampleStream s;
  s.mark(3).baudot(0).mark(300);
  load(s);
  EXPECT_EQ(rx_char_baudot(), 0);
  EXPECT_EQ(sig_driver.ring_read, 3 + 1 + 10 + 50 + 5);
}

// 45.45 baud, the usual amateur rate, received with the 45 baud preset:
// 9.9 samples per bit; and the opposite error of one per cent.
TEST_F(RxDecoderTest, DecodesSignalsOnePercentOffTheTickRate) {
  // The error starts afresh at each start bit. At 9.9 samples per bit the stop bit begins 59.4
  // samples into the frame, at 10.1 it begins at 60.6; the stop vote reads samples 61 to 65,
  // inside it both times.
  for (double samples_per_bit : {10.0 * 45 / 45.45, 10.0 * 1.01}) {
    SCOPED_TRACE(std::to_string(samples_per_bit) + " samples per bit");
    const std::vector<uint8_t> codes = {16, 1, 31, 27, 3, 24, 0x15, 0x0A, 0x1E, 0x11};
    std::vector<int> bits(30, 1);
    for (uint8_t code : codes) {
      bits.push_back(0);
      // The first data bit on the line is bit 4 of the code, so 16 is a mark followed by four
      // spaces.
      for (int b = 4; b >= 0; --b) bits.push_back((code >> b) & 1);
      bits.push_back(1);
      bits.push_back(1);  // 2 stop bits at the sender, idle after the last
    }
    bits.insert(bits.end(), 40, 1);
    SampleStream s;
    for (int k = 0; k < int(bits.size() * samples_per_bit) - 1; ++k)
      s.bit(bits[size_t((k + 0.5) / samples_per_bit)], 1);
    load(s);
    EXPECT_EQ(receive_all(rx_char_baudot), codes);
  }
}

TEST_F(RxDecoderTest, RingIndexWrapsAtSixtyFourKilobytes) {
  SampleStream s;
  s.mark(20).baudot(16).mark(300);
  // The frame starts at 65496 + 20 = 65516. After the start sample and its vote, the first data
  // vote reads 65527 to 65535 and then index 0, so the wrap falls inside the one data bit of code
  // 16 that is mark.
  const uint16_t start = 65536 - 40;
  for (size_t i = 0; i < s.size(); ++i) ring_[uint16_t(start + i)] = s.samples()[i];
  sig_driver.ring_read = start;
  sig_driver.ring_write = uint16_t(start + s.size());
  std::vector<uint8_t> got;
  // ring_write is now below ring_read, so the subtraction in receive_all would be negative and its
  // loop would not run. Ten calls are enough: two end in the leading idle and the third meets the
  // frame.
  for (int i = 0; i < 10; ++i)
    if (uint8_t c = rx_char_baudot()) got.push_back(c);
  EXPECT_EQ(got, std::vector<uint8_t>{16});
}

}  // namespace
