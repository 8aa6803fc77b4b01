#include "platform/audio/rtty_interface.h"

#include <algorithm>
#include <cmath>

namespace pc::audio {

namespace {
constexpr uint8_t kCts = 0x10, kDcd = 0x80;
constexpr uint8_t kMcrRts = 0x02;
}  // namespace

double rtty_cutoff_hz(const RttySettings& s) {
  if (s.cutoff_hz > 0) return s.cutoff_hz;
  return std::min(0.65 * s.baud, 0.4 * std::fabs(s.shift_hz));
}

RttyInterface::RttyInterface(std::unique_ptr<SampleSource> source, const RttySettings& settings, uint32_t rate_hz)
    : SampledLines(std::move(source), rate_hz),
      settings_(settings),
      low_(std::min(settings.mark_hz, settings.mark_hz + settings.shift_hz), rtty_cutoff_hz(settings), this->rate_hz()),
      high_(std::max(settings.mark_hz, settings.mark_hz + settings.shift_hz), rtty_cutoff_hz(settings), this->rate_hz()),
      low_hz_(low_.tone_hz()),
      high_hz_(high_.tone_hz()),
      track_gain_(1.0 / (0.3 * double(this->rate_hz()))) {
  set_delay_seconds(ToneChannel::half_rise_seconds(rtty_cutoff_hz(settings), this->rate_hz()));
}

void RttyInterface::process(float x) {
  float lo = std::abs(low_.step(x));
  float hi = std::abs(high_.step(x));
  float sum = lo + hi;
  p_ = sum > 1e-6f ? hi / sum : 0.5f;
  if (settings_.track) {
    // Follow the dominant tone's frequency error; both channels move
    // together, so the shift stays as set.
    double err = 0;
    if (lo > 4 * hi) err = low_.offset_hz();
    else if (hi > 4 * lo) err = high_.offset_hz();
    if (err != 0) {
      double limit = std::fabs(high_hz_ - low_hz_) / 2;
      offset_hz_ = std::clamp(offset_hz_ + track_gain_ * err, -limit, limit);
      low_.set_tone_hz(low_hz_ + offset_hz_);
      high_.set_tone_hz(high_hz_ + offset_hz_);
    }
  }
}

int RttyInterface::level() const {
  int v = std::min(15, int(p_ * 16.0f));
  return settings_.reverse ? 15 - v : v;
}

bool RttyInterface::comparator() const { return (p_ > 0.5f) != settings_.reverse; }

uint8_t RttyInterface::msr(VTime, uint8_t mcr) {
  if (mcr & kMcrRts) return comparator() ? kDcd : 0;
  return uint8_t(level() * kCts);
}

}  // namespace pc::audio
