// How a device decodes I/O ports: the pair of handlers it registers with the
// port bus for the range it owns.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

struct PortHandler {
  std::function<uint8_t(uint16_t port)> read;
  std::function<void(uint16_t port, uint8_t value)> write;
};

}  // namespace pc
