/*
 * Checks the screen and sound routines by what they leave in an emulated PC: text cells and BIOS
 * data in its memory, writes to its ports, and its elapsed time. Each test first calls start(),
 * which builds the machine and then runs scr_init on it. The ch, attr and row_text helpers read
 * through scr_segment, so they mean something only after that; several tests peek at fixed
 * segments instead, which a wrong scr_segment cannot satisfy.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/screen.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/port_bus.h"

namespace {

pc::MachineConfig config(uint8_t mode) {
  pc::MachineConfig c;
  c.clock = pc::ClockMode::fast;
  c.video_mode = mode;
  c.start_time = 0;
  return c;
}

// A fresh machine in text mode `mode`, with the library initialised.
struct ScreenTest : ::testing::Test {
  void start(uint8_t mode) {
    machine = std::make_unique<pc::Machine>(config(mode));
    scr_init();
  }
  // A cell is two bytes, the character at the even offset and its attribute behind it: row 24,
  // column 79 is at (24 * 80 + 79) * 2 = 3998.
  uint8_t ch(int row, int col) { return pc::peekb(scr_segment, uint16_t((row * 80 + col) * 2)); }
  uint8_t attr(int row, int col) { return pc::peekb(scr_segment, uint16_t((row * 80 + col) * 2 + 1)); }
  std::string row_text(int row, int col, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(ch(row, col + i));
    return s;
  }
  std::unique_ptr<pc::Machine> machine;
};

}  // namespace

TEST_F(ScreenTest, InitPicksTheSegmentAndAttributeSetOfTheVideoMode) {
  struct Row {
    uint8_t mode;
    uint16_t segment;
    uint16_t attrs[8];
  };
  // Mode 7 is the monochrome text mode with its page at B000, mode 3 the colour one at B800.
  const Row rows[] = {
      {7, 0xB000, {0x02, 0x09, 0x0E, 0x70, 0x01, 0x82, 0x09, 0x9A}},
      {3, 0xB800, {0x02, 0x0C, 0x0E, 0x70, 0x1F, 0x82, 0x7E, 0xF4}},
  };
  for (const Row& r : rows) {
    // Destroys the old machine first; the assignment in start() alone would build the new one
    // while the old still exists.
    machine.reset();
    start(r.mode);
    EXPECT_EQ(scr_segment, r.segment) << "mode " << int(r.mode);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(scr_attr[i], r.attrs[i]) << "mode " << int(r.mode) << " entry " << i;
    scr_puts_at(0, 0, uint8_t(scr_attr[1]), "E");
    EXPECT_EQ(pc::peekb(r.segment, 0), 'E');
    EXPECT_EQ(pc::peekb(r.segment, 1), r.attrs[1]);
  }
}

TEST_F(ScreenTest, WritingPastTheLastRowStopsThere) {
  start(3);
  // 25 rows * 80 columns * 2 bytes = 4000, the first byte behind the page, marked to reveal an
  // overrun.
  pc::pokeb(0xB800, 4000, 0x55);
  // The result packs the next position as row << 8 | column. Columns 75..79 take five of the ten
  // characters, and the position is then row 25, column 0.
  EXPECT_EQ(scr_puts_at(24, 75, 0x07, "0123456789"), 25 << 8 | 0);
  EXPECT_EQ(row_text(24, 75, 5), "01234");
  EXPECT_EQ(pc::peekb(0xB800, 4000), 0x55) << "nothing behind the screen";
  EXPECT_EQ(scr_puts_at(25, 0, 0x07, "x"), 25 << 8 | 0) << "a row below the screen writes nothing";
  EXPECT_EQ(pc::peekb(0xB800, 4000), 0x55);
  // A text ending exactly at the right edge leaves column = columns.
  EXPECT_EQ(scr_puts_at(3, 76, 0x07, "abcd"), 3 << 8 | 80);
  // Otherwise the text continues at the start of the next row.
  EXPECT_EQ(scr_puts_at(5, 78, 0x1F, "wxyz"), 6 << 8 | 2);
  EXPECT_EQ(row_text(6, 0, 2), "yz");
  EXPECT_EQ(attr(6, 1), 0x1F);
}

TEST_F(ScreenTest, LastRowByteZeroMeansRow24) {
  start(3);
  // The BIOS keeps the number of the last row at 0040:0084. With 0 there, "ab" fills columns 78
  // and 79 and "c" is dropped; with 42, "c" goes to row 25 and the column returned is 1.
  pc::pokeb(0x40, 0x84, 0);
  EXPECT_EQ(scr_puts_at(24, 78, 0x07, "abc"), 25 << 8 | 0);
  pc::pokeb(0x40, 0x84, 42);  // a 43-line screen
  EXPECT_EQ(scr_puts_at(24, 78, 0x07, "abc"), 25 << 8 | 1);
}

TEST_F(ScreenTest, PutsAtCursorMovesTheBiosCursorBehindTheText) {
  start(7);
  EXPECT_EQ(scr_puts_at_cursor(4, 10, 0x07, "Call:"), 4 << 8 | 15);
  // The BIOS cursor word has the row in its high byte and the column in its low byte: 0x040F is
  // row 4, column 15, just behind the five characters.
  EXPECT_EQ(pc::peekw(0x40, 0x50), 0x040F);
  scr_putc_at(2, 3, 0x70, 0xDB);
  EXPECT_EQ(pc::peekb(0xB000, (2 * 80 + 3) * 2), 0xDB);
  EXPECT_EQ(pc::peekb(0xB000, (2 * 80 + 3) * 2 + 1), 0x70);
}

TEST_F(ScreenTest, CentredTextStartsAtHalfTheFreeColumns) {
  // An odd remainder rounds down: (80 - 11) / 2 = 34, and (80 - 4) / 2 = 38.
  start(3);
  scr_puts_centered("ELEVEN CHAR", 1, 0x0E);
  EXPECT_EQ(row_text(1, 34, 11), "ELEVEN CHAR");
  EXPECT_EQ(ch(1, 33), ' ');
  scr_puts_centered("EVEN", 2, 0x0E);
  EXPECT_EQ(row_text(2, 38, 4), "EVEN");
}

TEST_F(ScreenTest, FrameCoversRowToRowPlusHeightWithSidesOnlyInside) {
  start(3);
  // The width counts both corners, so the right side is at 3 + 22 - 1 = 24; the height is a
  // distance, so the bottom is at row 3 + 2 = 5.
  scr_frame(3, 3, 22, 2);
  EXPECT_EQ(ch(3, 3), 0xC9);
  EXPECT_EQ(ch(3, 4), 0xCD);
  EXPECT_EQ(ch(3, 24), 0xBB);
  EXPECT_EQ(ch(3, 25), ' ');
  EXPECT_EQ(ch(4, 3), 0xBA);
  EXPECT_EQ(ch(4, 24), 0xBA);
  EXPECT_EQ(ch(4, 4), ' ');
  EXPECT_EQ(ch(5, 3), 0xC8);
  EXPECT_EQ(ch(5, 23), 0xCD);
  EXPECT_EQ(ch(5, 24), 0xBC);
  EXPECT_EQ(ch(6, 3), ' ');
  EXPECT_EQ(attr(4, 3), scr_attr[0]);
  // The separator replaces the frame's sides in its row with tee pieces that join the line.
  scr_separator(4, 3, 22);
  EXPECT_EQ(row_text(4, 3, 3), "\xCC\xCD\xCD");
  EXPECT_EQ(ch(4, 24), 0xB9);
}

TEST_F(ScreenTest, LayoutDrawsTheStandardScreenAndClearHomesTheCursor) {
  start(3);
  scr_puts_at_cursor(10, 10, 0x07, "old");
  scr_layout("TITLE");
  EXPECT_EQ(pc::peekw(0x40, 0x50), 0) << "cursor at row 0, column 0";
  EXPECT_EQ(ch(10, 10), ' ');
  EXPECT_EQ(attr(10, 10), scr_attr[0]);
  EXPECT_EQ(ch(0, 0), 0xC9);
  EXPECT_EQ(ch(0, 79), 0xBB);
  EXPECT_EQ(ch(24, 0), 0xC8);
  EXPECT_EQ(ch(24, 79), 0xBC);
  // Rows 2, 20 and 22 carry separators, seen by the tees at both edges.
  for (int r : {2, 20, 22}) {
    EXPECT_EQ(ch(r, 0), 0xCC) << r;
    EXPECT_EQ(ch(r, 79), 0xB9) << r;
  }
  EXPECT_EQ(ch(1, 0), 0xBA);
  EXPECT_EQ(row_text(1, 37, 5), "TITLE");
  EXPECT_EQ(attr(1, 37), scr_attr[2]);
}

TEST_F(ScreenTest, BeepProgramsChannel2AndGatesTheSpeakerForAboutATenthOfASecond) {
  start(3);
  pc::PortBus& bus = machine->ports();
  // The range takes in port 0x43 as well, where the timer's control byte goes.
  bus.start_trace(0x42, 0x61);
  pc::VTime before = machine->now();
  snd_beep();
  double seconds = pc::units_to_seconds(machine->now() - before);
  EXPECT_NEAR(seconds, 0.1, 0.01);
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  for (const pc::PortAccess& a : bus.trace())
    if (a.dir == pc::PortAccess::Dir::out) writes.push_back({a.port, a.value});
  ASSERT_EQ(writes.size(), 5u);
  // 0xB6 sets channel 2 to a square wave with the divisor sent low byte first. 0x00 then 0x05
  // gives 0x0500 = 1280, about 1193182 / 1280 = 932 Hz.
  EXPECT_EQ(writes[0], (std::pair<uint16_t, uint8_t>{0x43, 0xB6}));
  EXPECT_EQ(writes[1], (std::pair<uint16_t, uint8_t>{0x42, 0x00}));
  EXPECT_EQ(writes[2], (std::pair<uint16_t, uint8_t>{0x42, 0x05}));
  EXPECT_EQ(writes[3].first, 0x61);
  // Bits 0 and 1 of port 0x61 gate the timer channel and the speaker; the other bits are not part
  // of the check.
  EXPECT_EQ(writes[3].second & 3, 3);
  EXPECT_EQ(writes[4].first, 0x61);
  EXPECT_EQ(writes[4].second & 3, 0) << "the speaker is off again";

  before = machine->now();
  snd_beep3();
  EXPECT_NEAR(pc::units_to_seconds(machine->now() - before), 0.33, 0.01);
  before = machine->now();
  snd_tone(1193, 1000);  // 1000 units of 10 loops: as long as a beep
  EXPECT_NEAR(pc::units_to_seconds(machine->now() - before), 0.1, 0.01);
}
