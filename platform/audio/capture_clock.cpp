#include "platform/audio/capture_clock.h"

#include <algorithm>
#include <chrono>

namespace pc::audio {

namespace {

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

VTime ns_to_units(int64_t ns) { return VTime((unsigned __int128)uint64_t(ns) * kUnitsPerSecond / 1000000000u); }

}  // namespace

CaptureClock::CaptureClock(SampleSource& source, std::function<int64_t()> host_ns)
    : source_(source), host_ns_(host_ns ? std::move(host_ns) : steady_ns) {}

VTime CaptureClock::now() {
  int64_t host = host_ns_();
  int64_t elapsed = started_ ? std::max<int64_t>(0, host - last_host_ns_) : 0;
  started_ = true;
  last_host_ns_ = host;
  if (source_.closed()) return now_ += ns_to_units(elapsed);
  uint64_t captured = source_.captured().value_or(0);
  // Just before the next sample: every sample up to the clock is in.
  VTime delivered = captured ? sample_time(captured, source_.rate_hz()) - 1 : 0;
  VTime limit = source_.device_clock() ? delivered : std::min(delivered, now_ + ns_to_units(elapsed + elapsed / 200));
  now_ = std::max(now_, limit);
  return now_;
}

}  // namespace pc::audio
