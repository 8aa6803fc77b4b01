// The I/O port space of the emulated PC (64 K ports). Each device registers
// the ports it decodes; a port nobody decodes reads 0xFF (an open ISA bus)
// and ignores writes. A trace of every access with its virtual time can be
// switched on for tests that check a program's exact register sequence.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/port_handler.h"

namespace pc {

class Scheduler;

struct PortAccess {
  enum class Dir : uint8_t { in, out };
  VTime at = 0;
  uint16_t port = 0;
  uint8_t value = 0;
  Dir dir = Dir::out;
  bool operator==(const PortAccess&) const = default;
};

class PortBus {
 public:
  explicit PortBus(const Scheduler& clock);
  PortBus(const PortBus&) = delete;
  PortBus& operator=(const PortBus&) = delete;

  // Decodes ports first..last (inclusive) with `handler`. A later
  // registration takes over the ports it names (an adapter that replaces
  // the text BIOS's CRT controller ports, for instance).
  void add(uint16_t first, uint16_t last, PortHandler handler);
  // The same with the device's own members as the handlers, called
  // straight from the bus (the devices a program reads and writes at every
  // timer tick: no std::function between).
  template <class Device, uint8_t (Device::*Read)(uint16_t), void (Device::*Write)(uint16_t, uint8_t)>
  void add(uint16_t first, uint16_t last, Device& device) {
    add_slot(first, last,
             Slot{&device, [](void* d, uint16_t port) { return (static_cast<Device*>(d)->*Read)(port); },
                  [](void* d, uint16_t port, uint8_t value) { (static_cast<Device*>(d)->*Write)(port, value); }});
  }
  bool decoded(uint16_t port) const { return index_[port] != 0; }

  uint8_t in(uint16_t port) {
    if (tracing_) [[unlikely]]
      return in_traced(port);
    const Slot& s = slots_[index_[port]];
    return s.read(s.device, port);
  }
  void out(uint16_t port, uint8_t value) {
    if (tracing_) [[unlikely]]
      return out_traced(port, value);
    const Slot& s = slots_[index_[port]];
    s.write(s.device, port, value);
  }

  // Records accesses to ports first..last from now on (earlier records are
  // kept until clear_trace).
  void start_trace(uint16_t first = 0, uint16_t last = 0xFFFF);
  void stop_trace() { tracing_ = false; }
  void clear_trace() { trace_.clear(); }
  const std::vector<PortAccess>& trace() const { return trace_; }

 private:
  struct Slot {
    void* device;
    uint8_t (*read)(void* device, uint16_t port);
    void (*write)(void* device, uint16_t port, uint8_t value);
  };
  void add_slot(uint16_t first, uint16_t last, Slot slot);
  // Out of line, so that the untraced path needs no stack frame.
  uint8_t in_traced(uint16_t port);
  void out_traced(uint16_t port, uint8_t value);
  void record(uint16_t port, uint8_t value, PortAccess::Dir dir);

  const Scheduler& clock_;
  std::deque<PortHandler> handlers_;  // those added as handlers (a deque: they stay put)
  std::vector<Slot> slots_;           // [0] is the open bus
  std::vector<uint16_t> index_;       // port -> slot
  bool tracing_ = false;
  uint16_t trace_first_ = 0, trace_last_ = 0xFFFF;
  std::vector<PortAccess> trace_;
};

}  // namespace pc
