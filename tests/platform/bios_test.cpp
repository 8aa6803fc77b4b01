/*
 * Checks the BIOS services from a program's side: through interrupts 10h, 16h and 17h, the data
 * area at segment 0x40, text memory and I/O ports. Each test builds its own pc::Machine, and calls
 * such as pc::peekw and pc::outp name no machine, so one has to exist before they are used.
 * Machine time moves on in wait_for and in a blocking key read, and timer ticks and scheduled
 * events take effect there. Several tests compare two views of one state, such as the cursor in
 * the data area and in the CRT controller.
 */
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/pic8259.h"
#include "platform/scheduler.h"
#include "platform/screen_dump.h"
#include "platform/pc.h"
#include "tests/platform/services_fixture.h"

using namespace services_test;

TEST(BiosDataArea, ListsTheConfiguredComPortsAndTheTextScreen) {
  pc::MachineConfig c = fast_config();
  // Ports 2 and 4 leave gaps on purpose: each address stays in the slot of its own number, with
  // zero in slots 1 and 3, while the equipment word counts two ports.
  c.com_ports = {2, 4};
  pc::Machine m(c);
  EXPECT_EQ(pc::peekw(0x40, 0x00), 0);
  EXPECT_EQ(pc::peekw(0x40, 0x02), 0x2F8);
  EXPECT_EQ(pc::peekw(0x40, 0x04), 0);
  EXPECT_EQ(pc::peekw(0x40, 0x06), 0x2E8);
  EXPECT_EQ((pc::peekw(0x40, 0x10) >> 9) & 7, 2) << "serial port count in the equipment word";
  EXPECT_EQ((pc::peekw(0x40, 0x10) >> 4) & 3, 2) << "80x25 colour";
  EXPECT_EQ(pc::peekb(0x40, 0x49), 3);
  EXPECT_EQ(pc::peekw(0x40, 0x4A), 80);
  EXPECT_EQ(pc::peekb(0x40, 0x84), 24);
  // Equal head and tail pointers mean an empty keyboard buffer.
  EXPECT_EQ(pc::peekw(0x40, 0x1A), pc::peekw(0x40, 0x1C));
}

TEST(BiosTimer, CountsTheTickWordAt18Point2HzFromTheStartTimeOfDay) {
  pc::Machine m(fast_config());
  // 22:13:20 is 80 000 s after midnight.
  uint32_t start = uint32_t(pc::peekw(0x40, 0x6C)) | uint32_t(pc::peekw(0x40, 0x6E)) << 16;
  // Seconds times the timer clock, divided by 65536 and rounded to nearest: 1456521 ticks. The
  // product is about 95 * 10^9, too large for 32 bits, hence the ull.
  EXPECT_EQ(start, uint32_t((80000ull * 1193182 + 32768) / 65536));
  m.wait_for(pc::seconds_to_units(10));
  uint32_t now = uint32_t(pc::peekw(0x40, 0x6C)) | uint32_t(pc::peekw(0x40, 0x6E)) << 16;
  EXPECT_NEAR(double(now - start), 182.065, 1.0);
  EXPECT_EQ(m.pic().isr(), 0) << "the handler sends its EOI";
}

TEST(BiosTimer, RollsOverAtMidnightAndTheDosDateFollows) {
  pc::MachineConfig c = fast_config();
  c.start_time = 1700006399;  // 2023-11-14 23:59:59
  pc::Machine m(c);
  EXPECT_EQ(pc::dos_get_date().day, 14);
  m.wait_for(pc::seconds_to_units(2));
  // Two seconds from 23:59:59 end about one second past midnight, some 18 ticks, so a count below
  // 40 with a zero high word shows that the counter restarted.
  EXPECT_LT(pc::peekw(0x40, 0x6C), 40);
  EXPECT_EQ(pc::peekw(0x40, 0x6E), 0);
  pc::DosDate d = pc::dos_get_date();
  EXPECT_EQ(d.year, 2023);
  EXPECT_EQ(d.month, 11);
  EXPECT_EQ(d.day, 15);
  EXPECT_EQ(d.weekday, 3) << "a Wednesday";
  EXPECT_EQ(pc::peekb(0x40, 0x70), 0) << "DOS takes the midnight flag";
  pc::DosTime t = pc::dos_get_time();
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_LE(t.second, 1);
}

