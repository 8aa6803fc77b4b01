// A fresh emulated PC per test with DUALTERM started on COM1 (IRQ4), the
// interface lines under the test's control, and helpers that run virtual
// time and read the transmitted levels back out of the port trace.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dualterm/keys.h"
#include "dualterm/state.h"
#include "dualterm/text_video.h"
#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/port_bus.h"
#include "tests/support/port_trace.h"

namespace dtt {

inline constexpr uint16_t kCom1 = 0x3F8;

// Modem-status lines set by the test: DCD as a timeline of levels (or
// steady), and the paddle contacts (closed pulls CTS or DSR low).
class TestLines : public pc::LineModel {
 public:
  uint8_t lines(pc::VTime at, uint8_t) override {
    bool level = dcd;
    for (const auto& [t, v] : timeline)
      if (t <= at) level = v;
    uint8_t bits = 0x30;
    if (level != invert) bits |= 0x80;
    if (dot) bits &= uint8_t(~0x10);
    if (dash) bits &= uint8_t(~0x20);
    return bits;
  }
  // DCD = `level` from `at` on.
  void at(pc::VTime t, bool level) { timeline.emplace_back(t, level); }
  bool dcd = false, dot = false, dash = false;
  bool invert = false;  // an interface wired for the other polarity
  std::vector<std::pair<pc::VTime, bool>> timeline;
};

// A tone level on the line output from a UART divisor write.
struct Level {
  pc::VTime at;
  uint8_t divisor;
};

class DualtermTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset();
    pc::MachineConfig config;
    config.clock = pc::ClockMode::fast;
    config.start_time = 0;
    machine_ = std::make_unique<pc::Machine>(config);
    lines_ = std::make_shared<TestLines>();
    machine_->attach_lines(0, lines_);
  }
  void TearDown() override { machine_.reset(); }
  // A fresh machine and state, for one row of a table of cases.
  void restart() {
    TearDown();
    pending_.clear();
    SetUp();
  }

  // Start-up with `args` as the command-line characters, as far as the
  // main loop.
  void start(const char* args = "") {
    std::string a = args;
    std::vector<std::string> words = {"dualterm"};
    if (!a.empty()) words.push_back(a);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    uint8_t tail[128];
    build_command_tail(int(argv.size()), argv.data(), tail);
    dualterm_start(tail);
  }

  pc::Machine& machine() { return *machine_; }
  TestLines& lines() { return *lines_; }

  void run_seconds(double s) { machine_->wait_for(pc::seconds_to_units(s)); }

  // Start-stop frames on DCD from now + 0.1 s: mark idle, a space start
  // bit, `bits` data bits (the first of `order` first), `stop` mark bits.
  // Returns the time after the last frame plus a second of mark.
  double send_frames(const std::vector<unsigned>& codes, int bits, double baud, bool lsb_first = false,
                     double stop = 1.5, std::vector<bool> stop_levels = {}) {
    double t = pc::units_to_seconds(machine_->now()) + 0.1;
    double bit = 1.0 / baud;
    lines_->at(pc::seconds_to_units(0), true);
    for (size_t n = 0; n < codes.size(); ++n) {
      lines_->at(pc::seconds_to_units(t), false);
      t += bit;
      for (int b = 0; b < bits; ++b) {
        int index = lsb_first ? b : bits - 1 - b;
        lines_->at(pc::seconds_to_units(t), (codes[n] >> index) & 1);
        t += bit;
      }
      bool stop_level = n < stop_levels.size() ? stop_levels[n] : true;
      lines_->at(pc::seconds_to_units(t), stop_level);
      t += bit * stop;
      if (!stop_level) {
        lines_->at(pc::seconds_to_units(t), true);
        t += bit;
      }
      lines_->at(pc::seconds_to_units(t), true);
    }
    return t + 1.0;
  }
  // Runs the main loop until virtual second `until`.
  void loop_until(double until) { loop_for(until - pc::units_to_seconds(machine_->now())); }

  // Runs an action that may end in a status message: true when it was
  // abandoned back to the main loop.
  template <class F>
  bool returns_to_main_loop(F f) {
    return f() == Flow::abandoned;
  }

  // Keys wait here while the BIOS buffer is full, as a typist would.
  void push_key(uint16_t word) {
    pending_.push_back(word);
    feed_keys();
  }
  void push_text(const std::string& text) {
    for (unsigned char c : text) push_key(c);
  }
  void feed_keys() {
    while (!pending_.empty() && machine_->bios().push_key(pending_.front())) pending_.pop_front();
  }
  // Main-loop passes for `s` seconds of virtual time.
  void loop_for(double s) {
    pc::VTime end = machine_->now() + pc::seconds_to_units(s);
    while (machine_->now() < end) {
      feed_keys();
      main_pass();
      machine_->idle();
    }
  }

  std::string status_row(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(vid_status_char(row, c));
    return s;
  }
  std::string page_row(int row) const {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(vid_page_char(row, c));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // The non-empty rows of the text page, each followed by '|'.
  std::string page_text() const {
    std::string s;
    for (int r = 0; r < 25; ++r)
      if (!page_row(r).empty()) s += page_row(r) + "|";
    return s;
  }
  std::string status_message() const { return status_row(16).substr(59, 16); }
  std::string window_text() const {
    std::string s;
    for (int r = 19; r < 25; ++r) {
      std::string row = status_row(r);
      while (!row.empty() && (row.back() == ' ' || row.back() == '_')) row.pop_back();
      s += row + "|";
    }
    return s;
  }

  // UART divisor writes (data register while DLAB is set) from now on.
  void trace_tones() {
    machine_->ports().clear_trace();
    machine_->ports().start_trace(kCom1, kCom1 + 3);
  }
  // The tone changes: a divisor takes effect as it is written (DUALTERM
  // leaves DLAB set until the next THR-empty interrupt).
  std::vector<Level> tone_levels() const {
    std::vector<Level> out;
    for (const auto& w : testsupport::divisor_latch(machine_->ports().trace(), kCom1)) {
      if (w.closed) continue;
      if (out.empty() || out.back().divisor != w.divisor) out.push_back({w.at, uint8_t(w.divisor)});
    }
    return out;
  }

  std::unique_ptr<pc::Machine> machine_;
  std::shared_ptr<TestLines> lines_;
  std::deque<uint16_t> pending_;
};

// Start-stop frames read back from tone levels: `mark` is the mark divisor,
// bits sampled at their middle, the first data bit first.
inline std::vector<unsigned> decode_frames(const std::vector<Level>& levels, uint8_t mark, double baud, int bits) {
  std::vector<unsigned> out;
  auto level_at = [&](pc::VTime t) {
    uint8_t d = mark;
    for (const auto& l : levels)
      if (l.at <= t) d = l.divisor;
    return d == mark;
  };
  pc::VTime bit = pc::seconds_to_units(1.0 / baud);
  for (size_t i = 1; i < levels.size(); ++i) {
    if (levels[i].divisor == mark || levels[i - 1].divisor != mark) continue;
    pc::VTime start = levels[i].at;
    unsigned code = 0;
    for (int b = 0; b < bits; ++b) code = (code << 1) | (level_at(start + bit * (2 * b + 3) / 2) ? 1 : 0);
    out.push_back(code);
    pc::VTime end = start + bit * (bits + 1);
    while (i + 1 < levels.size() && levels[i + 1].at < end) ++i;
  }
  return out;
}

}  // namespace dtt
