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

CaptureClock::CaptureClock(std::unique_ptr<SampleSource> source, std::function<int64_t()> host_ns)
    : source_(std::move(source)), host_ns_(host_ns ? std::move(host_ns) : steady_ns) {
  starved_since_ns_ = host_ns_();
}

void CaptureClock::update(int64_t host) {
  uint64_t delivered = source_->captured().value_or(0);
  if (delivered > delivered_ || source_->closed()) {
    delivered_ = delivered;
    starved_ = false;
    stall_silence_ = 0;
    return;
  }
  // Only a clock that has caught up with the source waits on it; a source
  // that is merely ahead (a full pipe) has not stopped.
  if (!starved_) return;
  int64_t stalled = host - starved_since_ns_ - int64_t(kHoldSeconds * 1e9);
  if (stalled <= 0) return;
  uint64_t due = uint64_t((unsigned __int128)uint64_t(stalled) * rate_hz() / 1000000000u);
  if (due <= stall_silence_) return;
  uint64_t more = due - stall_silence_;
  if (gaps_.empty() || gaps_.back().at != delivered_) gaps_.push_back({delivered_, 0});
  gaps_.back().count += more;
  stall_silence_ = due;
  silence_ += more;
}

// As of the clock's last reading: virtual time never passes those
// samples, so a reader that follows the clock needs no more, and a batch
// asks the source once, not once per reader.
std::optional<uint64_t> CaptureClock::captured() {
  if (!started_) update(host_ns_());
  return delivered_ + silence_;
}

size_t CaptureClock::read(float* out, size_t count) {
  if (!gaps_.empty() && gaps_.front().at == read_) {
    size_t n = size_t(std::min<uint64_t>(count, gaps_.front().count));
    std::fill(out, out + n, 0.0f);
    if ((gaps_.front().count -= n) == 0) gaps_.pop_front();
    return n;
  }
  if (!gaps_.empty()) count = size_t(std::min<uint64_t>(count, gaps_.front().at - read_));
  size_t n = source_->read(out, count);
  read_ += n;
  return n;
}

VTime CaptureClock::now() {
  int64_t host = host_ns_();
  int64_t elapsed = started_ ? std::max<int64_t>(0, host - last_host_ns_) : 0;
  started_ = true;
  last_host_ns_ = host;
  update(host);
  if (closed()) return now_ += ns_to_units(elapsed);
  uint64_t total = delivered_ + silence_;
  // Just before the next sample: every sample up to the clock is in.
  VTime limit = total ? sample_time(total, rate_hz()) - 1 : 0;
  VTime paced = device_clock() ? limit : std::min(limit, now_ + ns_to_units(elapsed + elapsed / 200));
  now_ = std::max(now_, paced);
  if (now_ >= limit && !starved_) starved_ = true, starved_since_ns_ = host;
  return now_;
}

}  // namespace pc::audio