TEST(BiosTimer, TheDosClockStopsWhenTheTickHandlerIsNotChained) {
  pc::Machine m(fast_config());
  pc::DosTime before = pc::dos_get_time();
  // The handler acknowledges the interrupt but leaves out the BIOS handler that counts ticks.
  // Without the EOI the controller would hold back further timer interrupts, and the test would no
  // longer show the effect of not chaining.
  pc::set_vector(0x08, [] { pc::outp(0x20, 0x20); });
  m.wait_for(pc::seconds_to_units(5));
  pc::DosTime after = pc::dos_get_time();
  EXPECT_EQ(before.second, after.second);
  EXPECT_EQ(before.hundredths, after.hundredths);
}

TEST(BiosKeyboard, BufferHoldsFifteenKeysWithHeadAndTailKeptTrue) {
  pc::Machine m(fast_config());
  pc::Bios& bios = m.bios();
  // The ring at 001E..003D has 16 word slots, but one stays free: with all 16 in use, head would
  // equal tail and a full buffer would look empty.
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(bios.push_key(uint16_t(0x1E61 + i))) << i;
  EXPECT_FALSE(bios.push_key(0x1E00));
  EXPECT_EQ(bios.keys_buffered(), 15u);
  EXPECT_NE(pc::peekb(0x40, 0x1A), pc::peekb(0x40, 0x1C));
  // Function 1 only looks: a clear zero flag (0x40) says a key waits, and the key is still there
  // for the reads below.
  pc::Regs peek = call(0x16, 0x0100);
  EXPECT_FALSE(peek.flags & 0x40);
  EXPECT_EQ(peek.ax, 0x1E61);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(read_key(), 0x1E61 + i);
  EXPECT_EQ(pc::peekb(0x40, 0x1A), pc::peekb(0x40, 0x1C));
  EXPECT_TRUE(call(0x16, 0x0100).flags & 0x40) << "empty: zero flag";
  // The pointers wrap inside 001E..003D.
  for (int round = 0; round < 40; ++round) {
    // One key in and one out a round moves both pointers a slot on, so 40 rounds go through the 16
    // slots two and a half times.
    ASSERT_TRUE(bios.push_key(uint16_t(round)));
    ASSERT_EQ(read_key(), round);
    uint16_t head = pc::peekw(0x40, 0x1A);
    ASSERT_TRUE(head >= 0x1E && head < 0x3E && head % 2 == 0) << head;
  }
}

TEST(BiosKeyboard, ShiftFlagsShowHeldModifiersAndThoseOfTheKeyJustRead) {
  pc::Machine m(fast_config());
  pc::Bios& bios = m.bios();
  bios.push_key(0x4800, pc::shift::kLeftShift);  // Shift-Up
  bios.push_key(0x4800);
  // The flags follow the key a program has looked at, not the one last pushed. Otherwise the shift
  // of a queued key would show too early, or be lost to the plain key behind it.
  EXPECT_EQ(call(0x16, 0x0200).al() & 0x0F, 0) << "not before the key is seen";
  call(0x16, 0x0100);
  EXPECT_EQ(call(0x16, 0x0200).al() & 0x0F, pc::shift::kLeftShift) << "when a key test found it";
  read_key();
  EXPECT_EQ(call(0x16, 0x0200).al() & 0x0F, pc::shift::kLeftShift) << "right after reading it";
  read_key();
  EXPECT_EQ(call(0x16, 0x0200).al() & 0x0F, 0);
  bios.set_shift_flags(pc::shift::kCtrl);
  EXPECT_EQ(pc::peekb(0x40, 0x17) & 0x0F, pc::shift::kCtrl);
}

TEST(BiosKeyboard, BlockingReadWaitsForAKeyAsAWaitPoint) {
  pc::Machine m(fast_config());
  // The key is pushed by an event 3 s ahead, so the read can return only if it lets machine time
  // run. The tolerance of 0.06 s is about one timer tick.
  m.scheduler().at(pc::seconds_to_units(3), [&m] { m.bios().push_key(0x1C0D); });
  EXPECT_EQ(read_key(), 0x1C0D);
  EXPECT_NEAR(pc::units_to_seconds(m.now()), 3.0, 0.06);
}

