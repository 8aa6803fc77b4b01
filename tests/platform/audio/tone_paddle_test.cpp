// The paddle contacts on the tone interface's CTS (dot) and DSR (dash)
// lines.
#include <gtest/gtest.h>

#include "platform/audio/tone_interface.h"

namespace {

using pc::seconds_to_units;
using pc::VTime;

TEST(TonePaddle, ContactsPullCtsAndDsrLowFromTheirVirtualTime) {
  pc::audio::ToneSettings s;
  s.shift_hz = 0;
  pc::audio::ToneInterface tone(nullptr, s, 8000);
  constexpr uint8_t kMcr = 0x0B, kCts = 0x10, kDsr = 0x20;
  const VTime t0 = seconds_to_units(1.0);
  // All three changes are made before the first read, so each read has to find the state by its
  // own time, not the latest one. At t0 + 999 only the dot is closed and DSR is still high; at t0
  // + 1000 both lines are low.
  tone.set_paddle(t0, true, false);
  tone.set_paddle(t0 + 1000, true, true);
  tone.set_paddle(t0 + 2000, false, true);
  struct Read {
    VTime at;
    uint8_t lines;
  } reads[] = {{t0 - 1, kCts | kDsr}, {t0, kDsr}, {t0 + 999, kDsr}, {t0 + 1000, 0}, {t0 + 2500, kCts}};
  for (const Read& r : reads) EXPECT_EQ(tone.lines(r.at, kMcr) & (kCts | kDsr), r.lines) << r.at - t0;
}

}  // namespace
