/*
 * Checks what the transmitter puts out by feeding characters to tx_char on an emulated PC.
 * transmit() chooses the code and turns transmission on, send() feeds text and runs the machine
 * until nothing is pending, and a recording timer handler notes the frames in started_frames,
 * which codes() reduces to bare character codes. That list is a global because the handler is a
 * plain function, so a test that compares several runs clears it between them.
 */
#include "teleterm/tx_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/screen.h"
#include "teleterm/freq_plan.h"
#include "tests/support/teleterm_machine.h"
#include "teleterm/rx_decoder.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"

namespace {

// Frames as the transmit tick starts them: recorded when their first bit
// is about to go out.
std::vector<uint16_t> started_frames;
void recording_tx_tick() {
  const SigDriver& d = sig_driver;
  // A bit counter still at its full length with no hold left means the frame has not begun;
  // looking after tx_tick_isr would be too late.
  if (d.tx_frame != sigport::kTxIdle && d.tx_hold == 0 && d.tx_bit == int16_t(d.tx_bits))
    started_frames.push_back(d.tx_frame);
  tx_tick_isr();
}

class TxPathTest : public testsupport::TeletermMachineTest {
 protected:
  void SetUp() override {
    TeletermMachineTest::SetUp();
    start_driver();
    set_tones(850);
    started_frames.clear();
  }
  void transmit(int code_mode) {
    set_code_mode(code_mode);
    set_tx_mode(1);
    // Must follow set_tx_mode(1), which installs tx_tick_isr on this vector and would replace the
    // recorder.
    pc::set_vector(0x08, recording_tx_tick);
  }
  void send(const std::string& text) {
    for (char c : text) tx_char(uint8_t(c));
    ASSERT_TRUE(run_until([] { return sig_tx_pending() == sigport::kTxIdle; }));
    run_ticks(20);
  }
  std::vector<int> codes() const {
    std::vector<int> out;
    // Bit 0 is dropped along with the stop bits: a Baudot A, code 24 with stop bit 1 below it, is
    // 49 and gives 24 again.
    for (uint16_t f : started_frames) out.push_back((f & ~term.stop_mask) >> 1);
    return out;
  }
  std::string window_row(int row, int columns = 80) const {
    // A row is 80 cells of character and attribute, 160 bytes, so row 24 starts at 3840 and the
    // text is in the even bytes.
    const uint8_t* cells = pc::far_ptr(scr_segment, uint16_t(row * 160));
    std::string s;
    for (int c = 0; c < columns; ++c) s += char(cells[2 * c]);
    return s;
  }
};

TEST_F(TxPathTest, BaudotSendsTheShiftCodesACharacterNeeds) {
  // 27 shifts to figures and 31 to letters. In "5 5" the space (4) is sent in letters, so the
  // second 5 (1) needs its 27 again.
  struct Case {
    const char* name;
    uint8_t qrm;
    std::string text;
    std::vector<int> codes;
  } cases[] = {
      {"figures around a space", 0, "5 5", {27, 1, 31, 4, 27, 1}},
      {"QRM shift before every character", 1, "AB", {31, 24, 31, 19}},
      {"CR from figures", 0, "5\r", {27, 1, 31, 2, 8}},
      {"lower case as upper case", 0, "ab", {24, 19}},
      {"letters and figures", 0, "A1/B", {24, 27, 29, 23, 31, 19}},
      {"no Baudot code", 0, "#*_|@\x7f\xb1\xff", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    started_frames.clear();
    term.qrm_mode = c.qrm;
    transmit(0);  // always starts in letters shift
    send(c.text);
    EXPECT_EQ(codes(), c.codes);
    for (uint16_t f : started_frames) EXPECT_EQ(f & 1, 1) << "stop bit of frame " << f;
    set_tx_mode(0);
  }
}

TEST_F(TxPathTest, AsciiSendsCrLfAndFramesWithTheStopBitOfTheWidth) {
  transmit(1);
  send("A\r");
  // A is 0x41, which shifted past the start bit is 0x82, and the stop bit at 0x100 makes 0x182.
  // Eight data bits move the stop bit up to 0x200.
  EXPECT_EQ(started_frames, (std::vector<uint16_t>{0x182, (13 << 1) | 0x100, (10 << 1) | 0x100}));
  set_tx_mode(0);
  started_frames.clear();
  transmit(2);
  send("\xe9");
  EXPECT_EQ(started_frames, (std::vector<uint16_t>{(0xE9 << 1) | 0x200}));
}

TEST_F(TxPathTest, EchoShowsTheSentTextInTheReceiveWindow) {
  transmit(0);
  send("RY 5 5");
  EXPECT_EQ(window_row(24, 7), "RY 5 5\xb1");
  set_tx_mode(0);
  transmit(1);
  // Back to column 0, or the second echo would go on behind the first.
  term.rx_col = 0;
  send("ok");
  EXPECT_EQ(window_row(24, 3), "ok\xb1");
}

TEST_F(TxPathTest, AsciiNulIsSentWithoutAnEcho) {
  transmit(1);
  send(std::string(1, '\0'));
  EXPECT_EQ(started_frames, (std::vector<uint16_t>{0x100}));
  EXPECT_EQ(term.rx_col, 0);
}

TEST_F(TxPathTest, BracketReturnsToReceiveAndTheRestIsDropped) {
  transmit(0);
  for (char c : std::string("AB]CDEFGH")) tx_char(uint8_t(c));  // must not wait for ever
  EXPECT_EQ(term.tx_mode, 0);
  // B, handed over just before "]", went out with its stop bit first.
  EXPECT_EQ(codes(), (std::vector<int>{24, 19}));
  EXPECT_EQ(sig_driver.tx_hold, 0);
  run_ticks(200);
  EXPECT_EQ(codes().size(), 2u);
  EXPECT_EQ(sig_tx_pending(), sigport::kTxIdle);
  EXPECT_EQ(pc::get_vector(0x08), &rx_tick_isr);
  EXPECT_EQ(machine().in(testsupport::kCom1 + 4) & 0x01, 0);  // DTR off
}

TEST_F(TxPathTest, F1CutsTheFrameInProgress) {
  transmit(0);
  tx_char('A');
  tx_char('B');
  set_tx_mode(0);
  run_ticks(200);
  EXPECT_EQ(codes(), std::vector<int>{24});
}

TEST_F(TxPathTest, SwitchingDirectionsKeysDtrToneAndUartInterrupt) {
  term.letters = 0;
  set_tx_mode(1);
  EXPECT_EQ(term.letters, 1);
  EXPECT_EQ(pc::get_vector(0x08), &tx_tick_isr);
  EXPECT_EQ(machine().in(testsupport::kCom1 + 4) & 0x01, 0x01);
  EXPECT_EQ(machine().in(0x61) & 0x03, 0x03);
  // Bit 4 of the interrupt mask is IRQ4: clear lets the UART interrupt through in transmit, set
  // blocks it in receive.
  EXPECT_EQ(machine().in(0x21) & 0x10, 0);
  set_tx_mode(0);
  EXPECT_EQ(pc::get_vector(0x08), &rx_tick_isr);
  EXPECT_EQ(machine().in(testsupport::kCom1 + 4) & 0x01, 0);
  EXPECT_EQ(machine().in(0x61) & 0x03, 0);
  EXPECT_EQ(machine().in(0x21) & 0x10, 0x10);
  // The speaker stays off in transmit when the monitor is switched off.
  sig_driver.spk_enable = 0;
  set_tx_mode(1);
  EXPECT_EQ(machine().in(0x61) & 0x03, 0);
}

TEST_F(TxPathTest, IdleLtrsOnlyInBaudotWithSync) {
  term.sync_idle = 1;
  transmit(0);
  for (int i = 0; i < 5; ++i) {
    tx_idle_ltrs();
    ASSERT_TRUE(run_until([] { return sig_tx_pending() == sigport::kTxIdle; }));
  }
  run_ticks(20);
  EXPECT_EQ(codes(), std::vector<int>(5, 31));
  set_tx_mode(0);
  started_frames.clear();
  transmit(1);
  tx_idle_ltrs();
  run_ticks(100);
  EXPECT_TRUE(started_frames.empty());
}

}  // namespace
