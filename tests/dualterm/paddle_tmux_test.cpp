// The paddle keys in a real terminal: dualterm in a detached tmux pane with
// --paddle-keys F11,F12, a tap and an auto-repeating held key sent as a
// user's keyboard would, the keyed elements read back from the line output.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/tmux.h"

namespace {

using testsupport::bin;
using testsupport::run;

// The operator's own timing at the keys (a tap, a held key's repeats, the
// pause before the next action), not a wait for the program.
void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class PaddleInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
  }

  std::string capture() const { return pane.screen(); }
  void keys(const std::string& names) const { pane.keys(names); }

  testsupport::TempDir dir;
  testsupport::TmuxPane pane{"paddle"};
};

TEST_F(PaddleInTmux, ATapKeysADotAndAHeldKeyKeepsKeyingDashes) {
  ASSERT_TRUE(pane.start(dir.path(), bin("dualterm") +
                                         " --clock realtime --interface tone --paddle-keys F11,F12 --tx out.wav;"
                                         " echo $? > rc.txt"));
  ASSERT_TRUE(pane.wait_for("MORSE-VERSION")) << capture();
  const std::string receiving = pane.settled_screen();
  keys("F1");  // transmit: the TX field lights up
  ASSERT_TRUE(pane.wait_until([&] { return pane.screen("-e") != receiving; })) << capture();
  keys("F11");  // a tap: one dot
  pause_ms(600);
  // A held key as the terminal sends it: the press, then repeats 30 ms apart.
  for (int i = 0; i < 15; ++i) {
    keys("F12");
    pause_ms(30);
  }
  pause_ms(800);
  keys("C-c");
  ASSERT_TRUE(pane.wait_for_file(dir.file("rc.txt"))) << capture();
  ASSERT_EQ(testsupport::read_file(dir.file("rc.txt")), "0\n");

  auto r = run(bin("sigscope") + " edges out.wav", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::istringstream in(r.output);
  std::string pattern;
  double t, on = 0;
  std::string what;
  while (in >> t >> what) {
    if (what == "ON") {
      on = t;
    } else {
      pattern += t - on < 0.1 ? '.' : '-';
    }
  }
  ASSERT_GE(pattern.size(), 2u) << r.output;
  EXPECT_EQ(pattern[0], '.') << pattern;
  EXPECT_EQ(pattern.find_first_not_of('-', 1), std::string::npos) << pattern;
}

}  // namespace
