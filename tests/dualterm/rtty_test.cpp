// RTTY-family receive and transmit on the emulated PC: frames on DCD into
// the window, the monitor lines and the page; typed text into frames on the
// line output.
#include <gtest/gtest.h>

#include "dualterm/rtty.h"
#include "dualterm/tick.h"
#include "tests/dualterm/fixture.h"

namespace {

using dtt::DualtermTest;

constexpr unsigned kLtrs = 31, kFigs = 27, kE = 16, kCrCode = 2, kLfCode = 8, kA = 24, kThree = 16;

class RttyTest : public DualtermTest {
 protected:
  // From the start-up mode MORSE to `mode`; END takes the queued F10.
  void to_mode(uint8_t mode) {
    start();
    while (rt.mode != mode) {
      if (rt.mode == kModeMorse) push_key(0x4400);
      EXPECT_EQ(next_mode(), Flow::carry_on);
    }
  }
  std::vector<unsigned> sent_codes(double seconds, int bits = 5) {
    trace_tones();
    loop_for(seconds);
    return dtt::decode_frames(tone_levels(), rt.mark_uart, 50, bits);
  }
  std::string line(int row) {
    std::string s = status_row(row).substr(7, 71);
    return s.substr(s.find_first_not_of(' '));
  }
};

// Codes as text, with the idle LTRS at both ends left out.
std::string baudot_text(const std::vector<unsigned>& codes) {
  std::string s;
  int shift = 0;
  for (unsigned c : codes) {
    if (c == kLtrs) {
      s += "<L>";
      shift = 0;
    } else if (c == kFigs) {
      s += "<F>";
      shift = 32;
    } else if (c == kCrCode) {
      s += "<CR>";
    } else if (c == kLfCode) {
      s += "<LF>";
    } else {
      s += char(baudot_table[c + shift]);
    }
  }
  while (s.rfind("<L>", 0) == 0) s.erase(0, 3);
  while (s.size() >= 3 && s.compare(s.size() - 3, 3, "<L>") == 0) s.erase(s.size() - 3);
  return s;
}

TEST_F(RttyTest, BaudotShiftsAndLineEndsReachWindowMonitorLinesAndPage) {
  to_mode(kModeRtty);
  double end = send_frames({kLtrs, kE, kFigs, kE, kCrCode, kLfCode, kE}, 5, 50);
  loop_until(end);
  EXPECT_EQ(window_text(), "E3|3|||||");
  EXPECT_EQ(page_text(), "EXP|END|RTTY|E3|3|");
  // Letters half on the LE line, figures half on the FI line; CR and LF as
  // arrows, LTRS and FIGS not at all.
  EXPECT_EQ(line(12), "EE\x1B\x18" "E");
  EXPECT_EQ(line(14), "33\x18\x1B" "3");
  EXPECT_EQ(vid_status_attr(12, 77), 0x07);  // the last E came in figures shift
  EXPECT_EQ(vid_status_attr(14, 77), 0x0F);
}

TEST_F(RttyTest, SpaceAtTheStopPositionDropsTheCharacterAndReturnsToLetters) {
  to_mode(kModeRtty);
  double end = send_frames({kFigs, kE, kE, kE}, 5, 50, false, 1.5, {true, false, true, true});
  loop_until(end);
  // The second frame's stop is space: dropped, and the next E comes in
  // letters shift again.
  EXPECT_EQ(window_text(), "EE||||||");
}

TEST_F(RttyTest, SteadySpaceStartsNothingUntilTheLineReturnsToMark) {
  to_mode(kModeRtty);
  lines().at(machine().now(), false);
  loop_for(2);
  EXPECT_EQ(window_text(), "||||||");
  double end = send_frames({kA}, 5, 50);
  loop_until(end);
  EXPECT_EQ(window_text(), "A||||||");
}

TEST_F(RttyTest, ReversPolarityByF5DecodesAnInvertedLine) {
  to_mode(kModeRtty);
  lines().invert = true;
  double end = send_frames({kLtrs, kE, kA}, 5, 50);
  loop_until(end);
  EXPECT_EQ(window_text().find("EA"), std::string::npos);  // NORMAL: garbage at most
  EXPECT_EQ(dispatch_key(0x3F00), Flow::carry_on);                 // F5 in receive
  vid_window_clear();
  EXPECT_EQ(rt.rx_polarity, 0xFF);
  EXPECT_EQ(page_row(rt.page_row - 1), "RX-MARK = REVERS");
  EXPECT_EQ(vid_status_attr(2, 57), 0x70);
  end = send_frames({kLtrs, kE, kA, kFigs, kThree}, 5, 50);
  loop_until(end);
  EXPECT_EQ(window_text(), "EA3||||||");
}

TEST_F(RttyTest, InversMaskFlipsTheLastBaudotElementOnReceive) {
  to_mode(kModeRtty);
  rt.invers_mask = 0x01;
  double end = send_frames({kE ^ 1, kA ^ 1}, 5, 50);
  loop_until(end);
  EXPECT_EQ(window_text(), "EA||||||");
}

struct AsciiCase {
  const char* name;
  uint8_t mode;
  int bits;
  unsigned sent;
  char shown;
};

class AsciiReceive : public RttyTest, public ::testing::WithParamInterface<AsciiCase> {};

TEST_P(AsciiReceive, LeastSignificantBitFirst) {
  const AsciiCase& c = GetParam();
  to_mode(c.mode);
  while (rt.data_bits != c.bits) next_data_bits();
  double end = send_frames({c.sent}, c.bits, 50, true, 2);
  loop_until(end);
  EXPECT_EQ(window_text().substr(0, 1), std::string(1, c.shown)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Codes, AsciiReceive,
                         ::testing::Values(AsciiCase{"ascii8", kModeAscii, 8, 'K', 'K'},
                                           AsciiCase{"ascii7", kModeAscii, 7, 'z', 'z'},
                                           AsciiCase{"german_umlaut", kModeAscii, 8, 0x7B, char(0x84)},
                                           AsciiCase{"ascii_strips_bit7", kModeAscii, 8, 0xC1, 'A'},
                                           AsciiCase{"ibm_8bit", kModeIbm, 8, 0x84, char(0x84)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RttyTest, TypedTextGoesOutAsBaudotFramesWithShifts) {
  to_mode(kModeRtty);
  set_transmit();
  rt.column_countdown = 80;
  push_text("3A 3 A");
  EXPECT_EQ(baudot_text(sent_codes(3)), "<F>3<L>A <F>3 <L>A");
}

TEST_F(RttyTest, BaudotLinesBreakAtTheFirstSpaceOrPunctuationPastEightyColumns) {
  to_mode(kModeRtty);
  set_transmit();
  // At start-up the countdown is 0: the first space after the first
  // character already ends the line.
  push_text("A B");
  EXPECT_EQ(baudot_text(sent_codes(1.5)), "A<CR><LF>B");
  push_text(std::string(80, 'E') + ",E");
  auto text = baudot_text(sent_codes(16));
  EXPECT_EQ(text, std::string(80, 'E') + "<F>,<L><CR><LF>E");
}

TEST_F(RttyTest, BaudotLineEndsAtTheFirstSpaceAfterEightyCharacters) {
  to_mode(kModeRtty);
  set_transmit();
  std::string words;
  for (int i = 0; i < 10; ++i) words += "EEEEEEEEE ";
  for (unsigned char ch : "A " + words) EXPECT_EQ(tx_type_char(ch), Flow::carry_on);
  // Line lengths in the queue (the sender has not run): the space at
  // column 80 is still sent, the one at 90 ends the line.
  std::vector<int> lengths = {0};
  for (uint8_t i = rt.tx_read; i != rt.tx_write; ++i) {
    uint8_t code = rt.tx_queue[i];
    if (code == kCrCode)
      lengths.push_back(0);
    else if (code != kLfCode && code != kLtrs && code != kFigs)
      ++lengths.back();
  }
  EXPECT_EQ(lengths, (std::vector<int>{1, 89, 10}));
  EXPECT_EQ(page_row(rt.page_row), "EEEEEEEEE");
}

TEST_F(RttyTest, AsciiSendsBitZeroFirstAndOnlyTheDataBitsSelected) {
  to_mode(kModeAscii);
  set_transmit();
  push_text("K");
  auto eight = sent_codes(1, 8);
  ASSERT_EQ(eight.size(), 1u);
  EXPECT_EQ(reverse_bits(uint8_t(eight[0]), 8), 'K');
  set_receive();
  next_data_bits();
  next_data_bits();
  next_data_bits();
  next_data_bits();  // 8 -> 5 -> ... wraps to 5 after 8
  ASSERT_EQ(rt.data_bits, 8);
  next_data_bits();
  ASSERT_EQ(rt.data_bits, 5);
  set_transmit();
  push_text("K");
  auto five = sent_codes(1, 5);
  ASSERT_EQ(five.size(), 1u);
  EXPECT_EQ(reverse_bits(uint8_t(five[0]), 5), 'K' & 0x1F);
}

TEST_F(RttyTest, EndMarkerEndsTransmitInRttyAndAsciiButIsSentInIbmAndMorse) {
  struct Case {
    uint8_t mode;
    bool ends;
    const char* window;  // what was sent, as the window shows it
  } cases[] = {{kModeRtty, true, "E"}, {kModeAscii, true, "E"}, {kModeIbm, false, "E]"}, {kModeMorse, false, "E"}};
  for (const auto& c : cases) {
    restart();
    to_mode(c.mode);
    set_transmit();
    push_text("E]");
    loop_for(3);
    EXPECT_EQ(in_receive(), c.ends) << mode_names[c.mode];
    EXPECT_EQ(pc::inp(dtt::kCom1 + 4) & 1, c.ends ? 0 : 1) << mode_names[c.mode];  // DTR
    std::string w = window_text();
    EXPECT_EQ(w.substr(0, w.find('|')), c.window) << mode_names[c.mode];
  }
}

TEST_F(RttyTest, AsciiSendsTheGermanSetAndIbmThePcCharacters) {
  struct Case {
    uint8_t mode, typed, sent;
  } cases[] = {{kModeAscii, 0x8E, 0x5B}, {kModeAscii, 0x81, 0x7D}, {kModeAscii, 0xE1, 0x7E},
               {kModeAscii, 'A', 'A'},   {kModeIbm, 0x8E, 0x8E},   {kModeIbm, 0x5B, 0x5B}};
  for (const auto& c : cases) {
    restart();
    to_mode(c.mode);
    set_transmit();
    push_key(c.typed);
    auto codes = sent_codes(1, 8);
    ASSERT_EQ(codes.size(), 1u) << int(c.typed);
    EXPECT_EQ(reverse_bits(uint8_t(codes[0]), 8), c.sent) << mode_names[c.mode] << " " << int(c.typed);
  }
}

TEST_F(RttyTest, F7ChangesTheDataBitsInAsciiAndIbmOnly) {
  struct Case {
    uint8_t mode, before, after;
  } cases[] = {{kModeRtty, 5, 5}, {kModeAscii, 8, 5}, {kModeIbm, 8, 5}, {kModeMorse, 5, 5}};
  for (const auto& c : cases) {
    restart();
    to_mode(c.mode);
    ASSERT_EQ(rt.data_bits, c.before) << mode_names[c.mode];
    EXPECT_EQ(dispatch_key(0x4100), Flow::carry_on);
    EXPECT_EQ(rt.data_bits, c.after) << mode_names[c.mode];
  }
}

// Frame timing on the line output, in half bits of the PIT divisor.
TEST_F(RttyTest, FramesHaveOneStartBitTheDataBitsAndTwoStopBits) {
  struct Case {
    uint8_t mode;
    const char* typed;
    int bits;
  } cases[] = {{kModeRtty, "RYRY", 5}, {kModeAscii, "UUUU", 8}};
  for (const auto& c : cases) {
    restart();
    to_mode(c.mode);
    set_transmit();
    push_text(c.typed);
    trace_tones();
    loop_for(2);
    auto levels = tone_levels();
    const pc::VTime half = pc::VTime(11931) * pc::kUnitsPerPitTick;
    // Every change sits on the half-bit grid of the first, and frames
    // sent back to back start 1 + bits + 2 bit periods apart.
    ASSERT_GT(levels.size(), 8u);
    std::vector<pc::VTime> starts;
    for (size_t i = 1; i < levels.size(); ++i) {
      EXPECT_EQ((levels[i].at - levels[1].at) % half, 0) << i;
      if (levels[i].divisor != rt.mark_uart &&
          (starts.empty() || levels[i].at - starts.back() >= half * 2 * (c.bits + 1)))
        starts.push_back(levels[i].at);
    }
    ASSERT_GE(starts.size(), 4u) << mode_names[c.mode];
    for (size_t i = 1; i < 4; ++i)
      EXPECT_EQ((starts[i] - starts[i - 1]) / half, 2 * (1 + c.bits + 2)) << mode_names[c.mode] << " frame " << i;
  }
}

TEST_F(RttyTest, FullQueueWaitsForTheSenderAndEndOrEscReturnsToReceiveEmpty) {
  for (uint16_t stop : {uint16_t(0x011B), uint16_t(0x4F00)}) {
    restart();
    to_mode(kModeAscii);
    set_transmit();
    for (int i = 0; i < 254; ++i) EXPECT_EQ(queue_put('U'), Flow::carry_on);
    EXPECT_FALSE(in_receive());
    push_text("AB");  // typed ahead: the stop key behind them still counts
    push_key(stop);
    EXPECT_TRUE(returns_to_main_loop([] { return queue_put('U'); })) << stop;
    EXPECT_TRUE(in_receive()) << stop;
    EXPECT_TRUE(queue_empty()) << stop;
    EXPECT_EQ(rt.last_key, stop);
  }
}

// Keys typed while the queue is full stay in the BIOS buffer until the
// sender makes room, and all of them go out.
TEST_F(RttyTest, KeysTypedWhileTheQueueIsFullWaitAndAreAllSent) {
  to_mode(kModeAscii);
  while (rt.baud_index != 4) next_baud();  // 200 Bd
  set_transmit();
  for (int i = 0; i < 254; ++i) rt.tx_queue[i] = 'U';
  rt.tx_write = 254;  // one more code fills the queue
  const std::string typed = "HELLO WORLD 0123456789";
  push_text(typed);
  loop_for(20);
  EXPECT_TRUE(queue_empty());
  EXPECT_EQ(page_row(rt.page_row), typed);
}

TEST_F(RttyTest, VariableRateEntryAcceptsTwentyTo2404Baud) {
  struct Case {
    const char* cells;
    uint16_t half;
  } cases[] = {{"45  ", 13257}, {"  45", 13257}, {"19  ", 0}, {"2405", 0}, {"2404", 248}, {"20  ", 29829},
               {"5   ", 0},     {"4 5 ", 13257}};
  for (const auto& c : cases) {
    char label[6] = {};
    EXPECT_EQ(variable_divisor(reinterpret_cast<const uint8_t*>(c.cells), label), c.half) << c.cells;
  }
}

TEST_F(RttyTest, VariableEntryLoadsTheNewTickAndShowsAccessOk) {
  to_mode(kModeRtty);
  while (rt.baud_index != 5) next_baud();
  push_text("1200");
  push_key(0x1C0D);
  EXPECT_TRUE(returns_to_main_loop([] { return variable_entry(); }));
  EXPECT_EQ(status_message(), "   ACCESS OK    ");
  EXPECT_EQ(rt.half_bit_divisor, 497);
  // Four digits: the blank before, the digits and the blank after.
  EXPECT_EQ(status_row(6).substr(44, 6), " 1200 ");
  for (int c = 44; c <= 49; ++c) EXPECT_EQ(vid_status_attr(6, c), 0x70) << c;
  EXPECT_EQ(vid_status_attr(6, 50), 0x07);
  push_text("45  ");
  push_key(0x1C0D);
  EXPECT_TRUE(returns_to_main_loop([] { return variable_entry(); }));
  EXPECT_EQ(rt.half_bit_divisor, 13257);
  push_text("1");
  push_key(0x1C0D);
  EXPECT_TRUE(returns_to_main_loop([] { return variable_entry(); }));
  EXPECT_EQ(status_message(), "   BAUD ERROR   ");
  EXPECT_EQ(rt.half_bit_divisor, 13257);
  EXPECT_EQ(status_row(6).substr(45, 4), "45  ");  // the rate in force, not the refused digits
  push_key(0x011B);
  EXPECT_TRUE(returns_to_main_loop([] { return variable_entry(); }));
  EXPECT_EQ(status_message(), " STOP-KEY-ABORT ");
}

TEST_F(RttyTest, VariableEntryInMorseKeepsTheMorseTickAndServesTheRttyFamilyLater) {
  to_mode(kModeRtty);
  while (rt.baud_index != 5) next_baud();
  to_mode(kModeMorse);
  ASSERT_EQ(rt.tick_divisor, 1165);
  push_text("45");
  push_key(0x1C0D);
  EXPECT_TRUE(returns_to_main_loop([] { return variable_entry(); }));
  EXPECT_EQ(status_message(), "   ACCESS OK    ");
  EXPECT_EQ(rt.tick_divisor, 1165);
  to_mode(kModeRtty);
  set_transmit();
  EXPECT_EQ(rt.tick_divisor, 13257);
}

TEST_F(RttyTest, TransmitPolarityAndShiftSelectTheToneDivisors) {
  to_mode(kModeRtty);
  set_transmit();
  EXPECT_EQ(rt.mark_uart, 44);
  EXPECT_EQ(rt.space_uart, 39);
  toggle_shift();
  EXPECT_EQ(rt.mark_uart, 45);
  EXPECT_EQ(rt.space_uart, 27);
  toggle_polarity();
  EXPECT_EQ(rt.mark_uart, 27);
  EXPECT_EQ(rt.mark_speaker, 561);
  toggle_shift();  // keeps REVERS
  EXPECT_EQ(rt.mark_uart, 39);
  EXPECT_EQ(rt.space_uart, 44);
  EXPECT_EQ(page_row(rt.page_row - 1), " 170 HZ SHIFT");
}

TEST_F(RttyTest, InversEditorSetsBitsUnderTheCursor) {
  to_mode(kModeRtty);
  push_key(0x4D00);  // Right
  push_text("1");
  push_key(0x5000);  // Down: 0x40 - 1
  push_key(0x1C0D);
  EXPECT_EQ(invers_editor(), Flow::carry_on);
  EXPECT_EQ(rt.invers_mask, 0x3F);
  EXPECT_EQ(status_row(4).substr(69, 8), "00111111");
  EXPECT_EQ(vid_status_attr(4, 57), 0x07);
}

}  // namespace