TEST(BiosVideo, ModeSetClearsTheTextMemoryOfThatMode) {
  pc::Machine m(fast_config());
  pc::pokeb(0xB000, 0, 'X');
  pc::pokeb(0xB800, 0, 'Y');
  // Mode 7 has its text at B000, so only the X gives way to a blank with attribute 07; the Y at
  // B800 belongs to the colour modes and stays.
  call(0x10, 0x0007);
  EXPECT_EQ(pc::peekb(0xB000, 0), ' ');
  EXPECT_EQ(pc::peekb(0xB000, 1), 0x07);
  EXPECT_EQ(pc::peekb(0xB800, 0), 'Y');
  EXPECT_EQ(call(0x10, 0x0F00).al(), 7);
  EXPECT_EQ(call(0x10, 0x0F00).ah(), 80);
  EXPECT_EQ(m.bios().text_segment(), 0xB000);
  call(0x10, 0x0083);  // bit 7: keep the memory
  EXPECT_EQ(pc::peekb(0xB800, 0), 'Y');
  // The keep-memory bit is not part of the mode: after setting 0x83 the mode reads back as 3.
  EXPECT_EQ(call(0x10, 0x0F00).al(), 3);
}

TEST(BiosVideo, CursorGoesToTheDataAreaAndTheCrtControllerOfTheMode) {
  pc::Machine m(fast_config());
  call(0x10, 0x0200, 0, 0, 0x0A05);  // row 10, column 5
  EXPECT_EQ(pc::peekw(0x40, 0x50), 0x0A05);
  // Registers 0x0E and 0x0F hold the high and low byte of the cursor's cell address. Row 10,
  // column 5 is cell 805, read back as 0x03 and 0x25.
  pc::outp(0x3D4, 0x0E);
  uint8_t high = pc::inp(0x3D5);
  pc::outp(0x3D4, 0x0F);
  uint8_t low = pc::inp(0x3D5);
  EXPECT_EQ(high << 8 | low, 10 * 80 + 5);
  EXPECT_EQ(call(0x10, 0x0300).dx, 0x0A05);
  EXPECT_EQ(m.bios().cursor().row, 10);
  EXPECT_TRUE(m.bios().cursor().visible);

  call(0x10, 0x0007);
  call(0x10, 0x0200, 0, 0, 0x0102);
  // Mode 7 has its controller at 3B4, not 3D4. Row 1, column 2 is cell 82, which fits in the low
  // byte.
  pc::outp(0x3B4, 0x0F);
  EXPECT_EQ(pc::inp(0x3B5), 82);
  // A program hides the cursor through the start-scan register.
  pc::outp(0x3B4, 0x0A);
  // Bit 5 of the start-scan register switches the cursor off.
  pc::outp(0x3B5, 0x20);
  EXPECT_FALSE(m.bios().cursor().visible);
  pc::outp(0x3B8, 0x29);  // mode control is accepted
}

TEST(BiosVideo, ScrollUpBlanksOrMovesAWindow) {
  pc::Machine m(fast_config());
  for (int r = 0; r < 25; ++r) pc::pokeb(0xB800, uint16_t(r * 160 + 2), uint8_t('A' + r));
  // Rows 1..4 hold B to E. Two lines up, D and E land in rows 1 and 2, and rows 3 and 4 are
  // blanked with the attribute 1E from BH.
  call(0x10, 0x0602, 0x1E00, 0x0101, 0x0402);  // rows 1..4, columns 1..2, two lines
  EXPECT_EQ(pc::peekb(0xB800, 1 * 160 + 2), 'D');
  EXPECT_EQ(pc::peekb(0xB800, 2 * 160 + 2), 'E');
  EXPECT_EQ(pc::peekb(0xB800, 3 * 160 + 2), ' ');
  EXPECT_EQ(pc::peekb(0xB800, 3 * 160 + 3), 0x1E);
  EXPECT_EQ(pc::peekb(0xB800, 5 * 160 + 2), 'F') << "outside the window";
  // A line count of 0 blanks the whole window, here the full screen down to row 24, column 79
  // (0x184F).
  call(0x10, 0x0600, 0x0700, 0x0000, 0x184F);
  for (int r = 0; r < 25; ++r) EXPECT_EQ(pc::peekb(0xB800, uint16_t(r * 160 + 2)), ' ');
}

