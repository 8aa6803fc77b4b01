// A fresh emulated PC per test in a temporary directory holding MODE.DAT
// and WPC pictures; runs the fax sender in-process with keys at set virtual
// times and turns the port trace back into the lines the driver played.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/station.h"
#include "common/wpc_picture.h"
#include "picsend/picsend_app.h"
#include "picsend/send_state.h"
#include "picsend/tone_driver.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/port_bus.h"
#include "platform/scheduler.h"
#include "tests/support/port_trace.h"
#include "tests/support/run.h"
#include "tests/support/station_file.h"

namespace sendtest {

// BIOS key words (scan code << 8 | character).
inline constexpr uint16_t kKeyF1 = 0x3B00, kKeyF5 = 0x3F00, kKeyF6 = 0x4000, kKeyF10 = 0x4400;
inline constexpr uint16_t kKeyShiftF10 = 0x5D00, kKeyX = 0x2D78;

struct TimedKey {
  double seconds;
  uint16_t key_word;
};

// One line as played: the grey level of every pixel tick (after the
// driver's inversion) and the virtual time of its first pixel.
struct PlayedLine {
  pc::VTime start = 0;
  std::vector<uint8_t> levels;
};

struct Ending {
  int code = -1;
  std::string exec_name;
};

class SendRig : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd_.emplace(dir_.path());
    picsend_reset();
    pc::MachineConfig config;
    config.clock = pc::ClockMode::fast;
    config.com_ports = {1, 2};
    config.start_time = 0;
    config.max_seconds = 3600;
    machine_ = std::make_unique<pc::Machine>(config);
    write_station(1, 4);
  }
  void TearDown() override {
    machine_.reset();
    cwd_.reset();
  }

  pc::Machine& machine() { return *machine_; }

  void write_station(int serial_port, int irq) {
    StationRecord record;
    record.serial_port = int16_t(serial_port);
    record.serial_irq = int16_t(irq);
    testsupport::write_station(dir_, record);
  }

  // A picture whose pixel (x, y) is grey(x, y).
  void write_picture(const std::string& name, int width, int height, const std::function<uint8_t(int, int)>& grey) {
    WpcPicture picture;
    picture.header.width = int16_t(width);
    picture.header.height = int16_t(height);
    picture.lines_present = height;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) picture.grey.push_back(grey(x, y));
    std::string error;
    ASSERT_TRUE(wpc_save(dir_.file(name + ".WPC"), picture, error)) << error;
  }

  // Runs the program with `args` (after the program name) and the keys,
  // tracing the timer ports, until it ends.
  Ending run(std::vector<std::string> args, const std::vector<TimedKey>& keys) {
    for (const TimedKey& k : keys)
      machine_->scheduler().at(pc::seconds_to_units(k.seconds), [this, k] { machine_->bios().push_key(k.key_word); });
    machine_->ports().start_trace(0x40, 0x42);
    args.insert(args.begin(), "picsend");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Ending ending;
    try {
      ps_main(int(args.size()), argv.data());
    } catch (const pc::ProgramEnd& end) {
      ending.code = end.code;
      ending.exec_name = end.exec_name;
    }
    return ending;
  }

  // The lines in the trace: each tick writes the speaker count (two bytes to
  // port 0x42), then the next timer count (two bytes to port 0x40); the tick
  // that programs the line-end count plays the last pixel of its line.
  std::vector<PlayedLine> played_lines() const {
    uint16_t uart[16], speaker[16];
    tone_compute_tables(uart, speaker);
    std::vector<PlayedLine> lines(1);
    int pending_level = -1;
    pc::VTime pending_at = 0;
    for (const testsupport::TimerCount& w : testsupport::timer_counts(machine_->ports().trace())) {
      if (w.port == 0x42) {
        pending_level = -1;
        for (int k = 0; k < 16; ++k)
          if (speaker[k] == w.value) pending_level = k;
        pending_at = w.at;
      } else if (w.port == 0x40) {
        if (pending_level < 0) continue;
        if (lines.back().levels.empty()) lines.back().start = pending_at;
        lines.back().levels.push_back(uint8_t(pending_level));
        pending_level = -1;
        if (w.value == ps.line_end_count) lines.emplace_back();
      }
    }
    lines.pop_back();  // the line cut off by the end
    return lines;
  }

  testsupport::TempDir dir_;
  std::optional<testsupport::ScopedCwd> cwd_;
  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace sendtest
