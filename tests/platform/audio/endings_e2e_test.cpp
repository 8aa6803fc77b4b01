// The ways a run ends, as an operator meets them: the time limit, SIGTERM
// and SIGQUIT from outside, signals a script or nohup leaves ignored, a
// rig daemon that hangs. Whatever the ending, the receive log keeps its
// last block, the line output is complete and the transmitter is released
// at the moment the run ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/audio/sample_io.h"
#include "tests/platform/audio/rigctld_fixture.h"
#include "tests/support/run.h"
#include "tests/support/teleterm_station.h"
#include "tools/sigscope/analysis.h"

namespace {

using testsupport::bin;
using testsupport::read_file;
using testsupport::run;
using Station = testsupport::TeletermStation;

const std::string kText = "CQ CQ DE TEST TEST";

// A receive log opened by F7 at the start and never closed by the program:
// less than its 256-byte block, so nothing is on disk unless the ending
// writes it.
struct Ending {
  const char* name;
  std::string command;  // before the teleterm command line
  std::string clock;
  int exit_code;
};

TEST(RunEndings, TheReceiveLogKeepsItsLastBlock) {
  const Ending endings[] = {
      {"time limit", "", "fast --max-seconds 4", 3},
      // The recording lasts 3.35 s; the signal comes well after it, for a
      // loaded machine, and the long grace keeps the run going till then.
      {"SIGTERM", "timeout -s TERM 6 ", "realtime --grace 60", 124},
      {"SIGQUIT", "timeout -s QUIT 6 ", "realtime --grace 60", 124},
  };
  for (const Ending& e : endings) {
    Station st;
    st.settings(50, 0, 170);
    auto g = run(bin("siggen") + " -o in.wav --rate 8000 rtty --baud 50 --shift-hz 170 --text '" + kText + "'",
                 st.dir.path());
    ASSERT_EQ(g.exit_code, 0) << g.output;
    testsupport::write_file(st.dir.file("keys.txt"), "0.05 F7\n+0.05 Enter\n");
    auto r = run(e.command + bin("teleterm") + " --screen headless --clock " + e.clock +
                     " --keys keys.txt --rx in.wav --rx-baud 50 --shift-hz 170 STATION",
                 st.dir.path());
    EXPECT_EQ(r.exit_code, e.exit_code) << e.name << ": " << r.output;
    EXPECT_NE(read_file(st.dir.file("TEST.TXT")).find(kText), std::string::npos)
        << e.name << ": the log holds \"" << read_file(st.dir.file("TEST.TXT")) << "\"";
  }
}

// A live pipe that has gone silent: the read that waits for it gives way
// to the signal.
TEST(RunEndings, ASilentLivePipeDoesNotHoldUpASignal) {
  Station st;
  ASSERT_EQ(run("mkfifo live.raw", st.dir.path()).exit_code, 0);
  auto start = std::chrono::steady_clock::now();
  auto r = run("sh -c 'sleep 30 >live.raw 2>/dev/null & w=$!; timeout -s TERM 1 " + bin("teleterm") +
                   " --screen headless --clock realtime --rx raw:live.raw --rx-rate 8000; rc=$?; kill $w; echo rc=$rc'",
               st.dir.path());
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(r.output.find("rc=124"), std::string::npos) << r.output;
  EXPECT_LT(wall, 10) << r.output;
}

// A background job of a script has SIGQUIT ignored, nohup leaves SIGHUP
// ignored: both stay so, and the transmitter stays keyed through them. The
// SIGTERM that ends the run releases it at that moment, which the line
// output's length shows.
TEST(RunEndings, InheritedIgnoresStayAndTheReleaseIsStampedWhenItHappens) {
  Station st;
  testsupport::write_file(st.dir.file("keys.txt"), "0.2 F1\n");
  std::string teleterm = bin("teleterm") +
                         " --screen headless --clock realtime --keys keys.txt --tx out.wav --audio-rate 8000 --grace 60"
                         " --ptt log:ptt.txt";
  auto r = run("sh -c 'trap \"\" HUP; " + teleterm + " & pid=$!; sleep 1; kill -QUIT $pid; kill -HUP $pid; sleep 1.5;"
               " kill -TERM $pid; wait $pid; echo rc=$?'",
               st.dir.path());
  EXPECT_NE(r.output.find("rc=143"), std::string::npos) << r.output;
  auto events = sigscope::read_ptt_log(st.dir.file("ptt.txt"));
  EXPECT_EQ(sigscope::check_ptt_log(events), "");
  ASSERT_EQ(events.size(), 2u) << read_file(st.dir.file("ptt.txt"));
  uint32_t rate = 0;
  auto line = pc::audio::read_all(st.dir.file("out.wav"), rate);
  ASSERT_GT(rate, 0u);
  const double seconds = double(line.size()) / rate;
  EXPECT_GT(events[1].time_s, 2.0) << "released by an ignored signal";
  EXPECT_NEAR(events[1].time_s, seconds, 0.1) << "the release is not stamped at the end of the audio";
}

// A daemon that hangs from the start: the run keeps its time, the line
// output its length, and the daemon is left unkeyed once it goes on.
TEST(RunEndings, AFrozenRigDaemonHoldsUpNothing) {
  Station st;
  radiotest::RigctldProcess rig;
  ASSERT_EQ(rig.query("t"), "0");
  rig.freeze();
  testsupport::write_file(st.dir.file("keys.txt"), "0.2 F1\n+0.5 \"]\"\n+0.5 F1\n+0.5 S-F10\n");
  auto start = std::chrono::steady_clock::now();
  auto r = run(bin("teleterm") + " --screen headless --clock realtime --keys keys.txt --tx out.wav --audio-rate 8000"
                   " --ptt " + rig.target() + " STATION",
               st.dir.path());
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rig.thaw();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  uint32_t rate = 0;
  auto line = pc::audio::read_all(st.dir.file("out.wav"), rate);
  ASSERT_GT(rate, 0u);
  EXPECT_LT(double(line.size()) / rate, 2.5) << "the line output grew while PTT waited";
  EXPECT_LT(wall, 6) << r.output;  // keying waited 2 s per change before
  size_t first = r.output.find("no answer");
  EXPECT_NE(first, std::string::npos) << r.output;
  EXPECT_EQ(first, r.output.rfind("no answer")) << r.output;
  EXPECT_EQ(rig.until("t", "0"), "0");
}

}  // namespace
