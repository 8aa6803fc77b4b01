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

RunSlicer::RunSlicer(unsigned min_run, unsigned lag)
    : min_run_(std::max(min_run, 2u)), lag_(std::max(lag, 2u)), score_(2 * min_run_, 0.0f), next_(score_.size()),
      stayed_(2 * lag_, 1) {}

bool RunSlicer::push(float evidence) {
  const unsigned m = min_run_;
  uint8_t* stayed = &stayed_[slot_ * 2];
  for (unsigned tone = 0; tone < 2; ++tone) {
    float e = tone ? evidence : -evidence;
    const float* own = &score_[tone * m];
    const float* other = &score_[(1 - tone) * m];
    float* out = &next_[tone * m];
    out[0] = other[m - 1] + e;  // an edge: only after a full run of the other tone
    for (unsigned r = 1; r + 1 < m; ++r) out[r] = own[r - 1] + e;
    bool stay = own[m - 1] >= own[m - 2];
    out[m - 1] = (stay ? own[m - 1] : own[m - 2]) + e;
    stayed[tone] = stay;
  }
  // Scores only matter relative to each other: keep them near 0.
  float best = next_[0];
  unsigned best_state = 0;
  for (unsigned k = 1; k < next_.size(); ++k)
    if (next_[k] > best) best = next_[k], best_state = k;
  for (unsigned k = 0; k < next_.size(); ++k) score_[k] = next_[k] - best;
  // Trace the best sequence back to the step being decided.
  unsigned tone = best_state / m, run = best_state % m + 1;
  unsigned slot = slot_;
  for (unsigned k = 0; k + 1 < lag_; ++k) {
    if (run == 1) tone = 1 - tone, run = m;
    else if (run < m || !stayed_[slot * 2 + tone]) --run;
    slot = slot == 0 ? lag_ - 1 : slot - 1;
  }
  slot_ = slot_ + 1 == lag_ ? 0 : slot_ + 1;
  return tone == 1;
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
  double bit_samples = double(rate_hz()) / baud;
  step_samples_ = std::max(1u, unsigned(std::lround(bit_samples / kRttyStepsPerBit)));
  double steps_per_bit = bit_samples / step_samples_;
  unsigned lag = unsigned(std::lround(kRttyDecisionLagBits * steps_per_bit));
  slicer_ = std::make_unique<RunSlicer>(unsigned(std::lround(kRttyMinRunBits * steps_per_bit)), lag);
  lag = std::max(lag, 2u);
  step_p_.assign(lag, 0.5f);
  step_next_ = 0, step_count_ = 0, evidence_ = 0;
  // The decided step is lag - 1 steps old; its evidence is centred half a
  // step before its end.
  double step_s = double(step_samples_) / rate_hz();
  set_delay_seconds(ToneChannel::half_rise_seconds(cutoff, rate_hz(), shape) + (double(lag) - 0.5) * step_s);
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
  float p = sum > 1e-6f ? hi / sum : 0.5f;
  evidence_ += 2.0f * p - 1.0f;
  if (++step_count_ == step_samples_) {
    upper_ = slicer_->push(evidence_);
    // step_p_ holds the last lag steps: the oldest is the decided one.
    step_p_[step_next_] = float(0.5 + 0.5 * evidence_ / step_samples_);
    step_next_ = (step_next_ + 1) % step_p_.size();
    p_ = step_p_[step_next_];
    step_count_ = 0, evidence_ = 0;
  }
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
  int v = int(std::floor(8.0f + 8.0f * float(kRttyLevelGain) * x));
  v = upper_ ? std::clamp(v, 11, 15) : std::clamp(v, 0, 4);
  return settings_.reverse ? 15 - v : v;
}

bool RttyInterface::comparator() const { return upper_ != settings_.reverse; }

uint8_t RttyInterface::msr(VTime, uint8_t mcr) {
  if (mcr & kMcrRts) return comparator() ? kDcd : 0;
  return uint8_t(level() * kCts);
}

}  // namespace pc::audio
