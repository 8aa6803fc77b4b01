#include "teleterm/editor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/screen.h"
#include "tests/support/teleterm_machine.h"
#include "platform/bios.h"
#include "teleterm/keyboard.h"
#include "tests/support/run.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"
#include "teleterm/tx_path.h"

namespace {

std::vector<uint16_t> frames;
void recording_tx_tick() {
  const SigDriver& d = sig_driver;
  if (d.tx_frame != sigport::kTxIdle && d.tx_hold == 0 && d.tx_bit == int16_t(d.tx_bits))
    frames.push_back(d.tx_frame);
  tx_tick_isr();
}

class EditorTest : public testsupport::TeletermMachineTest {
 protected:
  void SetUp() override {
    TeletermMachineTest::SetUp();
    start_driver();
    set_code_mode(0);
    frames.clear();
    ed_open();
  }
  void type(const std::string& text) {
    for (char c : text) ed_key(uint8_t(c));
  }
  std::string line(int y) const {
    const uint8_t* l = term.editor_text[y];
    return std::string(reinterpret_cast<const char*>(l), strnlen(reinterpret_cast<const char*>(l), 80));
  }
  std::string screen_row(int r, int n = 80) const {
    const uint8_t* cells = pc::far_ptr(scr_segment, uint16_t(r * 160));
    std::string s;
    for (int c = 0; c < n; ++c) s += char(cells[2 * c]);
    return s;
  }
  std::vector<int> codes() const {
    std::vector<int> out;
    for (uint16_t f : frames) out.push_back(f >> 1);
    return out;
  }
  void drain() {
    ASSERT_TRUE(run_until([] { return sig_tx_pending() == sigport::kTxIdle; }));
    run_ticks(20);
  }
};

TEST_F(EditorTest, TypingWrapsAtColumn79WithoutALineEnd) {
  type(std::string(80, 'x') + "y");
  EXPECT_EQ(line(0), std::string(80, 'x'));
  EXPECT_EQ(line(1), "y");
  EXPECT_EQ(term.ed_x, 1);
  EXPECT_EQ(term.ed_y, 1);
  EXPECT_EQ(screen_row(1, 2), "y\xb1");  // the cursor on the empty cell
  EXPECT_EQ(screen_row(12, 29), "\xcd\xcd\xcd\xcd\xcd\xcd\xcd EDIT   X:  2   Y:  2 ");
}

TEST_F(EditorTest, EnterInMidLineDiscardsTheRestOfTheLine) {
  type("HELLO");
  ed_key(keycode::kHome);
  ed_key(keycode::kRight);
  ed_key(keycode::kRight);
  ed_key(keycode::kEnter);
  EXPECT_EQ(line(0), "HE\n");
  EXPECT_EQ(line(1), "");
  EXPECT_EQ(term.ed_x, 0);
  EXPECT_EQ(term.ed_y, 1);
  EXPECT_EQ(screen_row(0, 6), "HE\n   ");
}

TEST_F(EditorTest, ArrowsStayOffEmptyCellsAndEndLeavesAFullLine) {
  type("HELLO");
  ed_key(keycode::kRight);  // column 5 is empty
  EXPECT_EQ(term.ed_x, 5);
  ed_key(keycode::kDown);
  EXPECT_EQ(term.ed_y, 0);
  ed_key(keycode::kLeft);
  EXPECT_EQ(term.ed_x, 4);
  ed_key(keycode::kRight);  // the empty cell behind the text is out of reach
  EXPECT_EQ(term.ed_x, 4);
  ed_key(keycode::kEnd);
  EXPECT_EQ(term.ed_x, 5);
  ed_key(keycode::kF6);
  type(std::string(80, 'z'));
  ed_key(keycode::kUp);
  ed_key(keycode::kHome);
  ed_key(keycode::kEnd);
  EXPECT_EQ(term.ed_x, 0);
  EXPECT_EQ(term.ed_y, 1);
}

TEST_F(EditorTest, DeleteBackspaceAndLineDelete) {
  type("ABCD");
  ed_key(keycode::kBackspace);
  EXPECT_EQ(line(0), "ABC");
  ed_key(keycode::kHome);
  ed_key(keycode::kDel);
  EXPECT_EQ(line(0), "BC");
  EXPECT_EQ(screen_row(0, 4), "BC  ");
  ed_key(keycode::kEnd);
  ed_key(keycode::kEnter);
  type("second");
  EXPECT_EQ(line(0), "BC\n");
  ed_key(keycode::kHome);
  ed_key(keycode::kUp);
  ed_key(keycode::kF5);
  EXPECT_EQ(line(0), "second");
  EXPECT_EQ(line(11), "");
}

TEST_F(EditorTest, InsertTextSkipsControlCharacters) {
  type("<>");
  ed_key(keycode::kLeft);
  ed_insert_text("CQ\rDE");
  EXPECT_EQ(line(0), "<CQDE>");
  EXPECT_EQ(term.ed_x, 5);
}

TEST_F(EditorTest, StoredTextsAndTheTimeGoIntoTheText) {
  std::memcpy(term.shorty[1], "LINE1\rLINE2", 12);
  ed_key(keycode::kAlt1 + 1);
  EXPECT_EQ(line(0), "LINE1LINE2");
  EXPECT_EQ(term.ed_x, 10);
  ed_key(keycode::kEnter);
  ed_key(keycode::kCtrlT);
  EXPECT_EQ(line(1).size(), 20u);
  EXPECT_EQ(line(1).substr(10, 2), "  ");
}

TEST_F(EditorTest, LiveSendFollowsTheCursorAndBracketEndsIt) {
  type("RY");
  ed_key(keycode::kF1);
  EXPECT_EQ(term.tx_mode, 1);
  EXPECT_EQ(term.live_send, 1);
  pc::set_vector(0x08, recording_tx_tick);
  auto pump = [&] {
    for (int i = 0; i < 2000 && (term.send_x != term.ed_x || term.send_y != term.ed_y); ++i) {
      ed_send_next();
      machine().idle();
    }
    drain();
  };
  pump();
  EXPECT_EQ(codes(), (std::vector<int>{10, 21}));
  ed_key(keycode::kEnter);
  type("5");
  pump();
  EXPECT_EQ(codes(), (std::vector<int>{10, 21, 2, 8, 27, 1}));
  type("]");
  pump();
  EXPECT_EQ(term.tx_mode, 0);
  EXPECT_EQ(term.live_send, 0);
}

TEST_F(EditorTest, SendAllSendsEveryLineAndBracketReturnsToReceive) {
  ed_key(keycode::kEsc);
  EXPECT_EQ(term.editor_active, 0);
  std::memcpy(term.editor_text[0], "CQ\n", 3);
  std::memcpy(term.editor_text[1], "DE]X", 4);
  std::memcpy(term.editor_text[2], "MORE", 4);
  set_tx_mode(1);
  pc::set_vector(0x08, recording_tx_tick);
  ed_send_all();
  run_ticks(200);
  EXPECT_EQ(term.tx_mode, 0);
  EXPECT_EQ(term.editor_sending, 0);
  EXPECT_EQ(codes(), (std::vector<int>{14, 29, 2, 8, 18, 16}));
}

TEST_F(EditorTest, SendAllStopsOnF10) {
  ed_key(keycode::kEsc);
  std::memcpy(term.editor_text[0], "RYRYRYRYRYRYRYRYRY", 18);
  set_tx_mode(1);
  pc::set_vector(0x08, recording_tx_tick);
  machine().bios().push_key(0x4400);  // F10
  ed_send_all();
  EXPECT_EQ(term.tx_mode, 0);
  EXPECT_EQ(term.editor_sending, 0);
  EXPECT_TRUE(frames.empty());
}

class EditorFileTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    ed_key(keycode::kEsc);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd_), 0);
    EditorTest::TearDown();
  }
  void press_enter() { machine().bios().push_key(0x1C0D); }
  testsupport::TempDir dir_;
  char old_cwd_[4096];
};

