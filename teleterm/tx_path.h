// Transmit path: receive/transmit switching, code selection, and the
// conversion of characters into frames with the Baudot letters/figures
// shifts. Every sent code is echoed through rx_put.
#pragma once

#include <cstdint>

// One entry per character 0..127: code 0xFF cannot be sent; shift 1 needs
// letters, 0 figures.
struct TxEntry {
  uint8_t code;
  uint8_t shift;
};

namespace txcode {
inline constexpr uint8_t kNoCode = 0xFF;
inline constexpr uint8_t kLtrsChar = 1;  // table entries of the shift codes
inline constexpr uint8_t kFigsChar = 2;
inline constexpr uint8_t kBaudotLf = 8;
inline constexpr uint8_t kReturnToReceive = ']';
}  // namespace txcode

extern const TxEntry baudot_tx_table[128];
extern const TxEntry ascii_tx_table[128];

void set_tx_mode(int on);
void set_code_mode(int mode);
void tx_char(uint8_t c);
void tx_code(uint8_t code);
// The idle LTRS of Baudot transmit with sync_idle: sends one LTRS when the
// driver is idle (main loop and prompt_line).
void tx_idle_ltrs();
