/*
 * Drives teleterm through the tmux command line: the helpers build shell commands, run() executes
 * them, and the captured pane is searched for text and colour escapes. SetUp must choose the
 * socket name first, since the later tmux commands are addressed by it. The program's end is seen
 * by rc.txt, which appears only after teleterm has returned.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/run.h"

namespace {

using testsupport::bin;
using testsupport::run;

// Runs teleterm in a detached 80 x 25 tmux pane, as a user would, on a
// tmux server of its own.
class TeletermInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("tmux -V").exit_code != 0) GTEST_SKIP() << "tmux is not installed";
    // The process id keeps test runs at the same time on separate servers, so kill-server ends
    // only this one.
    socket = "rs-spine-" + std::to_string(getpid());
    ASSERT_EQ(run(bin("statcfg") + " write --serial-port 1 --serial-irq 4", dir.path()).exit_code, 0);
  }
  void TearDown() override { run(tmux("kill-server")); }

  std::string tmux(const std::string& args) const { return "tmux -L " + socket + " " + args; }

  std::string capture(const std::string& flags) const {
    return run(tmux("capture-pane -p " + flags + " -t spine")).output;
  }

  // Waits up to ten seconds of host time for `text` to appear.
  bool wait_for(const std::string& text) const {
    for (int i = 0; i < 100; ++i) {
      if (capture("").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  testsupport::TempDir dir;
  std::string socket;
};

TEST_F(TeletermInTmux, StatusScreenHasJoinedBoxesAndTheAttributeColours) {
  const std::string command = "cd '" + dir.path().string() + "' && LANG=C.UTF-8 TERM=tmux-256color " +
                              bin("teleterm") + "; echo $? > rc.txt";
  // An empty configuration keeps the user's tmux settings out. The box line is exactly 80 columns
  // (1 + 8 x 9 + 6 + 1), so a narrower pane would break it.
  ASSERT_EQ(run(tmux("-f /dev/null new-session -d -s spine -x 80 -y 25 \"" + command + "\"")).exit_code,
            0);
  ASSERT_TRUE(wait_for("SHORTY 9")) << capture("");

  const std::string text = capture("");
  EXPECT_NE(text.find("╠════════╬════════╬════════╬════════╬════════╬════════╬════════╬════════╬══════╣"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("║ 50 Baud║ ANALOG ║MRK:1275║ Baudot ║ EDITOR ║SHORTY 1║SHORTY 4║SHORTY 7║ sync ║"),
            std::string::npos)
      << text;
  // Colour set: normal 0x02 green, frame 0x0C bright red, highlight 0x0E yellow.
  const std::string colours = capture("-e");
  EXPECT_NE(colours.find("\x1b[93m 50 Baud\x1b[32m║"), std::string::npos) << colours;
  EXPECT_NE(colours.find("TELETERM V1.0"), std::string::npos);
  const size_t title = colours.find("TELETERM V1.0");
  const size_t red = colours.rfind("\x1b[91m", title);
  EXPECT_NE(red, std::string::npos);
  // Equal positions mean no escape between the red one, five characters long, and the title, so
  // the title is still red.
  EXPECT_EQ(colours.find("\x1b[", red + 5), colours.find("\x1b[", title)) << "title in the frame colour";

  run(tmux("send-keys -t spine S-F10"));
  for (int i = 0; i < 100 && !std::filesystem::exists(dir.file("rc.txt")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(testsupport::read_file(dir.file("rc.txt")), "0\n");
}

}  // namespace
