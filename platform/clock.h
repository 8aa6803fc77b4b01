// Virtual time. One integer clock for the whole machine; the unit makes both
// the PIT input clock (1 193 182 Hz) and the UART clock (115 200 x 16 =
// 1 843 200 Hz) whole numbers of units, so bit and tick timing stay exact over
// hours. A 64-bit count lasts about 194 days (unsigned).
#pragma once

#include <cstdint>

namespace pc {

using VTime = uint64_t;

inline constexpr uint64_t kPitHz = 1193182;
inline constexpr uint64_t kUartClockHz = 1843200;  // 115 200 x 16
// lcm(1 193 182, 1 843 200): gcd is 2.
inline constexpr VTime kUnitsPerSecond = kPitHz / 2 * kUartClockHz;
inline constexpr VTime kUnitsPerPitTick = kUnitsPerSecond / kPitHz;        // 921 600
inline constexpr VTime kUnitsPerUartClock = kUnitsPerSecond / kUartClockHz;  // 596 591
// One UART bit at divisor 1 lasts 16 UART clocks.
inline constexpr VTime kUnitsPerUartBitAtDivisor1 = 16 * kUnitsPerUartClock;

static_assert(kUnitsPerPitTick * kPitHz == kUnitsPerSecond);
static_assert(kUnitsPerUartClock * kUartClockHz == kUnitsPerSecond);

inline constexpr VTime seconds_to_units(double s) { return VTime(s * double(kUnitsPerSecond)); }
inline constexpr double units_to_seconds(VTime t) { return double(t) / double(kUnitsPerSecond); }
inline constexpr VTime microseconds_to_units(uint64_t us) { return us * (kUnitsPerSecond / 1000000) + us * (kUnitsPerSecond % 1000000) / 1000000; }

// The time of audio sample n at `rate_hz`, rounded down to a unit.
inline constexpr VTime sample_time(uint64_t n, uint32_t rate_hz) {
  return VTime((unsigned __int128)n * kUnitsPerSecond / rate_hz);
}

}  // namespace pc
