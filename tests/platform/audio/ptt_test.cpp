// PTT from DTR: the log target with virtual times, and the rig control
// daemon (rigctld with its dummy rig on the loopback address) following DTR
// and released at the end of the run, at exit and on fatal signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/ptt.h"
#include "platform/audio/signal_output.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/stop.h"
#include "tests/platform/audio/rigctld_fixture.h"
#include "tests/support/machine.h"
#include "tests/support/run.h"
#include "tools/sigscope/analysis.h"

namespace {

using testsupport::fast_config;

TEST(Ptt, LogRecordsDtrChangesAtTheirVirtualTimesAndTheReleaseAtTheEnd) {
  testsupport::TempDir dir;
  std::string log = dir.file("ptt.log");
  {
    pc::Machine machine(fast_config());
    auto sink = std::make_shared<pc::audio::SignalOutput>(nullptr, nullptr, pc::audio::open_ptt("log:" + log));
    machine.attach_signal_sink(sink);
    auto at = [&](double s) { machine.wait_for(pc::seconds_to_units(s) - machine.now()); };
    at(1.0);
    pc::outp(0x3FC, 0x0B);  // DTR, RTS, OUT2
    at(1.5);
    pc::outp(0x3FC, 0x0A);  // RTS alone does not key
    pc::outp(0x3FC, 0x0B);
    at(2.5);
    pc::outp(0x3FC, 0x0A);
    at(3.0);
    pc::outp(0x3FC, 0x09);
    at(4.0);
    sink->finish(machine.now());  // still keyed at the end
  }
  auto events = sigscope::read_ptt_log(log);
  const double want[] = {1.0, 1.5, 1.5, 2.5, 3.0, 4.0};
  ASSERT_EQ(events.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(events[i].time_s, want[i], 1e-6) << "entry " << i;
    EXPECT_EQ(events[i].on, i % 2 == 0) << "entry " << i;
  }
  EXPECT_EQ(sigscope::check_ptt_log(events), "");
}

TEST(Ptt, BadTargetsAreRefusedWithTheirName) {
  struct Case {
    std::string target, needle;
  };
  for (const Case& c : {Case{"carrier-pigeon", "carrier-pigeon"}, Case{"serial:/nonexistent/tty", "/nonexistent/tty"},
                        Case{"rigctld:localhost", "rigctld:HOST:PORT"}, Case{"log:/nonexistent/dir/x", "/nonexistent/dir/x"}}) {
    try {
      pc::audio::open_ptt(c.target);
      ADD_FAILURE() << c.target << " was accepted";
    } catch (const pc::audio::PttError& e) {
      EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << e.what();
    }
  }
}

class Rigctld : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(rig_.query("t"), "0") << "rigctld did not come up on port " << rig_.port(); }
  std::string query(const std::string& command) { return rig_.query(command); }
  std::string target() const { return rig_.target(); }
  radiotest::RigctldProcess rig_;
};

TEST_F(Rigctld, PttFollowsDtrAndIsReleasedAtTheEndOfTheRun) {
  pc::Machine machine(fast_config());
  auto sink = std::make_shared<pc::audio::SignalOutput>(nullptr, nullptr, pc::audio::open_ptt(target()));
  machine.attach_signal_sink(sink);
  pc::outp(0x3FC, 0x0B);
  EXPECT_EQ(rig_.until("t", "1"), "1");
  pc::outp(0x3FC, 0x0A);
  EXPECT_EQ(rig_.until("t", "0"), "0");
  pc::outp(0x3FC, 0x01);
  EXPECT_EQ(rig_.until("t", "1"), "1");
  sink->finish(machine.now());
  EXPECT_EQ(query("t"), "0");  // the release waits for the daemon's answer
}

