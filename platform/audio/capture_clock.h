// Virtual time of a realtime run with a live receive input. It follows the
// samples delivered (it never passes the last one, so the interface never
// waits for audio that has not arrived), and holds while the source pauses.
// A sound card's own clock is followed as it runs; a pipe may deliver
// faster than real time, so there the clock also runs no faster than the
// host's, with 0.5 % to spare so that a source whose clock is a little
// fast does not fall behind. Once the source has ended, time runs on with
// the host.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/audio/sample_io.h"
#include "platform/clock.h"

namespace pc::audio {

class CaptureClock {
 public:
  // `host_ns`: the host's steady clock in nanoseconds (tests pass their own).
  explicit CaptureClock(SampleSource& source, std::function<int64_t()> host_ns = {});
  VTime now();

 private:
  SampleSource& source_;
  std::function<int64_t()> host_ns_;
  bool started_ = false;
  int64_t last_host_ns_ = 0;
  VTime now_ = 0;
};

}  // namespace pc::audio
