// The receive log: 256-byte blocks while receiving, the rest at the close,
// and a write that fails under a file-size limit.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/teleterm_machine.h"
#include "tests/support/run.h"
#include "teleterm/rx_decoder.h"
#include "teleterm/tx_path.h"
#include "teleterm/xfer.h"

namespace {

using MachineTest = testsupport::TeletermMachineTest;
using testsupport::read_file;
using testsupport::TempDir;

pc::Vector old_timer = nullptr;
bool box_shown = false;

void watch_box() {
  if (MachineTest::screen_text(9, 1, 78).find("RX.TXT: File too large") != std::string::npos)
    box_shown = true;
  old_timer();
}

class LogTest : public MachineTest {
 protected:
  TempDir dir;
  std::string path = dir.file("RX.TXT");
  std::string text;

  void open_log() {
    std::snprintf(term.xfer_name, sizeof term.xfer_name, "%s", path.c_str());
    int handle = pc::dos_creat(path.c_str());
    ASSERT_GT(handle, 0);
    term.file_handle = int16_t(handle);
    term.file_active = 1;
    term.xfer_is_log = 1;
    term.log_count = 0;
  }
  void log(int n) {
    for (int i = 0; i < n; ++i) {
      char c = i % 40 == 39 ? '\n' : char('A' + i % 26);
      text += c;
      log_char(uint8_t(c));
    }
  }
};

TEST_F(LogTest, FullBlocksGoOutWhileReceivingTheRestAtTheClose) {
  open_log();
  log(255);
  EXPECT_EQ(read_file(path).size(), 0u);
  log(45);
  EXPECT_EQ(read_file(path), text.substr(0, 256));
  EXPECT_EQ(term.log_count, 44);
  xfer_stop();
  EXPECT_EQ(read_file(path), text);
  EXPECT_EQ(term.file_active, 0);
  EXPECT_EQ(term.file_handle, 0);
}

TEST_F(LogTest, TransmitEchoIsNotLogged) {
  open_log();
  term.tx_mode = 1;
  log(300);
  EXPECT_EQ(term.log_count, 0);
  term.tx_mode = 0;
  xfer_stop();
  EXPECT_EQ(read_file(path), "");
}

// The limit lets the first block and 44 bytes of the second reach the
// disk; the failed write closes the log, the box names the file and the
// reason, a key dismisses it, and reception goes on without a log.
TEST_F(LogTest, WriteBeyondTheFileSizeLimitClosesTheLogAndTellsTheOperator) {
  auto child = [this] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{300, 300};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::exit(10);
    keys("0.5 Enter\n");
    // The box stands only while it waits for the key: the timer tick
    // looks at the screen meanwhile.
    old_timer = pc::get_vector(0x08);
    pc::set_vector(0x08, watch_box);
    open_log();
    log(511);
    if (term.file_active != 1 || read_file(path).size() != 256) std::exit(11);
    log(1);  // the second block fails
    if (term.file_active || term.file_handle || term.log_count || term.xfer_is_log) std::exit(12);
    if (read_file(path) != text.substr(0, 300)) std::exit(13);
    if (screen_text(5, 28, 8) != "Disk OFF") std::exit(14);
    if (!box_shown) std::exit(15);
    pc::set_vector(0x08, old_timer);
    log(300);  // no log open any more: nothing written, nothing shown
    xfer_stop();
    if (read_file(path).size() != 300) std::exit(16);
    std::exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