TEST(BiosVideo, TeletypeWrapsAndScrollsAtTheBottom) {
  pc::Machine m(fast_config());
  call(0x10, 0x0200, 0, 0, 0x1800);  // row 24
  for (char c : std::string("first\r\nsecond")) call(0x10, uint16_t(0x0E00 | uint8_t(c)));
  EXPECT_EQ(pc::peekb(0xB800, 23 * 160), 'f');
  EXPECT_EQ(pc::peekb(0xB800, 24 * 160), 's');
  // The line feed on row 24 scrolled "first" up to row 23, and six letters leave the cursor on row
  // 24 at column 6. The backspace below takes it to column 5.
  EXPECT_EQ(pc::peekw(0x40, 0x50), 0x1806);
  call(0x10, 0x0E08);
  EXPECT_EQ(pc::peekw(0x40, 0x50), 0x1805);
}

TEST(BiosVideo, GraphicsModesAndUnknownCallsGoToTheAdapterHook) {
  pc::Machine m(fast_config());
  std::vector<uint16_t> seen;
  m.bios().set_video_mode_hook([&](pc::Regs& in, pc::Regs& out) {
    seen.push_back(in.ax);
    out.bx = 0x1234;
    // True means the adapter took the call. With false the BIOS goes on itself, as for 0x0F00 and
    // 0x0003, but the hook has seen those calls as well.
    return in.ax == 0x0012 || in.ax == 0x1010;
  });
  EXPECT_EQ(call(0x10, 0x1010).bx, 0x1234);
  call(0x10, 0x0012);
  EXPECT_EQ(call(0x10, 0x0F00).al(), 0x12);
  EXPECT_FALSE(m.bios().text_mode());
  call(0x10, 0x0003);
  EXPECT_TRUE(m.bios().text_mode());
  EXPECT_EQ(seen, (std::vector<uint16_t>{0x1010, 0x0012, 0x0F00, 0x0003}));
}

namespace {
// Keeps the bytes of printer 0 only and answers a fixed status, which the test expects back in AH.
struct RecordingPrinter : pc::PrinterSink {
  std::string bytes;
  uint8_t print(int number, uint8_t byte) override {
    if (number == 0) bytes += char(byte);
    return 0x90;
  }
};
}  // namespace

TEST(BiosPrinter, Function0PrintsTheByteAndReturnsTheStatus) {
  pc::Machine m(fast_config());
  auto printer = std::make_shared<RecordingPrinter>();
  m.attach_printer(printer);
  // The cast to uint8_t keeps a character from being sign-extended into AH, where the function
  // number 0 has to stand.
  for (char c : std::string("OK\r\n")) EXPECT_EQ(call(0x17, uint16_t(uint8_t(c)), 0, 0, 0).ah(), 0x90);
  EXPECT_EQ(printer->bytes, "OK\r\n");
}

TEST(ScreenDump, ReadsTheTextMemoryOfTheCurrentModeAsCodePage437) {
  pc::MachineConfig c = fast_config();
  c.video_mode = 7;
  pc::Machine m(c);
  pc::pokeb(0xB000, 0, 0xB0);  // ░
  pc::pokeb(0xB000, 1, 0x70);
  pc::pokeb(0xB800, 0, 'X');
  std::string text = pc::text_screen_utf8(m, pc::DumpAttributes::yes);
  // Byte B0 becomes one three-byte UTF-8 character, and the blank of the next cell follows it.
  EXPECT_EQ(text.substr(0, 4), "\xE2\x96\x91 ");
  // The attributes come after an empty line, two hex digits a cell: 70 for the cell changed above,
  // 07 for its untouched neighbour.
  EXPECT_NE(text.find("\n\n7007"), std::string::npos);
}