TEST_F(Rigctld, PttIsReleasedWhenTheProcessExitsOrDiesKeyed) {
  enum class End { exit_call, fatal_signal, interrupt };
  for (End end : {End::exit_call, End::fatal_signal, End::interrupt}) {
    pid_t child = fork();
    if (child == 0) {
      pc::stop::install();  // as the platform's main does
      auto ptt = pc::audio::open_ptt(target());
      ptt->set(true, 0);
      if (end == End::fatal_signal) raise(SIGILL);  // a sanitizer leaves SIGILL to us, unlike SIGSEGV
      if (end == End::interrupt) {
        // Recorded, and acted on at the machine's next wait point.
        raise(SIGINT);
        try {
          pc::Machine machine(fast_config());
          machine.idle();
        } catch (const pc::ProgramEnd& e) {
          ptt.release();
          std::exit(e.code);
        }
      }
      ptt.release();  // leaked on purpose: the exit handler must release
      std::exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (end == End::exit_call)
      EXPECT_TRUE(WIFEXITED(status));
    else  // the signal still ends the process (a sanitizer's handler exits 1 instead)
      EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
    EXPECT_EQ(query("t"), "0") << "case " << int(end);
  }
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}


// A frozen daemon holds up nothing: the keying calls return at once, the
// silence is reported once, and when it answers again it gets the command
// it was reading and then the state wanted last.
TEST(RigctldFrozen, NeverHoldsUpTheMachineAndGetsTheLastStateWhenItAnswers) {
  testsupport::TempDir dir;
  radiotest::RigctldProcess rig(dir.file("rigctld.log"));
  ASSERT_EQ(rig.query("t"), "0");
  pc::Machine machine(fast_config());
  testing::internal::CaptureStderr();
  auto sink = std::make_shared<pc::audio::SignalOutput>(nullptr, nullptr, pc::audio::open_ptt(rig.target()));
  machine.attach_signal_sink(sink);
  // The first exchange answered, so that the first command sent to the
  // frozen daemon keys.
  for (int i = 0; i < 100 && testsupport::read_file(dir.file("rigctld.log")).find("RPRT 0") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  rig.freeze();
  auto start = Clock::now();
  for (int i = 0; i < 22; ++i) pc::outp(0x3FC, i % 2 ? 0x0A : 0x0B);  // keyed first, released last
  EXPECT_LT(seconds_since(start), 0.5) << "keying waited for the daemon";
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  rig.thaw();
  std::vector<int> commands;
  for (int i = 0; i < 150 && (commands = radiotest::ptt_commands(dir.file("rigctld.log"))).size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(commands, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(rig.query("t"), "0");
  sink->finish(machine.now());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(err, "no answer"), 1u) << err;
  EXPECT_EQ(count(err, "answering again"), 1u) << err;
  EXPECT_EQ(count(err, "PTT rigctld"), count(err, "\n")) << "one prefix per line: " << err;
}

// A daemon that dies is reported once; once it is back (on the same port)
// the connection is made again and the latest state sent.
TEST(RigctldRestart, ALostDaemonIsReportedOnceAndTheStateSentWhenItIsBack) {
  auto rig = std::make_unique<radiotest::RigctldProcess>();
  ASSERT_EQ(rig->query("t"), "0");
  const int port = rig->port();
  pc::Machine machine(fast_config());
  testing::internal::CaptureStderr();
  auto sink = std::make_shared<pc::audio::SignalOutput>(nullptr, nullptr, pc::audio::open_ptt(rig->target()));
  machine.attach_signal_sink(sink);
  pc::outp(0x3FC, 0x0B);
  ASSERT_EQ(rig->until("t", "1"), "1");
  rig->stop();
  pc::outp(0x3FC, 0x0A);  // noticed as lost here
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pc::outp(0x3FC, 0x0B);
  pc::outp(0x3FC, 0x0A);
  pc::outp(0x3FC, 0x0B);  // wanted when it is back: keyed
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a few reconnect attempts fail
  rig = std::make_unique<radiotest::RigctldProcess>("", port);
  EXPECT_EQ(rig->until("t", "1"), "1");
  sink->finish(machine.now());
  EXPECT_EQ(rig->query("t"), "0");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(err, "connection lost"), 1u) << err;
  EXPECT_EQ(count(err, "answering again; transmitter ON"), 1u) << err;
  EXPECT_EQ(count(err, "PTT rigctld"), count(err, "\n")) << "one prefix per line: " << err;
}

}  // namespace
