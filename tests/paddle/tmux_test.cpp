// The paddle keys in a real terminal: dualterm in a detached tmux pane with
// --paddle-keys F11,F12, a tap and an auto-repeating held key sent as a
// user's keyboard would, the keyed elements read back from the line output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run.h"

namespace {

using testsupport::bin;
using testsupport::run;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class PaddleInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("tmux -V").exit_code != 0) GTEST_SKIP() << "tmux is not installed";
    socket = "rs-paddle-" + std::to_string(getpid());
  }
  void TearDown() override { run(tmux("kill-server")); }

  std::string tmux(const std::string& args) const { return "tmux -L " + socket + " " + args; }
  std::string capture() const { return run(tmux("capture-pane -p -t paddle")).output; }
  void keys(const std::string& names) const { run(tmux("send-keys -t paddle " + names)); }

  bool wait_for(const std::string& text) const {
    for (int i = 0; i < 100; ++i) {
      if (capture().find(text) != std::string::npos) return true;
      sleep_ms(100);
    }
    return false;
  }

  testsupport::TempDir dir;
  std::string socket;
};

TEST_F(PaddleInTmux, ATapKeysADotAndAHeldKeyKeepsKeyingDashes) {
  const std::string command = "cd '" + dir.path().string() + "' && LANG=C.UTF-8 TERM=tmux-256color " +
                              bin("dualterm") +
                              " --clock realtime --interface tone --paddle-keys F11,F12 --tx out.wav; echo $? > rc.txt";
  ASSERT_EQ(run(tmux("-f /dev/null new-session -d -s paddle -x 80 -y 25 \"" + command + "\"")).exit_code, 0);
  ASSERT_TRUE(wait_for("MORSE-VERSION")) << capture();
  keys("F1");  // transmit
  sleep_ms(500);
  keys("F11");  // a tap: one dot
  sleep_ms(600);
  // A held key as the terminal sends it: the press, then repeats 30 ms apart.
  for (int i = 0; i < 15; ++i) {
    keys("F12");
    sleep_ms(30);
  }
  sleep_ms(800);
  keys("C-c");
  for (int i = 0; i < 100 && !std::filesystem::exists(dir.file("rc.txt")); ++i) sleep_ms(100);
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