TEST_F(EditorFileTest, SaveWritesExactly960BytesAndLoadReadsThemBack) {
  std::memcpy(term.editor_text[0], "HELLO\n", 6);
  term.editor_text[11][79] = 'Z';
  press_enter();  // accept the offered name EDIT
  ed_save();
  std::ifstream in(dir_.file("EDIT.EDF"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 960u);
  EXPECT_EQ(bytes.substr(0, 6), "HELLO\n");
  EXPECT_EQ(bytes[959], 'Z');
  std::memset(term.editor_text, 0, 960);
  term.ed_x = 5;
  press_enter();
  ed_load();
  EXPECT_EQ(line(0), "HELLO\n");
  EXPECT_EQ(term.editor_text[11][79], 'Z');
  EXPECT_EQ(term.ed_x, 0);
  EXPECT_STREQ(term.edf_name, "EDIT.EDF");
}

TEST_F(EditorFileTest, ShortFileLoadsItsBytesAndReportsIt) {
  {
    std::ofstream out(dir_.file("SHORT.EDF"), std::ios::binary);
    out << std::string(100, 'q');
  }
  std::memset(term.editor_text, 'k', 960);
  std::snprintf(term.edf_name, sizeof term.edf_name, "SHORT.EDF");
  press_enter();
  press_enter();  // the error box waits for a key
  ed_load();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(term.editor_text[0]), 100), std::string(100, 'q'));
  EXPECT_EQ(term.editor_text[1][20], 'k');
  EXPECT_EQ(term.editor_text[11][79], 'k');
}

TEST_F(EditorFileTest, MissingFileIsReportedAndChangesNothing) {
  std::snprintf(term.edf_name, sizeof term.edf_name, "NONE.EDF");
  std::memcpy(term.editor_text[0], "KEEP", 4);
  press_enter();
  press_enter();
  ed_load();
  EXPECT_EQ(line(0), "KEEP");
}

}  // namespace
