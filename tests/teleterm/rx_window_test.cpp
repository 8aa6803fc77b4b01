/*
 * Feeds received characters one at a time through rx_put and checks where they end up: in the
 * receive window, the Baudot code strip, the printer or the log file. The fixture clears the
 * screen after the base set-up, and row() reads the result straight from screen memory. The tests
 * pick the path by setting fields of the shared term state, so code_mode, printer_on and the file
 * fields must be in place before show() runs.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/screen.h"
#include "tests/support/teleterm_machine.h"
#include "tests/support/run.h"
#include "teleterm/rx_decoder.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"
#include "teleterm/tx_path.h"
#include "teleterm/xfer.h"

namespace {

class RxWindowTest : public testsupport::TeletermMachineTest {
 protected:
  void SetUp() override {
    TeletermMachineTest::SetUp();
    scr_clear();
  }
  std::string row(int r) const {
    // A row is 160 bytes, character and attribute in turn, so row 24 starts at offset 3840. Only
    // trailing blanks and zero cells are cut; leading blanks stay, which lets "  C" prove a
    // column.
    const uint8_t* cells = pc::far_ptr(scr_segment, uint16_t(r * 160));
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(cells[2 * c]);
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
  }
  void show(const std::string& text) {
    for (char c : text) rx_put(uint8_t(c));
  }
};

TEST_F(RxWindowTest, LineEndsAndWrapFollowTheWindowRules) {
  const std::string cursor = "\xb1";
  struct Case {
    const char* name;
    std::string text;
    std::string row23, row24;
  } cases[] = {
      {"CR LF", "AB\r\nC", "AB", "C" + cursor},
      {"LF CR", "AB\n\rC", "AB", "C" + cursor},
      {"CR alone", "AB\rC", "AB", "C" + cursor},
      {"LF alone keeps the column", "AB\nC", "AB", "  C" + cursor},
      {"CR CR LF", "AB\r\r\nC", "AB", "C" + cursor},
      {"80th character wraps", std::string(80, 'x') + "y", std::string(80, 'x'), "y" + cursor},
      {"control glyphs are shown", "\x01\x07", "", "\x01\x07" + cursor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // State and screen both start afresh, or the text of the previous case would still stand in
    // rows 23 and 24.
    term_reset();
    term.status_on = 0;
    term.win_top = 13;
    term.code_mode = 1;
    scr_clear();
    show(c.text);
    EXPECT_EQ(row(23), c.row23);
    EXPECT_EQ(row(24), c.row24);
  }
}

TEST_F(RxWindowTest, BaudotShiftCodesSwitchTheTableAndFillTheStrip) {
  term.status_on = 1;
  draw_screen();
  // Code 16 gives E, then 3 once 27 has switched to figures; the closing 2 and 8 move that line up
  // to row 23.
  for (uint8_t code : {16, 27, 16, 31, 4, 2, 8}) rx_put(code);
  EXPECT_EQ(row(23), "E3");
  EXPECT_EQ(term.letters, 1);
  // Newest code at the right: E/3, FIGS, E/3, LTRS, space, CR, LF.
  const int n = tt::kStripCells;
  std::string a(term.strip_a + n - 7, term.strip_a + n), b(term.strip_b + n - 7, term.strip_b + n);
  EXPECT_EQ(a, std::string("EFE  \x1b\x18"));
  EXPECT_EQ(b, std::string("3 3L \x1b\x18"));
}

class RecordingPrinter : public pc::PrinterSink {
 public:
  std::string bytes;
  uint8_t print(int, uint8_t byte) override {
    bytes += char(byte);
    return 0x90;
  }
};

TEST_F(RxWindowTest, PrinterGetsTheShownTextWithLineFeedsButNoReturns) {
  auto printer = std::make_shared<RecordingPrinter>();
  machine().attach_printer(printer);
  term.code_mode = 1;
  term.printer_on = 1;
  show("CQ\r\nDE X\r\n");
  EXPECT_EQ(printer->bytes, "CQ\nDE X\n");
}

TEST_F(RxWindowTest, ReceiveLogIsWrittenInBlocksOf256AndFlushedOnStop) {
  testsupport::TempDir dir;
  std::string path = dir.file("LOG.TXT");
  term.code_mode = 1;
  term.file_handle = int16_t(pc::dos_creat(path.c_str()));
  ASSERT_GT(term.file_handle, 0);
  term.file_active = 1;
  term.xfer_is_log = 1;
  std::string text;
  for (int i = 0; i < 300; ++i) text += char('A' + i % 26);
  // Of the 300 characters 256 reach the disk as one block; the other 44 wait until xfer_stop
  // writes them out.
  show(text);
  EXPECT_EQ(std::filesystem::file_size(path), 256u);
  xfer_stop();
  EXPECT_EQ(term.file_active, 0);
  EXPECT_EQ(term.file_handle, 0);
  std::ifstream in(path, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, text);
}

}  // namespace
