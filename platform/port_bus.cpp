/*
 * Routes each port access through a table of 65536 slot numbers to a device pointer and two plain
 * functions. Undecoded ports share slot 0, so a lookup needs no test for a missing device. Tracing
 * takes a separate path that records accesses with their virtual time.
 */
#include "platform/port_bus.h"

#include "platform/scheduler.h"

namespace pc {

PortBus::PortBus(const Scheduler& clock) : clock_(clock), index_(0x10000, 0) {
  slots_.push_back(Slot{nullptr, [](void*, uint16_t) { return uint8_t(0xFF); }, [](void*, uint16_t, uint8_t) {}});
}

void PortBus::add(uint16_t first, uint16_t last, PortHandler handler) {
  // Missing handlers are filled in because calling an empty std::function throws.
  if (!handler.read) handler.read = [](uint16_t) { return uint8_t(0xFF); };
  if (!handler.write) handler.write = [](uint16_t, uint8_t) {};
  handlers_.push_back(std::move(handler));
  add_slot(first, last,
           Slot{&handlers_.back(), [](void* h, uint16_t port) { return static_cast<PortHandler*>(h)->read(port); },
                [](void* h, uint16_t port, uint8_t value) { static_cast<PortHandler*>(h)->write(port, value); }});
}

void PortBus::add_slot(uint16_t first, uint16_t last, Slot slot) {
  slots_.push_back(slot);
  const uint16_t n = uint16_t(slots_.size() - 1);
  // The counter is 32 bits wide: a uint16_t could never pass a last port of 0xFFFF, and the loop
  // would not end.
  for (uint32_t p = first; p <= last; ++p) index_[p] = n;
}

uint8_t PortBus::in_traced(uint16_t port) {
  const Slot& s = slots_[index_[port]];
  const uint8_t value = s.read(s.device, port);
  record(port, value, PortAccess::Dir::in);
  return value;
}

void PortBus::out_traced(uint16_t port, uint8_t value) {
  // Recorded before the device acts, so any accesses it makes in turn follow in the trace.
  record(port, value, PortAccess::Dir::out);
  const Slot& s = slots_[index_[port]];
  s.write(s.device, port, value);
}

void PortBus::start_trace(uint16_t first, uint16_t last) {
  tracing_ = true;
  trace_first_ = first;
  trace_last_ = last;
}

void PortBus::record(uint16_t port, uint8_t value, PortAccess::Dir dir) {
  if (port < trace_first_ || port > trace_last_) return;
  trace_.push_back(PortAccess{clock_.now(), port, value, dir});
}

}  // namespace pc
