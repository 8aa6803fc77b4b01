/*
 * Runs the built teleterm in a real terminal and judges it by what tmux captures from the pane.
 * SetUp writes the serial settings into a temporary directory, the test starts the program there
 * and waits for a label before it reads text and colours, then a key ends it and rc.txt appears.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run.h"
#include "tests/support/tmux.h"

namespace {

using testsupport::bin;
using testsupport::run;

// Runs teleterm in a detached 80 x 25 tmux pane, as a user would, on a
// tmux server of its own.
class TeletermInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP leaves SetUp at once, and the test body is then skipped too.
    if (!testsupport::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(run(bin("statcfg") + " write --serial-port 1 --serial-irq 4", dir.path()).exit_code, 0);
  }

  std::string capture(const std::string& flags) const { return pane.screen(flags); }

  testsupport::TempDir dir;
  testsupport::TmuxPane pane{"teleterm"};
};

TEST_F(TeletermInTmux, StatusScreenHasJoinedBoxesAndTheAttributeColours) {
  ASSERT_TRUE(pane.start(dir.path(), bin("teleterm") + "; echo $? > rc.txt"));
  ASSERT_TRUE(pane.wait_for("SHORTY 9")) << capture("");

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
  // The 5 steps over the red escape itself (ESC, [, 9, 1, m). Both searches reach the same next
  // escape only when no other colour change lies between it and the title.
  EXPECT_EQ(colours.find("\x1b[", red + 5), colours.find("\x1b[", title)) << "title in the frame colour";

  pane.keys("S-F10");
  ASSERT_TRUE(pane.wait_for_file(dir.file("rc.txt"))) << capture("");
  EXPECT_EQ(testsupport::read_file(dir.file("rc.txt")), "0\n");
}

}  // namespace
