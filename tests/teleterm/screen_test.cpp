/*
 * Draws the status screen on a simulated machine and compares screen memory, characters and
 * attributes, with the expected layout. The tests set fields of the global term state, call a
 * drawing function such as draw_screen, tune_refresh or strip_push, and read the cells back at
 * segment 0xB800. The prompt tests work the other way round: keys are queued first, then
 * prompt_line consumes them and its buffer is checked. The machine has to exist before the screen
 * is initialised or read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/screen.h"
#include "platform/bios.h"
#include "platform/machine.h"
#include "teleterm/prompt.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"

namespace {

// Colour set of the screen library in mode 3.
constexpr uint8_t kNormal = 0x02;
constexpr uint8_t kFrame = 0x0C;
constexpr uint8_t kHigh = 0x0E;
constexpr uint8_t kBlink = 0x8E;

class Screen : public ::testing::Test {
 protected:
  // The order matters: machine, then term defaults, then an empty screen. The tuning bar test
  // calls this again to get a clean start for each of its cases.
  void SetUp() override {
    machine = std::make_unique<pc::Machine>(pc::MachineConfig{});
    term_reset();
    scr_init();
    scr_clear();
  }
  void TearDown() override { machine.reset(); }

  // A cell takes two bytes, the character first and its attribute after it. Row 3, column 11 is
  // cell 251, so the character is at offset 502 and the attribute at 503.
  static uint8_t cell(int row, int col) { return pc::peekb(0xB800, uint16_t((row * 80 + col) * 2)); }
  static uint8_t attr(int row, int col) {
    return pc::peekb(0xB800, uint16_t((row * 80 + col) * 2 + 1));
  }
  static std::string text(int row, int col, size_t len) {
    std::string s;
    for (size_t i = 0; i < len; ++i) s += char(cell(row, col + int(i)));
    return s;
  }
  // The message names the field; every cell must carry the attribute.
  static void expect_field(int row, int col, const std::string& want, uint8_t want_attr) {
    EXPECT_EQ(text(row, col, want.size()), want) << "row " << row << " col " << col;
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(attr(row, col + int(i)), want_attr) << want << " at col " << col + int(i);
  }
  // Each word is a BIOS key: scan code in the high byte, character in the low byte, so 0x2E63 is
  // "c". The assertion ends only this helper, not the calling test, when the key queue refuses a
  // word.
  void type(std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) ASSERT_TRUE(machine->bios().push_key(w));
  }

  std::unique_ptr<pc::Machine> machine;
};

TEST_F(Screen, EveryStatusFieldStandsAtItsPlaceWithItsAttribute) {
  // 2125 is the mark of 1275 plus the shift of 850, so the MRK, SPC and SFT fields below agree
  // with each other.
  term.space_hz = 2125;
  draw_screen();
  struct Field {
    int row, col;
    const char* text;
    uint8_t attr;
  } fields[] = {
      {3, 1, " 50 Baud", kHigh},   {3, 11, "ANALOG ", kHigh},  {3, 19, "MRK:1275", kHigh},
      {3, 28, " Baudot ", kHigh},  {3, 38, "EDITOR", kNormal}, {3, 74, "sync", kNormal},
      {5, 2, "REVERS", kHigh},     {5, 10, "MEASBAUD", kNormal}, {5, 19, "SPC:2125", kHigh},
      {5, 28, "Disk OFF", kNormal}, {5, 37, "TX  EDIT", kNormal}, {5, 74, "qrm", kNormal},
      {7, 4, "LE", kHigh},         {7, 13, "RX", kHigh},       {7, 19, "SFT: 850", kHigh},
      {7, 28, "PRT  OFF", kNormal}, {7, 37, "TX  TIME", kNormal},
      {3, 46, "SHORTY 1", kNormal}, {5, 46, "SHORTY 2", kNormal}, {7, 46, "SHORTY 3", kNormal},
      {3, 55, "SHORTY 4", kNormal}, {5, 55, "SHORTY 5", kNormal}, {7, 55, "SHORTY 6", kNormal},
      {3, 64, "SHORTY 7", kNormal}, {5, 64, "SHORTY 8", kNormal}, {7, 64, "SHORTY 9", kNormal},
      {9, 75, "LE", kNormal},      {11, 75, "FI", kNormal},
  };
  for (const Field& f : fields) expect_field(f.row, f.col, f.text, f.attr);
  // The title is searched for within columns 23 to 77, so its exact column is left open; only the
  // attribute is tied to column 23.
  std::string title = text(1, 23, 55);
  EXPECT_NE(title.find("TELETERM V1.0"), std::string::npos) << title;
  EXPECT_EQ(attr(1, 23), kFrame);
}

TEST_F(Screen, GridFramesAndScaleUseTheBoxCharacters) {
  draw_screen();
  for (int col : {0, 9, 18, 27, 36, 45, 54, 63, 72, 79}) {
    for (int row : {3, 5, 7}) EXPECT_EQ(cell(row, col), 0xBA) << row << "," << col;
  }
  struct Cell {
    int row, col;
    uint8_t ch, attr;
  } cells[] = {
      {0, 0, 0xC9, kNormal},  {0, 79, 0xBB, kNormal}, {0, 1, 0xCD, kNormal}, {0, 2, 0xCB, kFrame},
      {0, 17, 0xCB, kFrame},  {0, 18, 0xCD, kNormal}, {1, 0, 0xBA, kNormal}, {1, 1, 0xDB, kFrame},
      {1, 18, 0xDB, kFrame},  {1, 79, 0xBA, kNormal}, {2, 0, 0xCC, kNormal}, {2, 2, 0xCA, kFrame},
      {2, 9, 0xCE, kFrame},   {2, 17, 0xCA, kFrame},  {2, 18, 0xCB, kNormal}, {2, 72, 0xCB, kNormal},
      {2, 79, 0xB9, kNormal}, {4, 0, 0xCC, kNormal},  {4, 9, 0xCE, kNormal}, {4, 78, 0xCD, kNormal},
      {6, 45, 0xCE, kNormal}, {8, 0, 0xCC, kNormal},  {8, 9, 0xCA, kNormal}, {8, 72, 0xCE, kNormal},
      {8, 79, 0xB9, kNormal}, {9, 0, 0xBA, kNormal},  {9, 72, 0xBA, kNormal}, {9, 79, 0xBA, kNormal},
      {10, 0, 0xCC, kNormal}, {10, 1, 0xCD, kNormal}, {10, 72, 0xCE, kNormal}, {10, 79, 0xB9, kNormal},
      {11, 72, 0xBA, kNormal}, {12, 0, 0xC8, kNormal}, {12, 72, 0xCA, kNormal}, {12, 79, 0xBC, kNormal},
  };
  for (const Cell& c : cells) {
    EXPECT_EQ(cell(c.row, c.col), c.ch) << "row " << c.row << " col " << c.col;
    EXPECT_EQ(attr(c.row, c.col), c.attr) << "row " << c.row << " col " << c.col;
  }
}

TEST_F(Screen, FieldsFollowTheSettings) {
  term.baud = 300;
  term.code_mode = 2;
  term.sync_idle = 1;
  term.qrm_mode = 1;
  term.tx_mode = 1;
  term.polarity[1] = 0;
  term.letters = 0;
  term.detector = 0;
  term.printer_on = 1;
  // One character in the first editor line is enough to highlight EDITOR.
  term.editor_text[0][0] = 'A';
  // Three bytes include the terminating zero, so the stored text is complete.
  std::memcpy(term.shorty[8], "73", 3);
  draw_screen();
  expect_field(3, 1, "300 Baud", kHigh);
  expect_field(3, 11, "DIGITAL", kHigh);
  expect_field(3, 28, " ASCII_8", kHigh);
  expect_field(3, 38, "EDITOR", kHigh);
  expect_field(3, 74, "SYNC", kHigh);
  expect_field(5, 2, "NORMAL", kHigh);
  expect_field(5, 74, "QRM", kHigh);
  expect_field(7, 4, "FI", kHigh);
  expect_field(7, 13, "TX", kBlink);
  expect_field(7, 28, "PRT   ON", kHigh);
  expect_field(7, 64, "SHORTY 9", kHigh);
  // The second argument makes the field blink: 0x0E | 0x82 is 0x8E, the same value as kBlink.
  show_shorty(8, 1);
  expect_field(7, 64, "SHORTY 9", uint8_t(kHigh | 0x82));
  show_measure(1);
  expect_field(5, 10, "MEASBAUD", kBlink);
}

TEST_F(Screen, CodeFieldStaysUntouchedForUnknownModes) {
  // No name is drawn for mode 5, so the eight cells keep the blanks and the normal attribute left
  // by scr_clear.
  term.code_mode = 5;
  draw_screen();
  expect_field(3, 28, "        ", kNormal);
}

TEST_F(Screen, TuningBarLightsTheNewestTraceLenPlusOneLevels) {
  // The bar covers the newest trace_len + 1 readings. With trace_len 4 these are levels 11 to 15,
  // five columns; from 15 on all sixteen levels are lit, and a negative length still shows the
  // newest one.
  struct Case {
    int trace_len;
    int lit;
  } cases[] = {{0, 1}, {4, 5}, {15, 16}, {63, 16}, {200, 16}, {-5, 1}};
  for (const Case& c : cases) {
    SetUp();
    term.trace_len = int16_t(c.trace_len);
    // The levels run from 0 to 15 four times, so the last reading is 15 and lights column 2 + 15 =
    // 17.
    for (int i = 0; i < 64; ++i) {
      term.last_level = uint8_t(i % 16);
      tune_refresh();
    }
    int lit = 0;
    for (int col = 2; col < 18; ++col) lit += cell(1, col) == 0xDB;
    EXPECT_EQ(lit, c.lit) << "trace_len " << c.trace_len;
    EXPECT_EQ(cell(1, 2 + 15), 0xDB) << "newest level 15 at column 17";
    EXPECT_EQ(attr(1, 17), kHigh);
  }
  term.last_level = 200;  // out of range: recorded, never drawn
  tune_refresh();
  EXPECT_EQ(term.tune_history[0], 200);
}

TEST_F(Screen, StripShowsTheNewestCodeAtColumn71) {
  draw_screen();
  strip_push('A', '-', kNormal);
  strip_push('F', ' ', kHigh);
  EXPECT_EQ(cell(9, 71), 'F');
  EXPECT_EQ(attr(9, 71), kHigh);
  EXPECT_EQ(cell(9, 70), 'A');
  EXPECT_EQ(cell(11, 70), '-');
  EXPECT_EQ(attr(11, 69), 0) << "unused columns stay invisible";
  // 80 pushes are more than the strip has columns, so the old codes are pushed out at the left and
  // column 72 must still hold the frame.
  for (int i = 0; i < 80; ++i) strip_push('X', 'Y', kNormal);
  EXPECT_EQ(cell(9, 1), 'X');
  EXPECT_EQ(cell(9, 72), 0xBA) << "the strip ends before the frame";
}

TEST_F(Screen, PromptLineEditsWithinItsLimit) {
  term.status_on = 1;
  // "AB" plus "c" and "d" fills the limit of 4, so "e" and "f" are dropped. Backspace then removes
  // "d" and "g" takes its place. The array leaves room for the terminating zero, which the limit
  // does not count.
  char buffer[6] = "AB";
  // "c", "d", "e", "f" (one beyond the limit of 4), Backspace, "g", Enter.
  type({0x2E63, 0x2064, 0x1265, 0x2166, 0x0E08, 0x2267, 0x1C0D});
  prompt_line("name: ", buffer, 4);
  EXPECT_STREQ(buffer, "ABcg");
  EXPECT_EQ(term.status_on, 1);
  expect_field(3, 1, " 50 Baud", kHigh);  // the status screen is back
}

TEST_F(Screen, PromptLineBackspaceStopsAtTheStart) {
  char buffer[4] = "X";
  // The first Backspace removes "X" and the other two find an empty buffer; they must not move in
  // front of its start.
  type({0x0E08, 0x0E08, 0x0E08, 0x011B, 0x3B00, 0x1E61, 0x1C0D});  // Esc and F1 ignored
  prompt_line("> ", buffer, 3);
  EXPECT_STREQ(buffer, "a");
}

TEST_F(Screen, PromptLineRedrawsTheStatusRowsEvenWhenTheStatusScreenIsOff) {
  term.status_on = 0;
  char buffer[4] = "";
  // Enter alone accepts the empty text, so any status field seen afterwards was drawn by the
  // prompt itself.
  type({0x1C0D});
  prompt_line("? ", buffer, 3);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(term.status_on, 0);
  expect_field(7, 13, "RX", kHigh);
}

}  // namespace
