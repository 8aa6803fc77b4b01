#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/run.h"
#include "tests/support/tmux.h"

namespace {

using testsupport::bin;
using testsupport::run;

// The menu in a detached 80 x 25 tmux pane, as the operator uses it.
class MenuInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(run(bin("statcfg") + " write --serial-port 1 --serial-irq 4", dir.path()).exit_code, 0);
    // Two pictures of different widths, so the summary line tells which
    // one the viewer showed.
    ASSERT_EQ(run(bin("wpctool") + " demo && mv DEMO.WPC ALPHA.WPC && " + bin("wpctool") +
                      " demo --width 1810 && mv DEMO.WPC CHART.WPC",
                  dir.path())
                  .exit_code,
              0);
  }

  std::string screen() const { return pane.screen(); }
  void keys(const std::string& names) const { pane.keys(names); }
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    return pane.wait_for(text, timeout);
  }

  testsupport::TempDir dir;
  testsupport::TmuxPane pane{"menu"};
};

TEST_F(MenuInTmux, StartsTheViewerOnTheChosenPictureAndComesBackAfterF10) {
  // The menu is started from its build folder by path; picview is found
  // beside it, and F10 there finds the menu beside itself, since the
  // current folder has no KELDAR.com.
  ASSERT_TRUE(pane.start(dir.path(), bin("keldar") + " --window none; echo $? > rc.txt; sleep 30"));
  ASSERT_TRUE(wait_for("KELDAR V1.0  station menu")) << screen();
  EXPECT_NE(screen().find("7  PICRECV"), std::string::npos) << screen();

  keys("3");
  ASSERT_TRUE(wait_for("picture for PICVIEW (2 in this folder)")) << screen();
  EXPECT_NE(screen().find("ALPHA.WPC"), std::string::npos);
  keys("Down Enter");
  ASSERT_TRUE(wait_for("graphics screen")) << screen();

  // The viewer reads (and drops) keys while it draws the picture, so F10
  // is pressed until the menu is back; the menu itself ignores F10.
  bool back = false;
  for (int i = 0; i < 10 && !back; ++i) {
    keys("F10");
    back = wait_for("KELDAR V1.0  station menu", std::chrono::seconds(2));
  }
  ASSERT_TRUE(back) << screen();
  // F10 must not end the menu: the Down after it still moves the highlight.
  const std::string before = pane.settled_screen();
  keys("F10");
  keys("Down");
  ASSERT_TRUE(pane.wait_until([&] { return pane.screen("-e") != before; })) << screen();
  EXPECT_NE(screen().find("station menu"), std::string::npos) << "F10 ended the menu";

  keys("S-F10");
  ASSERT_TRUE(pane.wait_for_file(dir.file("rc.txt"))) << screen();
  EXPECT_EQ(testsupport::read_file(dir.file("rc.txt")), "0\n");
  // The viewer's summary line stays on the terminal's main screen.
  EXPECT_NE(screen().find("1810 x  800"), std::string::npos) << screen();
}

TEST_F(MenuInTmux, SaysWhatIsMissingAndRunsStatcfgWithTheTypedArguments) {
  std::filesystem::remove(dir.file("MODE.DAT"));
  ASSERT_TRUE(pane.start(dir.path(), bin("keldar") + "; echo $? > rc.txt"));
  ASSERT_TRUE(wait_for("station menu")) << screen();
  keys("1");
  EXPECT_TRUE(wait_for("no MODE.DAT in this folder: STATCFG writes it")) << screen();

  keys("6");
  ASSERT_TRUE(wait_for("statcfg show")) << screen();
  keys("BSpace BSpace BSpace BSpace");
  keys("-l 'write --serial-port 2'");
  keys("Enter");
  ASSERT_TRUE(wait_for("Enter: back to the menu")) << screen();
  keys("Enter");
  ASSERT_TRUE(wait_for("station menu")) << screen();
  ASSERT_TRUE(std::filesystem::exists(dir.file("MODE.DAT")));
  EXPECT_NE(run(bin("statcfg") + " show", dir.path()).output.find("serial_port"), std::string::npos);
  keys("Escape");
  ASSERT_TRUE(pane.wait_for_file(dir.file("rc.txt"))) << screen();
  EXPECT_EQ(testsupport::read_file(dir.file("rc.txt")), "0\n");
}

// Started from the menu or alone, the viewer in a terminal with no display
// says that its picture cannot be shown, and how to get one.
TEST_F(MenuInTmux, TheViewerWithoutADisplaySaysSo) {
  ASSERT_TRUE(pane.start(dir.path(), "env -u DISPLAY -u WAYLAND_DISPLAY " + bin("picview") + " CHART; sleep 30"));
  ASSERT_TRUE(wait_for("no display to show it in")) << screen();
  EXPECT_NE(screen().find("--screen-dump FILE.png"), std::string::npos) << screen();
}

}  // namespace
