// A fresh emulated PC with the graphics card for each test, the station
// record the card and the viewer share, and helpers to read the port trace
// and the screen.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "picview/display.h"
#include "picview/viewer_state.h"
#include "platform/machine.h"
#include "platform/port_bus.h"
#include "platform/video/video_attach.h"

namespace pvtest {

using Access = std::tuple<char, uint16_t, uint8_t>;  // 'i' or 'o', port, value

inline StationRecord station(int16_t adapter_class, int16_t chip, int16_t mode, int16_t w, int16_t h) {
  StationRecord r;
  r.screen_mode = mode;
  r.screen_width = w;
  r.screen_height = h;
  r.adapter_class = adapter_class;
  r.svga_chip = chip;
  return r;
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    viewer_reset();
    pc::MachineConfig config;
    config.clock = clock_mode();
    config.start_time = 0;
    machine_ = std::make_unique<pc::Machine>(config);
    card_ = pc::video::attach_video(*machine_, pc::video::WindowKind::none, [this] {
      const StationRecord& c = vw.config;
      return std::optional<pc::video::StationDisplay>(
          pc::video::StationDisplay{c.adapter_class, c.svga_chip, c.screen_width, c.screen_height});
    });
  }
  void TearDown() override {
    card_.reset();
    machine_.reset();
  }

  // Installs the driver for `record` and switches to graphics.
  void init(const StationRecord& record) {
    vw.config = record;
    display_init(vw.config);
  }

  std::vector<Access> trace_of(void (*op)()) {
    machine_->ports().clear_trace();
    machine_->ports().start_trace();
    op();
    machine_->ports().stop_trace();
    std::vector<Access> out;
    for (const pc::PortAccess& a : machine_->ports().trace())
      out.emplace_back(a.dir == pc::PortAccess::Dir::in ? 'i' : 'o', a.port, a.value);
    return out;
  }

  pc::video::Screen screen() {
    pc::video::Screen s;
    EXPECT_TRUE(card_->render(s));
    return s;
  }

  // A fixture for realtime runs returns ClockMode::realtime.
  virtual pc::ClockMode clock_mode() const { return pc::ClockMode::fast; }

  pc::Machine& machine() { return *machine_; }
  pc::video::VideoAdapter& card() { return *card_; }

 private:
  std::unique_ptr<pc::Machine> machine_;
  std::shared_ptr<pc::video::VideoAdapter> card_;
};

}  // namespace pvtest
