#include "platform/audio/rtty_interface.h"

#include <algorithm>
#include <cmath>

namespace pc::audio {

namespace {
constexpr uint8_t kCts = 0x10, kDcd = 0x80;
constexpr uint8_t kMcrRts = 0x02;
}  // namespace

double rtty_cutoff_hz(const RttySettings& s, double baud) {
  if (s.cutoff_hz > 0) return s.cutoff_hz;
  return std::min(kRttyCutoffPerBaud * baud, 0.25 * std::fabs(s.shift_hz));
}

RttyInterface::RttyInterface(std::unique_ptr<SampleSource> source, const RttySettings& settings, uint32_t rate_hz)
    : SampledLines(std::move(source), rate_hz),
      settings_(settings),
      low_hz_(std::min(settings.mark_hz, settings.mark_hz + settings.shift_hz)),
      high_hz_(std::max(settings.mark_hz, settings.mark_hz + settings.shift_hz)),
      track_gain_(double(kTrackEvery) / (0.3 * double(this->rate_hz()))) {
  build_filters(settings.baud > 0 ? settings.baud : kRttyDefaultBaud);
  if (settings.track)
    search_ = std::make_unique<OffsetSearch>(std::vector<double>{low_hz_, high_hz_}, kRttyTrackRangeHz, this->rate_hz());
}

void RttyInterface::retune() {
  low_->set_tone_hz(low_hz_ + offset_hz_);
  high_->set_tone_hz(high_hz_ + offset_hz_);
}

void RttyInterface::build_filters(double baud) {
  double cutoff = rtty_cutoff_hz(settings_, baud);
  constexpr auto shape = ToneChannel::Shape::smooth;
  low_ = std::make_unique<ToneChannel>(low_hz_ + offset_hz_, cutoff, rate_hz(), shape);
  high_ = std::make_unique<ToneChannel>(high_hz_ + offset_hz_, cutoff, rate_hz(), shape);
  set_delay_seconds(ToneChannel::half_rise_seconds(cutoff, rate_hz(), shape));
  filter_baud_ = baud;
}

uint8_t RttyInterface::lines(VTime at, uint8_t mcr) {
  if (settings_.baud <= 0) observe_tick(at, mcr);
  return SampledLines::lines(at, mcr);
}

// Each tick of the RTTY terminal reads the MSR with RTS low, then high; the
// first low read of a tick starts a group. The median of the last group
// periods is the tick, a tenth of a bit. The filters follow a change of
// more than 10 % (a new baud rate, or the fast sampling of the baud
// measurement).
void RttyInterface::observe_tick(VTime at, uint8_t mcr) {
  bool rts_high = mcr & kMcrRts;
  if (!rts_high && last_rts_high_) {
    if (last_group_ != 0 && at > last_group_) {
      constexpr size_t kPeriods = 15;
      if (periods_.size() < kPeriods) periods_.push_back(at - last_group_);
      else periods_[period_next_++ % kPeriods] = at - last_group_;
      if (periods_.size() == kPeriods) {
        std::vector<VTime> sorted = periods_;
        std::nth_element(sorted.begin(), sorted.begin() + kPeriods / 2, sorted.end());
        double baud = double(kUnitsPerSecond) / (10.0 * double(sorted[kPeriods / 2]));
        if (baud >= 10 && baud <= 1200 && std::fabs(baud - filter_baud_) > 0.1 * filter_baud_) build_filters(baud);
      }
    }
    last_group_ = at;
  }
  last_rts_high_ = rts_high;
}

void RttyInterface::process(float x) {
  low_->step(x);
  high_->step(x);
  float lo = low_->magnitude(), hi = high_->magnitude();
  float sum = lo + hi;
  p_ = sum > 1e-6f ? hi / sum : 0.5f;
  if (settings_.track) {
    // Coarse: jump to where the pair stands out of the spectrum. Fine:
    // follow the dominant tone's frequency error. Both channels move
    // together, so the shift stays as set.
    if (auto found = search_->push(x, offset_hz_)) {
      offset_hz_ = *found;
      retune();
      return;
    }
    // The frequency error changes slowly: every few samples is enough.
    if (++track_count_ < kTrackEvery) return;
    track_count_ = 0;
    double err = 0;
    if (lo > 4 * hi) err = low_->offset_hz();
    else if (hi > 4 * lo) err = high_->offset_hz();
    if (err != 0) {
      offset_hz_ = std::clamp(offset_hz_ + track_gain_ * err, -kRttyTrackRangeHz, kRttyTrackRangeHz);
      retune();
    }
  }
}

int RttyInterface::level() const {
  float x = 2.0f * p_ - 1.0f;
  int v = std::clamp(int(std::floor(8.0f + 8.0f * float(kRttyLevelGain) * x)), 0, 15);
  return settings_.reverse ? 15 - v : v;
}

bool RttyInterface::comparator() const { return (p_ > 0.5f) != settings_.reverse; }

uint8_t RttyInterface::msr(VTime, uint8_t mcr) {
  if (mcr & kMcrRts) return comparator() ? kDcd : 0;
  return uint8_t(level() * kCts);
}

}  // namespace pc::audio
