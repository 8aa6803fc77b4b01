#include "platform/port_bus.h"

#include "platform/scheduler.h"

namespace pc {

PortBus::PortBus(const Scheduler& clock) : clock_(clock), index_(0x10000, 0) {
  handlers_.push_back(PortHandler{[](uint16_t) { return uint8_t(0xFF); }, [](uint16_t, uint8_t) {}});
}

void PortBus::add(uint16_t first, uint16_t last, PortHandler handler) {
  if (!handler.read) handler.read = [](uint16_t) { return uint8_t(0xFF); };
  if (!handler.write) handler.write = [](uint16_t, uint8_t) {};
  handlers_.push_back(std::move(handler));
  uint16_t slot = uint16_t(handlers_.size() - 1);
  for (uint32_t p = first; p <= last; ++p) index_[p] = slot;
}

uint8_t PortBus::in(uint16_t port) {
  uint8_t value = handlers_[index_[port]].read(port);
  if (tracing_) record(port, value, PortAccess::Dir::in);
  return value;
}

void PortBus::out(uint16_t port, uint8_t value) {
  if (tracing_) record(port, value, PortAccess::Dir::out);
  handlers_[index_[port]].write(port, value);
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
