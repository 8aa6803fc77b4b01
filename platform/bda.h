// The BIOS data area at 0040:0000: the offsets the BIOS keeps and the
// programs read (the keyboard buffer pointers, the screen size), one list
// for both.
#pragma once

#include <cstdint>

namespace pc::bda {
// Offsets in segment 0x0040.
inline constexpr uint16_t kSegment = 0x0040;
inline constexpr uint16_t kComTable = 0x0000;      // 4 words: COM1..COM4 base
inline constexpr uint16_t kEquipment = 0x0010;
inline constexpr uint16_t kShiftFlags = 0x0017;
inline constexpr uint16_t kKeyHead = 0x001A;       // offset of the next key
inline constexpr uint16_t kKeyTail = 0x001C;       // offset of the next free slot
inline constexpr uint16_t kKeyBufferStart = 0x001E;
inline constexpr uint16_t kKeyBufferEnd = 0x003E;  // 16 slots, one kept free
inline constexpr uint16_t kVideoMode = 0x0049;
inline constexpr uint16_t kColumns = 0x004A;
inline constexpr uint16_t kPageSize = 0x004C;
inline constexpr uint16_t kCursorPos = 0x0050;     // 8 words: column, row
inline constexpr uint16_t kCursorShape = 0x0060;
inline constexpr uint16_t kActivePage = 0x0062;
inline constexpr uint16_t kCrtcBase = 0x0063;
inline constexpr uint16_t kModeControl = 0x0065;
inline constexpr uint16_t kTicks = 0x006C;         // 32-bit tick count
inline constexpr uint16_t kMidnight = 0x0070;
inline constexpr uint16_t kLastRow = 0x0084;
inline constexpr uint16_t kCharHeight = 0x0085;
// The tick count wraps to 0 at midnight: 1 573 040 ticks a day.
inline constexpr uint32_t kTicksPerDay = 0x1800B0;
}  // namespace pc::bda
