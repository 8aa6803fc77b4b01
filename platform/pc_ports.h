// PC I/O ports and register bits the programs program directly: one list
// for all of them, so each program names the hardware the same way.
#pragma once

#include <cstdint>

namespace pc::ports {
// 8253/8254 interval timer: channel 0 is the tick, channel 2 the speaker.
inline constexpr uint16_t kPitCh0 = 0x40;
inline constexpr uint16_t kPitCh2 = 0x42;
inline constexpr uint16_t kPitControl = 0x43;
// 8259 interrupt controller: command port (EOI 0x20) and mask register.
inline constexpr uint16_t kPicCommand = 0x20;
inline constexpr uint16_t kPicMask = 0x21;
inline constexpr uint8_t kPicEoi = 0x20;
inline constexpr uint8_t kPicTimerLine = 0x01;
inline constexpr uint8_t kTimerVector = 0x08;
// Port 0x61: bit 0 gates PIT channel 2, bit 1 drives the speaker.
inline constexpr uint16_t kSpeakerPort = 0x61;
inline constexpr uint8_t kSpeakerGate2 = 0x01;
inline constexpr uint8_t kSpeakerData = 0x02;
inline constexpr uint8_t kSpeakerOn = kSpeakerGate2 | kSpeakerData;
// 8250 registers, offsets from the base address. The UART model
// (uart8250.h) takes these and adds the registers only it needs.
inline constexpr uint16_t kThr = 0;  // RBR on read; divisor latch low with DLAB set
inline constexpr uint16_t kIer = 1;  // also divisor latch high with DLAB set
inline constexpr uint16_t kLcr = 3;
inline constexpr uint16_t kMcr = 4;
inline constexpr uint16_t kMsr = 6;
inline constexpr uint8_t kLcrDlab = 0x80;
inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut2 = 0x08;  // gates the UART's interrupt to the PIC
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrDsr = 0x20;
inline constexpr uint8_t kMsrRi = 0x40;
inline constexpr uint8_t kMsrDcd = 0x80;
}  // namespace pc::ports
