// Live reception as a station runs it: raw audio written into a FIFO in
// 5 ms chunks at the pace it would be captured, the program in realtime mode
// in a tmux pane. Each received character must reach the screen soon after
// its stop bit, and while the pipe then pauses the screen and keys stay
// live (the exit key ends the run) and the program does not spin. The
// bounds are generous so that a loaded machine passes; bench/live.py
// measures the real figures. A recording piped into standard input is
// taken at the pace of real time, with the keys from the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/tmux.h"
#include "tools/siggen/signal_gen.h"

namespace {

using testsupport::bin;
using testsupport::run;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRate = 8000;
constexpr size_t kChunk = kRate / 200;  // 5 ms
constexpr double kBaud = 50;
constexpr double kLeadS = 1.0;
const std::string kText = "CQ DE TEST KILO BRAVO";

struct Program {
  const char* name;
  std::vector<std::string> keys;  // to RTTY receive at 50 baud
  double shift_hz;  // the program's default shift
  int text_row_first, text_row_last;  // where received text shows
  const char* exit_key;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// Writes the samples into the FIFO in 5 ms chunks, each when its last
// sample would have been captured, once `go` is set; after them it holds
// the pipe open without writing (a paused source) until `stop`.
class PacedWriter {
 public:
  PacedWriter(const std::string& fifo, std::vector<int16_t> samples)
      : thread_([this, fifo, s = std::move(samples)] { run(fifo, s); }) {}
  ~PacedWriter() {
    stop = true;
    go = true;
    thread_.join();
  }
  std::atomic<bool> go{false}, stop{false};
  std::atomic<bool> started{false};
  Clock::time_point t0;  // host time of sample 0

 private:
  void run(const std::string& fifo, const std::vector<int16_t>& s) {
    int fd = open(fifo.c_str(), O_WRONLY);  // waits for the program to open it
    if (fd < 0) return;
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    t0 = Clock::now();
    started = true;
    for (size_t n = 0; n < s.size() && !stop; n += kChunk) {
      std::this_thread::sleep_until(t0 + std::chrono::microseconds(int64_t((n + kChunk) * 1e6 / kRate)));
      size_t count = std::min(kChunk, s.size() - n);
      if (write(fd, s.data() + n, count * 2) < 0) break;
    }
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    close(fd);
  }
  std::thread thread_;
};

long cpu_ticks(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) {
      stime = std::stol(f);
      break;
    }
  }
  return utime + stime;
}

// Voluntary context switches: one a wake-up from a sleep.
long wake_ups(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  return -1;
}

// A tmux server of the test's own with an 80 x 25 session "live".
class InTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(run(bin("statcfg") + " write --serial-port 1 --serial-irq 4", dir.path()).exit_code, 0);
  }
  std::vector<std::string> screen() const { return pane.rows(); }
  testsupport::TempDir dir;
  testsupport::TmuxPane pane{"live"};
};

class LiveReception : public InTmux, public ::testing::WithParamInterface<Program> {};
class PipedAudio : public InTmux {};

