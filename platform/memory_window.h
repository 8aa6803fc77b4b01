// Handlers for a memory window that is not plain RAM (the graphics window at
// A000:0000 with its planes, banks and latches).
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

struct MemoryWindow {
  std::function<uint8_t(uint32_t linear)> read;
  std::function<void(uint32_t linear, uint8_t value)> write;
};

}  // namespace pc
