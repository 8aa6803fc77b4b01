/*
 * Turns control and count writes on ports 0x40 to 0x43 into output edges timed on the scheduler's
 * virtual clock. A control word other than a latch stops its channel; a complete count can then
 * start it, or waits as pending if it is running. Channel 0 arms one timer per period and calls
 * irq0_, while channel 2 arms one per half and reports OUT2 changes. Nothing is decremented: reads
 * derive the count from period_start, so that field must move with each edge.
 */
#include "platform/pit8253.h"

#include <cstdio>

#include "platform/port_bus.h"

namespace pc {

namespace {
// Output high and low parts of a period: mode 3 gives (n+1)/2 high and n/2
// low (odd counts are high one clock longer); mode 2 is high for n-1 clocks
// and low for one.
uint32_t high_part(int mode, uint32_t n) { return mode == 3 ? (n + 1) / 2 : n - 1; }
uint32_t low_part(int mode, uint32_t n) { return mode == 3 ? n / 2 : 1; }
}  // namespace

// The bus and the timer callbacks hold this object's address, so it has to stay put. Channel 1
// gets no timer and keeps the id -1, which stop() tests for.
Pit8253::Pit8253(Scheduler& scheduler, PortBus& bus, std::function<void()> irq0)
    : scheduler_(scheduler), irq0_(std::move(irq0)) {
  ch_[0].timer = scheduler_.add_timer([this] { channel0_edge(); });
  ch_[2].timer = scheduler_.add_timer([this] { channel2_edge(); });
  bus.add<Pit8253, &Pit8253::read, &Pit8253::write>(pit::kChannel0, pit::kControl, *this);
}

// The first input clock strictly after now: a time exactly on a tick still gives the following
// one.
VTime Pit8253::next_clock() const { return (scheduler_.now() / kUnitsPerPitTick + 1) * kUnitsPerPitTick; }

VTime Pit8253::next_irq0_time() const {
  return ch_[0].counting ? scheduler_.timer_time(ch_[0].timer) : kNever;
}

void Pit8253::warn_once(int what, const char* message) {
  if (warned_ & (1u << what)) return;
  warned_ |= 1u << what;
  std::fprintf(stderr, "timer 8253: %s is not emulated\n", message);
}

void Pit8253::write(uint16_t port, uint8_t value) {
  if (port == pit::kControl) {
    control(value);
    return;
  }
  int n = port - pit::kChannel0;
  Channel& c = ch_[n];
  uint32_t count;
  switch (c.access) {
    case 1:
      count = value;
      break;
    case 2:
      count = uint32_t(value) << 8;
      break;
    default:
      // Both bytes are needed: the low one is only held, and a running count goes on unchanged
      // until the high one arrives.
      if (!c.write_high) {
        c.low_written = value;
        c.write_high = true;
        return;
      }
      c.write_high = false;
      count = c.low_written | (uint32_t(value) << 8);
  }
  // A written 0 stands for 65536, which also leaves 0 free to mean that no count is pending.
  write_count(n, count ? count : pit::kMaxCount);
}

uint8_t Pit8253::read(uint16_t port) {
  if (port == pit::kControl) return 0xFF;
  Channel& c = ch_[port - pit::kChannel0];
  uint16_t value = c.latched ? c.latch : current_count(port - pit::kChannel0);
  uint8_t byte;
  switch (c.access) {
    case 1:
      byte = uint8_t(value);
      c.latched = false;
      break;
    case 2:
      byte = uint8_t(value >> 8);
      c.latched = false;
      break;
    default:
      byte = c.read_high ? uint8_t(value >> 8) : uint8_t(value);
      // The latch is released only after the high byte, so both halves come from the same moment.
      if (c.read_high) c.latched = false;
      c.read_high = !c.read_high;
  }
  return byte;
}

void Pit8253::control(uint8_t value) {
  int n = value >> 6;
  if (n == 3) {
    warn_once(0, "the 8254 read-back command");
    return;
  }
  Channel& c = ch_[n];
  int access = (value >> 4) & 3;
  if (access == 0) {  // counter latch
    c.latch = current_count(n);
    c.latched = true;
    c.read_high = false;
    return;
  }
  int mode = (value >> 1) & 7;
  // Modes 6 and 7 are aliases of 2 and 3, whose top mode bit is ignored.
  if (mode >= 6) mode -= 4;
  if (mode != 2 && mode != 3 && n != 1) warn_once(1 + n, n == 0 ? "channel 0 outside modes 2 and 3" : "channel 2 outside modes 2 and 3");
  if (value & 1) warn_once(4, "BCD counting");
  c.mode = (mode == 3) ? 3 : 2;
  c.access = access;
  c.write_high = false;
  c.read_high = false;
  c.latched = false;
  c.has_count = false;
  stop(n);
}

void Pit8253::stop(int n) {
  Channel& c = ch_[n];
  c.counting = false;
  c.pending = 0;
  c.low_half = false;
  if (c.timer >= 0) scheduler_.disarm(c.timer);
  if (n == 2) set_out2(true);
}

void Pit8253::write_count(int n, uint32_t count) {
  Channel& c = ch_[n];
  c.count = count;
  c.has_count = true;
  if (n == 1) return;
  if (!c.counting) {
    if (c.gate) start(n, next_clock());
    return;
  }
  if (n == 0 && c.mode == 3) {
    // The new count is loaded at the end of the high half now running.
    VTime high_end = c.period_start + VTime(high_part(3, c.period)) * kUnitsPerPitTick;
    // The armed edge moves too: with period 1000 and a new count of 400 written during the high
    // half, IRQ0 comes at 500 + 200 = 700 clocks after period_start.
    if (scheduler_.now() < high_end) {
      c.period = count;
      c.pending = 0;
      scheduler_.arm(c.timer, high_end + VTime(low_part(3, count)) * kUnitsPerPitTick);
      return;
    }
  }
  c.pending = count;
}

void Pit8253::start(int n, VTime load_at) {
  Channel& c = ch_[n];
  c.counting = true;
  c.period = c.count;
  c.pending = 0;
  c.low_half = false;
  c.period_start = load_at;
  if (n == 0) {
    scheduler_.arm(c.timer, load_at + VTime(c.period) * kUnitsPerPitTick);
    return;
  }
  set_out2(true);
  // A period of 1 cannot be split into two nonzero parts, so OUT2 stays high and no timer runs.
  if (c.period >= 2)
    scheduler_.arm(c.timer, load_at + VTime(high_part(c.mode, c.period)) * kUnitsPerPitTick, true);
  else
    scheduler_.disarm(c.timer);
}

void Pit8253::channel0_edge() {
  Channel& c = ch_[0];
  VTime now = scheduler_.now();
  c.period_start = now;
  if (c.pending) {
    c.period = c.pending;
    c.pending = 0;
  }
  // Armed before irq0_ runs, so that a callback which reprograms the channel does not have its
  // timer overwritten here.
  scheduler_.arm(c.timer, now + VTime(c.period) * kUnitsPerPitTick);
  irq0_();
}

// Channel 2's edges only move OUT2 (the speaker): port 61h and the count
// read it as of the moment, so every edge is armed quiet.
void Pit8253::channel2_edge() {
  Channel& c = ch_[2];
  VTime now = scheduler_.now();
  c.period_start = now;
  if (!c.low_half) {
    if (c.mode == 3 && c.pending) {
      c.period = c.pending;
      c.pending = 0;
    }
    c.low_half = true;
    set_out2(false);
    scheduler_.arm(c.timer, now + VTime(low_part(c.mode, c.period)) * kUnitsPerPitTick, true);
    return;
  }
  if (c.pending) {
    c.period = c.pending;
    c.pending = 0;
  }
  c.low_half = false;
  set_out2(true);
  if (c.period >= 2) scheduler_.arm(c.timer, now + VTime(high_part(c.mode, c.period)) * kUnitsPerPitTick, true);
}

void Pit8253::set_gate2(bool high) {
  Channel& c = ch_[2];
  // Setting the same level again must not restart the tone.
  if (c.gate == high) return;
  c.gate = high;
  if (!high) {
    if (c.counting) stop(2);
    return;
  }
  if (c.has_count) start(2, next_clock());
}

void Pit8253::set_out2(bool level) {
  Channel& c = ch_[2];
  if (c.out == level) return;
  c.out = level;
  if (out2_listener_) out2_listener_(scheduler_.now(), level);
}

uint16_t Pit8253::current_count(int n) const {
  const Channel& c = ch_[n];
  VTime now = scheduler_.now();
  // Before its load clock the count reads as written, with 65536 reading as 0.
  if (!c.counting || now < c.period_start) return uint16_t(c.count);
  uint64_t elapsed = (now - c.period_start) / kUnitsPerPitTick;
  uint32_t value;
  if (c.mode == 3) {
    // Mode 3 counts down by two through each half.
    uint64_t into_half = elapsed;
    // Channel 2's period_start is already the start of the half; channel 0 keeps the start of the
    // whole period, so the high half is taken off.
    if (n == 0 && elapsed >= high_part(3, c.period)) into_half = elapsed - high_part(3, c.period);
    // Period 5 reads 4, 2, 2 over the high half and 4, 2 over the low one.
    uint64_t even = c.period & ~1u;
    value = uint32_t(into_half * 2 < even ? even - into_half * 2 : 2);
  } else if (n == 2 && c.low_half) {
    value = 1;
  } else {
    value = uint32_t(elapsed < c.period ? c.period - elapsed : 1);
  }
  return uint16_t(value);
}

}  // namespace pc