TEST_P(LiveReception, TextFollowsTheAirAndThePausedPipeLeavesKeysLive) {
  const Program& p = GetParam();
  siggen::RttyParams sig;
  sig.text = kText;
  sig.baud = kBaud;
  sig.lead_s = kLeadS;
  sig.shift_hz = p.shift_hz;
  std::vector<float> audio = siggen::rtty_signal(sig, kRate);
  std::vector<int16_t> samples(audio.size());
  for (size_t i = 0; i < audio.size(); ++i) samples[i] = int16_t(std::lrint(audio[i] * 32767));

  const std::string fifo = dir.file("rx.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PacedWriter writer(fifo, samples);
  ASSERT_TRUE(pane.start(dir.path(), bin(p.name) + " --clock realtime --rx raw:rx.fifo --rx-rate 8000; echo $? > rc.txt"));
  // Before any audio has come the program's time holds; its screen and
  // keys work all the same: each key changes the screen.
  ASSERT_TRUE(pane.wait_for("═")) << "no screen";
  for (const auto& key : p.keys) {
    const std::string before = pane.settled_screen();
    pane.keys(key);
    ASSERT_TRUE(pane.wait_until([&] { return pane.screen("-e") != before; })) << key << " did nothing";
  }
  writer.go = true;
  while (!writer.started) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // Baudot, letters and spaces only after one LTRS: character k is code
  // k + 1, each code 7.5 bits long.
  const double code_s = 7.5 / kBaud;
  std::vector<double> seen(kText.size(), -1);
  const double end_s = kLeadS + double(kText.size() + 1) * code_s;
  for (;;) {
    const double now = std::chrono::duration<double>(Clock::now() - writer.t0).count();
    std::string text;
    auto rows = screen();
    for (int r = p.text_row_first; r <= p.text_row_last && r < int(rows.size()); ++r) text += rows[size_t(r)];
    size_t at = text.find(kText.substr(0, 2));
    for (size_t k = 0; at != std::string::npos && k < kText.size() && at + k < text.size(); ++k)
      if (text[at + k] == kText[k] && seen[k] < 0) seen[k] = now;
    if (seen.back() >= 0 || now > end_s + 5) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (size_t k = 0; k < kText.size(); ++k) {
    const double stop_bit_end = kLeadS + double(k + 2) * code_s;
    ASSERT_GE(seen[k], 0) << "'" << kText[k] << "' (character " << k << ") never reached the screen";
    EXPECT_LT(seen[k] - stop_bit_end, 1.0) << "'" << kText[k] << "' (character " << k << ") came "
                                           << seen[k] - stop_bit_end << " s after its stop bit";
  }

  // The pipe now holds: the program must not spin (one wake-up a 10 ms
  // batch, a load that delays them gives fewer), and its exit key works.
  const std::string pid = pane.program_pid();
  const long before = cpu_ticks(pid), woken_before = wake_ups(pid);
  const auto held_from = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long after = cpu_ticks(pid), woken_after = wake_ups(pid);
  const double held_s = std::chrono::duration<double>(Clock::now() - held_from).count();
  EXPECT_LT(double(after - before) / double(sysconf(_SC_CLK_TCK)), 1.0) << "spins while the pipe holds";
  EXPECT_LE(double(woken_after - woken_before), 120 * held_s)
      << "wakes more often than once a batch while the pipe holds";
  pane.keys(p.exit_key);
  ASSERT_TRUE(pane.wait_for_file(dir.file("rc.txt"))) << pane.screen();
  EXPECT_EQ(testsupport::read_file(dir.file("rc.txt")), "0\n") << "the exit key did not end the run";
}

// A recording piped into standard input (as arecord would be) while the
// screen is the terminal: the keys come from the terminal, and the samples,
// all there at once, are consumed at the pace of real time.
TEST_F(PipedAudio, OnStandardInputIsTakenAtThePaceOfRealTimeWithKeysFromTheTerminal) {
  siggen::RttyParams sig;
  sig.text = kText;
  sig.baud = kBaud;
  sig.lead_s = kLeadS;
  std::vector<float> audio = siggen::rtty_signal(sig, kRate);
  std::string bytes;
  for (float x : audio) {
    auto v = uint16_t(int16_t(std::lrint(x * 32767)));
    bytes += char(v & 0xFF), bytes += char(v >> 8);
  }
  testsupport::write_file(dir.file("rx.raw"), bytes);
  ASSERT_TRUE(pane.start(dir.path(), "cat rx.raw | " + bin("teleterm") + " --clock realtime --rx - --rx-rate 8000; echo $? > rc.txt"));
  const auto start = Clock::now();
  const double text_end_s = kLeadS + double(kText.size() + 1) * 7.5 / kBaud;
  bool complete = false;
  double complete_s = 0;
  while (!complete && std::chrono::duration<double>(Clock::now() - start).count() < text_end_s + 10) {
    auto rows = screen();
    complete = rows.size() > 24 && rows[24].find(kText) != std::string::npos;
    complete_s = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(complete) << "the text never arrived";
  EXPECT_GT(complete_s, text_end_s - 0.5) << "the recording was not taken at the pace of real time";
  pane.keys("S-F10");
  ASSERT_TRUE(pane.wait_for_file(dir.file("rc.txt"))) << pane.screen();
  EXPECT_EQ(testsupport::read_file(dir.file("rc.txt")), "0\n") << "the exit key did not end the run";
}

INSTANTIATE_TEST_SUITE_P(Programs, LiveReception,
                         ::testing::Values(Program{"teleterm", {}, 850, 24, 24, "S-F10"},
                                           Program{"dualterm", {"F10", "F10"}, 170, 18, 24, "C-c"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
