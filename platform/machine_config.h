// How a machine is set up for a run: the clock mode, the BIOS's COM table
// and text mode, the start time and the run's limits.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

enum class ClockMode { realtime, fast };

struct MachineConfig {
  ClockMode clock = ClockMode::fast;
  // COM ports the BIOS lists at 0040:0000 (1..4); others read as 0.
  std::vector<int> com_ports = {1, 2};
  uint8_t video_mode = 3;  // text mode at start: 3 (colour) or 7 (mono)
  // Local time at virtual time 0, seconds since 1970 (local wall clock).
  // Negative: take the host's clock at start.
  int64_t start_time = -1;
  // The run ends (exit code 3, with a message) when virtual time passes
  // this many seconds, in either clock mode. 0: no limit.
  double max_seconds = 0;
  // A run that no host key can reach (headless) ends, exit code 3, once
  // the key script and the receive input are spent and nothing has changed
  // for this many seconds: the screen, the printer, received text, the
  // tones sent. Tones alone (an idle filler) keep it going for at most
  // kToneOnlySeconds.
  double grace_seconds = 2;
  static constexpr double kToneOnlySeconds = 60;
};

}  // namespace pc
