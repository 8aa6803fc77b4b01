// The one stop path: exit hooks by stage, a stop signal acted on at the
// next wait point, a second signal and the crash signals through the
// emergency resets, and ignores inherited at start kept. The signal cases
// run in a child process, because the handlers and the record last for the
// process.
#include "platform/stop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/platform/core_fixture.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

using pc::ExitStage;

// The pipe the child reports through (async-signal-safe writes).
int g_report = -1;
void say(const char* text) { (void)!write(g_report, text, std::strlen(text)); }
void reset_transmitter() { say("T"); }
void reset_terminal() { say("t"); }

struct ChildResult {
  int status = 0;
  std::string said;
};

ChildResult in_child(const std::function<int()>& body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    g_report = fds[1];
    std::_Exit(body());
  }
  close(fds[1]);
  ChildResult r;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.said.append(buf, size_t(n));
  close(fds[0]);
  waitpid(child, &r.status, 0);
  return r;
}

void add_stage_hooks(pc::Machine& machine) {
  // Added out of order: the stages decide.
  machine.add_exit_hook([] { say("terminal "); }, ExitStage::terminal);
  machine.add_exit_hook([] { say("ptt "); }, ExitStage::transmitter);
  machine.add_exit_hook([] { say("wav "); }, ExitStage::outputs);
  machine.add_exit_hook([] { say("log "); }, ExitStage::program_files);
  machine.add_exit_hook([] { say("dump "); }, ExitStage::screen);
}

TEST(ExitHooks, RunByStageAndAHookThatWaitsOrThrowsEndsOnlyItself) {
  std::string order;
  {
    pc::Machine machine(coretest::fast_config());
    machine.add_exit_hook([&] { order += "terminal "; }, ExitStage::terminal);
    machine.add_exit_hook([&] { order += "wav "; });  // outputs, the default
    machine.add_exit_hook([&] {
      order += "log ";
      pc::dos_getch();  // a dialogue at the end: no key can come
      order += "never ";
    }, ExitStage::program_files);
    machine.add_exit_hook([&] { throw std::runtime_error("disk gone"); }, ExitStage::program_files);
    machine.add_exit_hook([&] { order += "ptt "; }, ExitStage::transmitter);
    machine.add_exit_hook([&] { order += "dump "; }, ExitStage::screen);
    testing::internal::CaptureStderr();
    machine.run_exit_hooks();
    machine.run_exit_hooks();  // once only
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "disk gone\n");
  }
  EXPECT_EQ(order, "dump log wav ptt terminal ");
}

TEST(StopPath, AStopSignalEndsTheRunAtTheNextWaitPointThroughTheExitHooks) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    ChildResult r = in_child([sig] {
      pc::stop::install();
      pc::stop::add_emergency_reset(pc::stop::ResetStage::terminal, reset_terminal);
      pc::Machine machine(coretest::fast_config());
      add_stage_hooks(machine);
      raise(sig);
      say("recorded ");
      try {
        for (;;) pc::idle();
      } catch (const pc::ProgramEnd& end) {
        return end.code;
      }
    });
    ASSERT_TRUE(WIFEXITED(r.status)) << strsignal(sig);
    EXPECT_EQ(WEXITSTATUS(r.status), 128 + sig) << strsignal(sig);
    EXPECT_EQ(r.said, "recorded dump log wav ptt terminal ") << strsignal(sig);
  }
}

TEST(StopPath, ASecondSignalAndACrashRunTheEmergencyResetsAndEndTheProcess) {
  struct Case {
    int first, second, dies_by;
  };
  for (Case c : {Case{SIGTERM, SIGINT, SIGINT}, Case{SIGILL, 0, SIGILL}}) {
    ChildResult r = in_child([c] {
      pc::stop::install();
      // Registered out of order: the transmitter is released first.
      pc::stop::add_emergency_reset(pc::stop::ResetStage::terminal, reset_terminal);
      pc::stop::add_emergency_reset(pc::stop::ResetStage::transmitter, reset_transmitter);
      pc::stop::add_emergency_reset(pc::stop::ResetStage::transmitter, reset_transmitter);  // once
      raise(c.first);
      if (c.second) raise(c.second);
      say("survived");
      return 0;
    });
    // A sanitizer's own handler may turn the crash into exit code 1.
    EXPECT_TRUE((WIFSIGNALED(r.status) && WTERMSIG(r.status) == c.dies_by) ||
                (c.dies_by == SIGILL && WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0))
        << strsignal(c.dies_by);
    EXPECT_EQ(r.said, "Tt") << strsignal(c.dies_by);
  }
}

// timeout(1) sends its signal to the process and again to its group: that
// is one request, and the run still ends through its exit hooks. The same
// signal a moment later is a second one.
TEST(StopPath, TheSameSignalTwiceAtOnceIsOneRequest) {
  ChildResult r = in_child([] {
    pc::stop::install();
    raise(SIGTERM);
    raise(SIGTERM);
    if (pc::stop::requested() != SIGTERM) return 1;
    say("one ");
    usleep(300'000);
    raise(SIGTERM);
    say("survived");
    return 0;
  });
  EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGTERM);
  EXPECT_EQ(r.said, "one ");
}

TEST(StopPath, SignalsIgnoredAtTheStartStayIgnored) {
  ChildResult r = in_child([] {
    signal(SIGQUIT, SIG_IGN);  // a background job of a script
    signal(SIGHUP, SIG_IGN);   // nohup
    pc::stop::install();
    raise(SIGQUIT);
    raise(SIGHUP);
    if (pc::stop::requested() != 0) return 1;
    raise(SIGTERM);
    return pc::stop::requested();
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), SIGTERM);
}

// The program's own write to a closed pipe fails with EPIPE and is handled
// there; its SIGPIPE ends the run, but never counts as the second signal.
TEST(StopPath, ABrokenPipeEndsTheRunAndIsNeverTheSecondSignal) {
  ChildResult r = in_child([] {
    pc::stop::install();
    raise(SIGPIPE);
    raise(SIGPIPE);
    return pc::stop::requested();
  });
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), SIGPIPE);
}

}  // namespace
