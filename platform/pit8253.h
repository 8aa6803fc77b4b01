// Intel 8253/8254 programmable interval timer, clocked at 1 193 182 Hz.
//
//   0x40 channel 0: the system tick, output to IRQ0 (gate tied high)
//   0x41 channel 1: DRAM refresh (stored, not timed)
//   0x42 channel 2: the speaker tone, gate from port 0x61 bit 0
//   0x43 control word: bits 7..6 channel, 5..4 access (00 latch, 01 low
//        byte, 10 high byte, 11 low then high), 3..1 mode, 0 BCD
//
// Modes 2 (rate generator) and 3 (square wave) are timed exactly: a count
// written after the control word is loaded at the next input clock; a count
// written while counting takes effect at the next reload (mode 2) or at the
// end of the current half period (mode 3). Count 0 means 65 536. IRQ0 is
// raised on each rising edge of channel 0's output, once per period.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/scheduler.h"

namespace pc {

class PortBus;

namespace pit {
inline constexpr uint16_t kChannel0 = 0x40;
inline constexpr uint16_t kChannel1 = 0x41;
inline constexpr uint16_t kChannel2 = 0x42;
inline constexpr uint16_t kControl = 0x43;
inline constexpr uint32_t kMaxCount = 65536;
}  // namespace pit

class Pit8253 {
 public:
  Pit8253(Scheduler& scheduler, PortBus& bus, std::function<void()> irq0);
  Pit8253(const Pit8253&) = delete;
  Pit8253& operator=(const Pit8253&) = delete;

  // Channel 2 gate (port 0x61 bit 0). In modes 2 and 3 a low gate stops the
  // count and holds the output high; the rising edge restarts the count.
  void set_gate2(bool high);
  bool gate2() const { return ch_[2].gate; }
  bool out2() const { return ch_[2].out; }
  // Called on every change of channel 2's output, at its exact time.
  void on_out2_change(std::function<void(VTime at, bool level)> listener) { out2_listener_ = std::move(listener); }

  // Programmed state, for tests and the audio renderer.
  int mode(int channel) const { return ch_[channel].mode; }
  uint32_t count(int channel) const { return ch_[channel].count; }
  bool counting(int channel) const { return ch_[channel].counting; }
  // Time of channel 0's next IRQ0 edge; kNever when it is not counting.
  VTime next_irq0_time() const;

  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

 private:
  struct Channel {
    int mode = 3;
    int access = 3;             // 1 low byte, 2 high byte, 3 low then high
    bool write_high = false;    // next byte written is the high byte
    uint8_t low_written = 0;
    bool read_high = false;
    uint32_t count = pit::kMaxCount;  // last count written, 1..65536
    uint32_t period = pit::kMaxCount; // count governing the current period
    uint32_t pending = 0;       // count waiting for the next reload; 0 none
    bool has_count = false;     // a count was written since the control word
    bool counting = false;
    bool gate = true;
    bool out = true;
    bool low_half = false;      // mode 3: output low half of the period
    VTime period_start = 0;     // current period (channel 0) or half (channel 2)
    bool latched = false;
    uint16_t latch = 0;
    Scheduler::TimerId timer = -1;
  };

  static uint32_t high_ticks(uint32_t n) { return (n + 1) / 2; }
  static uint32_t low_ticks(uint32_t n) { return n / 2; }
  VTime next_clock() const;
  void control(uint8_t value);
  void write_count(int channel, uint32_t count);
  void start(int channel, VTime load_at);
  void stop(int channel);
  void set_out2(bool level);
  void channel0_edge();
  void channel2_edge();
  uint16_t current_count(int channel) const;
  void warn_once(int what, const char* message);

  Scheduler& scheduler_;
  std::function<void()> irq0_;
  std::function<void(VTime, bool)> out2_listener_;
  Channel ch_[3];
  unsigned warned_ = 0;
};

}  // namespace pc
