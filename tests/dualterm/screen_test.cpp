// Start-up choices, the mode cycle and key dispatch, the screens (window,
// page, field highlights), the output path to the printer, and the timer
// work that keeps the BIOS clock, on the emulated PC.
#include <gtest/gtest.h>

#include "dualterm/output.h"
#include "dualterm/rtty.h"
#include "dualterm/tick.h"
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "tests/dualterm/fixture.h"
#include "tests/support/run.h"
#include "platform/dos.h"
#include "platform/pit8253.h"

namespace {

using dtt::DualtermTest;

class ScreenTest : public DualtermTest {};

// One command tail and the state it must lead to: the UART base address, the interrupt vector
// hooked for it, and the value of rt.text_buffers. Vector 0x0C is IRQ 4 and 0x0B is IRQ 3, since
// the first interrupt controller maps IRQ n to vector 8 + n.
struct PortCase {
  const char* args;
  uint16_t base;
  uint8_t vector;
  uint8_t buffers;
};

class StartupChoice : public DualtermTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(StartupChoice, CommandCharactersSelectPortAndVideoBuffer) {
  const PortCase& c = GetParam();
  start(c.args);
  EXPECT_EQ(rt.base, c.base) << c.args;
  EXPECT_EQ(pc::get_vector(c.vector), uart_handler) << c.args;
  EXPECT_EQ(pc::get_vector(0x08), tick_handler);
  EXPECT_EQ(rt.text_buffers, c.buffers) << c.args;
  EXPECT_EQ(rt.mode, kModeMorse);
  EXPECT_TRUE(in_receive());
  // base + 4 is the UART's modem control register. The mask keeps DTR (bit 0), RTS (bit 1) and
  // OUT2 (bit 3); on a PC, OUT2 has to be set for the UART's interrupt to reach the controller.
  EXPECT_EQ(pc::inp(uint16_t(c.base + 4)) & 0x0B, 0x0A);  // RTS and OUT2, no DTR
}

// The machine starts in colour text mode 3, so the equipment word says colour.
INSTANTIATE_TEST_SUITE_P(Tails, StartupChoice,
                         ::testing::Values(PortCase{"", 0x3F8, 0x0C, 0x40}, PortCase{"1", 0x2F8, 0x0B, 0x40},
                                           PortCase{"4", 0x3F8, 0x0C, 0x40}, PortCase{"2 0", 0x3E8, 0x0B, 0x80},
                                           PortCase{"3 1", 0x2E8, 0x0B, 0x40}));

// Checks the status screen through the vid_ helpers, then once in video memory itself. There a
// cell takes two bytes, character then attribute, so row 8, column 6 is cell 646 and its attribute
// lies at offset 1293.
TEST_F(ScreenTest, StartupShowsTheStatusScreenWithTheStartSettings) {
  start();
  EXPECT_EQ(rt.page_shown, 0);
  // Reverse video on MORSE, RX, NORMAL, 50 Bd, PTT, WABBLER, LO, LE.
  struct Cell {
    int row, col;
  } on[] = {{8, 6}, {2, 21}, {2, 70}, {6, 60}, {8, 31}, {8, 57}, {10, 71}, {2, 39}};
  for (auto c : on) EXPECT_EQ(vid_status_attr(c.row, c.col), 0x70) << c.row << "," << c.col;
  // 0x07 is normal video: these are the alternatives to the selected fields, which must not be lit
  // at the same time.
  struct Cell off[] = {{2, 7}, {2, 30}, {2, 57}, {8, 21}, {8, 71}, {10, 76}};
  for (auto c : off) EXPECT_EQ(vid_status_attr(c.row, c.col), 0x07) << c.row << "," << c.col;
  EXPECT_EQ(status_row(16).substr(13, 13), "C:F3-TEXT.KES");
  // The video buffer holds the same cells.
  EXPECT_EQ(pc::peekb(0xB800, (8 * 80 + 6) * 2 + 1), 0x70);
}

// Goes once round the mode cycle. The F10 is queued before the first next_mode() because END waits
// for a key inside that call; the later calls pass no such stop and need none.
TEST_F(ScreenTest, TenthFunctionKeyCyclesModesAndPassesOverExpansion) {
  start();
  // To EXP, passed over to END, which waits for a key: F10 starts RTTY.
  push_key(0x4400);
  EXPECT_EQ(next_mode(), Flow::carry_on);
  EXPECT_EQ(rt.mode, kModeRtty);
  EXPECT_EQ(page_text(), "EXP|END|RTTY|");
  // Two steps from RTTY: the first lands on the mode in between, the second on IBM.
  EXPECT_EQ(next_mode(), Flow::carry_on);
  EXPECT_EQ(next_mode(), Flow::carry_on);
  EXPECT_EQ(rt.mode, kModeIbm);
  EXPECT_EQ(rt.line_flags, 0xF0);
  EXPECT_EQ(rt.data_bits, 8);
  EXPECT_EQ(next_mode(), Flow::carry_on);
  EXPECT_EQ(rt.mode, kModeMorse);
  EXPECT_EQ(vid_status_attr(8, 6), 0x70);
  EXPECT_EQ(vid_status_attr(6, 7), 0x07);
}

TEST_F(ScreenTest, TypedCharactersAreIgnoredInReceiveAndWithTheKeyer) {
  start();
  EXPECT_EQ(dispatch_key('A'), Flow::carry_on);
  EXPECT_EQ(page_text(), "");
  set_transmit();
  // Even in transmit, a set keyer_mode keeps typed characters off the page and out of the send
  // queue. Once it is cleared, the same key reaches both.
  rt.keyer_mode = 0x80;
  EXPECT_EQ(dispatch_key('A'), Flow::carry_on);
  EXPECT_EQ(page_text(), "");
  EXPECT_TRUE(queue_empty());
  rt.keyer_mode = 0;
  EXPECT_EQ(dispatch_key('A'), Flow::carry_on);
  EXPECT_EQ(page_text(), "A|");
  EXPECT_FALSE(queue_empty());
}

// The window is rows 19 to 24, 6 x 80 = 480 cells. Each row is filled with its own letter, A to F,
// so the letter found in a row tells how far the window has scrolled. Filling the last cell does
// not scroll yet; the next character does.
TEST_F(ScreenTest, ReceiveWindowScrollsAtTheEndOfItsSixRows) {
  start();
  for (int i = 0; i < 480; ++i) vid_window_put(uint8_t('A' + i / 80));
  EXPECT_EQ(status_row(19)[0], 'A');
  EXPECT_EQ(status_row(24)[79], 'F');
  vid_window_put('Z');  // the 481st scrolls
  EXPECT_EQ(status_row(19)[0], 'B');
  EXPECT_EQ(status_row(24).substr(0, 2), "Z_");
  vid_window_put('\r');  // on the last row: scrolls again, the mark at column 0
  EXPECT_EQ(status_row(24)[0], '_');
  EXPECT_EQ(status_row(23)[0], 'Z');
  EXPECT_EQ(status_row(19)[0], 'C');
  vid_window_put('\n');
  // A line feed does not move the position: 0x320 is 800 bytes, or 5 rows of 80 two-byte cells,
  // the start of the last row where the CR left it.
  EXPECT_EQ(rt.window_pos, 0x320);
}

// Unlike the receive window, the page moves to the next row as soon as column 79 is written. CR
// alone makes a new line and LF is ignored. The 30 CRs would run past the page from row 1, so they
// show that the row stops at 24.
TEST_F(ScreenTest, TextPageCursorWrapsAndBackspaceStopsAtColumnZero) {
  start();
  vid_page_clear();
  vid_page_put(0x08);
  EXPECT_EQ(rt.page_col, 0);
  for (int i = 0; i < 79; ++i) vid_page_put('x');
  EXPECT_EQ(rt.page_row, 0);
  vid_page_put('y');  // column 79: next line
  EXPECT_EQ(rt.page_row, 1);
  EXPECT_EQ(rt.page_col, 0);
  vid_page_put('\n');
  EXPECT_EQ(rt.page_row, 1);
  for (int i = 0; i < 30; ++i) vid_page_put('\r');
  EXPECT_EQ(rt.page_row, 24);
  // The hardware cursor belongs to the text page: it follows the page row there and is hidden on
  // the status screen.
  vid_show_page();
  EXPECT_EQ(machine().bios().cursor().row, 24);
  EXPECT_TRUE(machine().bios().cursor().visible);
  vid_show_status_screen();
  EXPECT_FALSE(machine().bios().cursor().visible);
}

TEST_F(ScreenTest, FieldAttributeCoversTheLabelAndItsBlanks) {
  start();
  // 0x87 is normal video with the blink bit. The label's seven letters and a blank on either side
  // make columns 56 to 64; columns 55 and 65 must keep their attribute.
  vid_set_field_attr(fld::kWabbler, 0x87);
  for (int c = 56; c <= 64; ++c) EXPECT_EQ(vid_status_attr(8, c), 0x87) << c;
  EXPECT_EQ(vid_status_attr(8, 55), 0x07);
  EXPECT_EQ(vid_status_attr(8, 65), 0x07);
}

class PrinterLog : public pc::PrinterSink {
 public:
  // 0x90 is the BIOS printer status for not busy and selected, with no error bit set.
  uint8_t print(int, uint8_t byte) override {
    bytes += char(byte);
    return 0x90;
  }
  std::string bytes;
};

// Each switch of the printer sends BEL and CR, and switching off adds ESC @, the printer reset. In
// between, the emitted CR and LF come out as a single LF CR pair after the A.
TEST_F(ScreenTest, PrinterGetsLfCrForEachLineAndTheResetWhenSwitchedOff) {
  auto printer = std::make_shared<PrinterLog>();
  machine().attach_printer(printer);
  start();
  toggle_printer();
  EXPECT_EQ(status_row(10).substr(33, 3), "ON ");
  EXPECT_EQ(emit_char('A'), Flow::carry_on);
  EXPECT_EQ(emit_char('\r'), Flow::carry_on);
  EXPECT_EQ(emit_char('\n'), Flow::carry_on);
  toggle_printer();
  EXPECT_EQ(printer->bytes, std::string("\x07\rA\n\r\x07\r\x1B@"));
  EXPECT_EQ(status_row(10).substr(33, 3), "OFF");
}

// The name comes from 14 fixed screen cells. The drive is dropped and trailing blanks are cut, but
// a blank inside the name stays. A slash becomes an underscore, so the name cannot lead into
// another directory. In C:LONGNAME1.TX the ninth character stands where the dot should be, so the
// rest goes, extension included.
TEST_F(ScreenTest, FileNamesParseAsDriveAndEightDotThree) {
  struct Case {
    const char* cells;
    const char* path;
  } cases[] = {
      {"A:F3-TEXT.KES ", "F3-TEXT.KES"}, {"LOG.TXT       ", "LOG.TXT"}, {"C:LONGNAME1.TX", "LONGNAME"},
      {"A:NO EXT      ", "NO EXT"},      {"A:A/B.C       ", "A_B.C"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_file_name(reinterpret_cast<const uint8_t*>(c.cells)), c.path) << c.cells;
}

TEST_F(ScreenTest, StatusMessageInsideTheNameEditorReturnsToTheMainLoop) {
  start();
  push_key(0x011B);
  // A status message ends the command by going back to the main loop, not by an ordinary return,
  // so the call is wrapped to catch that.
  EXPECT_TRUE(returns_to_main_loop([] { return toggle_write_file(); }));
  EXPECT_EQ(status_message(), " STOP-KEY-ABORT ");
  EXPECT_EQ(rt.file_handle, -1);
  EXPECT_EQ(vid_status_attr(16, 3), 0x07);  // WRITE-F3 label normal again
}

TEST_F(ScreenTest, NameEditorPassesOverTheColonAndIgnoresOtherExtendedKeys) {
  start();
  // From cell 2: Left lands on cell 0, not on the ':'; a letter there moves
  // on to cell 2; F1, Home and Del leave the cells alone; Right stops at the
  // last cell.
  push_key(0x4B00);
  push_text("d");
  push_key(0x3B00);
  push_key(0x4700);
  push_key(0x5300);
  push_text("log");
  push_key(0x1C0D);
  EXPECT_EQ(name_editor(fld::kWriteName), Flow::carry_on);
  EXPECT_EQ(status_row(16).substr(13, 14), "D:LOGTEXT.KES ");
  // Eleven steps lead from cell 2 to the last cell, 13; the twelfth must have no effect, and the x
  // then lands in cell 13. The name typed in the first edit is still there.
  for (int i = 0; i < 12; ++i) push_key(0x4D00);
  push_text("x");
  push_key(0x1C0D);
  EXPECT_EQ(name_editor(fld::kWriteName), Flow::carry_on);
  EXPECT_EQ(status_row(16).substr(13, 14), "D:LOGTEXT.KESX");
}

// Runs in a fresh directory: the terminal's files are relative to it.
class FileTest : public DualtermTest {
 protected:
  void SetUp() override {
    DualtermTest::SetUp();
    // Enters the directory before start(), so that the program never runs with its relative file
    // names pointing elsewhere.
    cwd_.emplace(dir_.path());
    start();
  }
  void TearDown() override {
    // Leaves the directory while dir_ still exists; dir_ goes only when the fixture is destroyed.
    cwd_.reset();
    DualtermTest::TearDown();
  }
  testsupport::TempDir dir_;
  std::optional<testsupport::ScopedCwd> cwd_;
};

TEST_F(FileTest, WriteFileTakesEveryEmittedByteUntilClosed) {
  // Enter accepts the default name in the editor. The second toggle closes the file without asking
  // for a name, so it needs no key.
  push_key(0x1C0D);
  EXPECT_TRUE(returns_to_main_loop([] { return toggle_write_file(); }));
  EXPECT_EQ(status_message(), "    F3-OPEN     ");
  EXPECT_EQ(status_row(10).substr(53, 3), "ON ");
  for (uint8_t c : std::string("CQ\r\nDE")) EXPECT_EQ(emit_char(c), Flow::carry_on);
  EXPECT_TRUE(returns_to_main_loop([] { return toggle_write_file(); }));
  EXPECT_EQ(status_message(), "    F3-CLOSE    ");
  EXPECT_EQ(testsupport::read_file(dir_.file("F3-TEXT.KES")), "CQ\r\nDE");
}

TEST_F(FileTest, FailedCreateReportsDiskFullAtTheFirstByte) {
  // A directory of the same name makes the create fail. The failure shows only when the first byte
  // is emitted, which also clears the write flag 0x08 and sets the field to OFF.
  std::filesystem::create_directory(dir_.path() / "F3-TEXT.KES");
  push_key(0x1C0D);
  EXPECT_TRUE(returns_to_main_loop([] { return toggle_write_file(); }));
  EXPECT_TRUE(returns_to_main_loop([] { return emit_char('A'); }));
  EXPECT_EQ(status_message(), "   DISK FULL    ");
  EXPECT_EQ(rt.output_flags & 0x08, 0);
  EXPECT_EQ(status_row(10).substr(53, 3), "OFF");
}

TEST_F(FileTest, ReadFilePausesOnSpaceAndStopsOnEsc) {
  // The lower-case host name must be found although the screen's default name is in upper case.
  testsupport::write_file(dir_.file("f3-text.kes"), "AB\nC");
  push_key(0x1C0D);
  EXPECT_TRUE(returns_to_main_loop([] { return start_read_file(); }));
  EXPECT_EQ(status_message(), "    F7-INPUT    ");
  EXPECT_EQ(rt.file_sending, 0x20);
  uint8_t c;
  std::string got;
  // Three bytes leave the C unread, so the file is still being sent when the pause and the stop
  // are tried.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(read_file_byte(c), Flow::carry_on);
    got += char(c);
  }
  EXPECT_EQ(got, "AB\r");  // a host line end reads as CR
  rt.last_key = ' ';
  // Queued beforehand because check_send_keys() waits for the key inside the call.
  push_key(0x1C0D);
  EXPECT_EQ(check_send_keys(), Flow::carry_on);  // paused until Enter
  EXPECT_EQ(rt.file_sending, 0x20);
  rt.last_key = 0x011B;
  EXPECT_TRUE(returns_to_main_loop([] { return check_send_keys(); }));
  EXPECT_EQ(status_message(), "    F7-CLOSE    ");
  EXPECT_EQ(rt.file_sending, 0);
}

TEST_F(FileTest, EndStopsASendingFileAsEscDoesAlsoDuringAPause) {
  testsupport::write_file(dir_.file("F3-TEXT.KES"), "ABC");
  for (bool paused : {false, true}) {
    push_key(0x1C0D);
    EXPECT_TRUE(returns_to_main_loop([] { return start_read_file(); }));
    ASSERT_EQ(rt.file_sending, 0x20);
    rt.last_key = paused ? ' ' : 0x4F00;
    if (paused) {
      push_key(0x4F00);
      push_key(0x1C0D);  // not reached: End has stopped the file
    }
    EXPECT_TRUE(returns_to_main_loop([] { return check_send_keys(); })) << paused;
    EXPECT_EQ(status_message(), "    F7-CLOSE    ") << paused;
    EXPECT_EQ(rt.file_sending, 0) << paused;
  }
}

// Line ends of host text files (LF, or CR LF) reach the send path as the
// one CR the terminal sends for a new line.
TEST_F(FileTest, ReadFileLineEndsArriveAsOneCarriageReturn) {
  // CR LF and a lone LF each give one CR, a lone CR stays as it is, and the two LFs after D give
  // two, so blank lines survive.
  testsupport::write_file(dir_.file("F3-TEXT.KES"), "A\r\nB\nC\rD\n\nE");
  push_key(0x1C0D);
  EXPECT_TRUE(returns_to_main_loop([] { return start_read_file(); }));
  std::string got;
  uint8_t c;
  EXPECT_TRUE(returns_to_main_loop([&] {
    Flow flow;
    while ((flow = read_file_byte(c)) == Flow::carry_on) got += char(c);
    // Hands on the result that ended the loop, so the wrapper sees the return to the main loop
    // that the end of the file causes.
    return flow;
  }));
  EXPECT_EQ(got, "A\rB\rC\rD\r\rE");
  EXPECT_EQ(status_message(), "    F7-CLOSE    ");
}

TEST_F(FileTest, ADirectoryAsTheReadFileIsNotFound) {
  std::filesystem::create_directory(dir_.path() / "F3-TEXT.KES");
  push_key(0x1C0D);
  EXPECT_TRUE(returns_to_main_loop([] { return start_read_file(); }));
  EXPECT_EQ(status_message(), " FILE NOT FOUND ");
  EXPECT_EQ(rt.file_sending, 0);
  EXPECT_EQ(rt.file_handle, -1);
}

TEST_F(ScreenTest, BiosClockKeepsItsRateAtEveryTickDivisor) {
  // The BIOS tick count is a double word at 40:6C, low word first. The standard timer gives
  // 1193182 / 65536 = 18.2 ticks a second, hence about 182 in ten seconds; the program's own
  // faster timer rates must not speed this up.
  auto ticks = [] { return pc::peekw(0x40, 0x6C) | uint32_t(pc::peekw(0x40, 0x6E)) << 16; };
  start();
  uint32_t t0 = ticks();
  run_seconds(10);  // Morse tick
  EXPECT_NEAR(double(ticks() - t0), 182.06, 1.5);
  push_key(0x4400);
  EXPECT_EQ(next_mode(), Flow::carry_on);
  set_transmit();  // RTTY transmit: the half-bit tick
  t0 = ticks();
  run_seconds(10);
  EXPECT_NEAR(double(ticks() - t0), 182.06, 1.5);
  set_receive();  // the 7850 Hz hunt
  t0 = ticks();
  run_seconds(10);
  EXPECT_NEAR(double(ticks() - t0), 182.06, 1.5);
}

TEST_F(ScreenTest, MonitorOffKeepsTheLineAtSpaceWhileTheIndicatorMoves) {
  start();
  push_key(0x4400);
  EXPECT_EQ(next_mode(), Flow::carry_on);
  toggle_monitor();
  // Traces the UART's line control register. Bit 6 there is the break bit, which holds the output
  // at space, so each value written while the monitor is off must have it set.
  machine().ports().start_trace(dtt::kCom1 + 3, dtt::kCom1 + 3);
  lines().dcd = true;
  run_seconds(0.1);
  EXPECT_EQ(vid_status_char(8, 45), '*');
  for (const auto& a : machine().ports().trace())
    if (a.dir == pc::PortAccess::Dir::out) {
      EXPECT_TRUE(a.value & 0x40) << int(a.value);
    }
  // Bit 1 of port 0x61 lets the timer's output through to the speaker.
  EXPECT_EQ(pc::inp(0x61) & 0x02, 0);
  lines().dcd = false;
  run_seconds(0.1);
  EXPECT_EQ(vid_status_char(8, 45), ' ');
}

TEST_F(ScreenTest, MonitorSwitchedOnInMorseFollowsTheLineLevel) {
  start();
  toggle_monitor();
  toggle_monitor();  // on again with no signal: silent
  // 0x43 is 8 data bits with break set, which keeps the line silent; 0x03 below is the same format
  // with break released.
  EXPECT_EQ(pc::inp(dtt::kCom1 + 3), 0x43);
  EXPECT_EQ(pc::inp(0x61) & 0x02, 0);
  lines().dcd = true;
  run_seconds(0.1);
  // The line level does not change between the two toggles, so no edge can start the tone:
  // switching on has to go by the present level.
  toggle_monitor();
  toggle_monitor();  // on again during a mark: the tone
  EXPECT_EQ(pc::inp(dtt::kCom1 + 3), 0x03);
  EXPECT_EQ(pc::inp(0x61) & 0x02, 0x02);
}

TEST_F(ScreenTest, ExitRestoresVectorsAndTheStandardTimer) {
  // Read before start(), which installs the program's own handlers.
  pc::Vector old_timer = pc::get_vector(0x08), old_serial = pc::get_vector(0x0C);
  start();
  EXPECT_THROW(program_exit(), pc::ProgramEnd);
  EXPECT_EQ(pc::get_vector(0x08), old_timer);
  EXPECT_EQ(pc::get_vector(0x0C), old_serial);
  // 65536 is the full count the BIOS uses for its 18.2 Hz clock.
  EXPECT_EQ(machine().pit().count(0), 65536u);
  EXPECT_EQ(rt.page_shown, 1);
  EXPECT_EQ(pc::inp(dtt::kCom1 + 4) & 1, 0);
}

}  // namespace
