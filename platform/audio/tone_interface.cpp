#include "platform/audio/tone_interface.h"

#include <algorithm>
#include <cmath>

namespace pc::audio {

namespace {
constexpr uint8_t kCts = 0x10, kDsr = 0x20, kDcd = 0x80;
// The signal must stand this far above the noise floor (15.6 dB in
// amplitude) before DCD can rise: the peaks of band noise alone stay below.
constexpr double kMinPeakOverFloor = 6.0;
double per_sample(double seconds, uint32_t rate_hz) { return 1.0 - std::exp(-1.0 / (seconds * rate_hz)); }
}  // namespace

double tone_cutoff_hz(const ToneSettings& s) {
  if (s.cutoff_hz > 0) return s.cutoff_hz;
  if (s.shift_hz == 0) return 60;
  return std::min(60.0, 0.4 * std::fabs(s.shift_hz));
}

ToneInterface::ToneInterface(std::unique_ptr<SampleSource> source, const ToneSettings& settings, uint32_t rate_hz)
    : SampledLines(std::move(source), rate_hz),
      settings_(settings),
      mark_(settings.mark_hz, tone_cutoff_hz(settings), this->rate_hz()),
      mark_hz_(settings.mark_hz),
      attack_(per_sample(0.002, this->rate_hz())),
      floor_fall_(per_sample(0.1, this->rate_hz())),
      floor_rise_(per_sample(0.5, this->rate_hz())),
      fsk_floor_fall_(per_sample(0.05, this->rate_hz())),
      peak_fall_(per_sample(3.0, this->rate_hz())),
      track_gain_(1.0 / (0.3 * double(this->rate_hz()))) {
  if (settings.shift_hz != 0)
    space_ = std::make_unique<ToneChannel>(settings.mark_hz + settings.shift_hz, tone_cutoff_hz(settings), this->rate_hz());
  set_delay_seconds(ToneChannel::half_rise_seconds(tone_cutoff_hz(settings), this->rate_hz()));
  track_range_hz_ = settings.shift_hz != 0 ? 250.0 : 150.0;
  if (settings.track) {
    std::vector<double> tones = {settings.mark_hz};
    if (space_) tones.push_back(settings.mark_hz + settings.shift_hz);
    search_ = std::make_unique<OffsetSearch>(tones, track_range_hz_, this->rate_hz());
  }
}

void ToneInterface::retune() {
  mark_.set_tone_hz(mark_hz_ + offset_hz_);
  if (space_) space_->set_tone_hz(mark_hz_ + settings_.shift_hz + offset_hz_);
}

void ToneInterface::process(float x) {
  double m = std::abs(mark_.step(x));
  double s = space_ ? std::abs(space_->step(x)) : 0.0;

  if (space_) {
    // FSK: DCD is the comparator mark > space. The weaker channel hears
    // only noise, so its envelope is the noise floor; the squelch keeps DCD
    // low while neither tone stands out of it.
    double weak = std::min(m, s), strong_tone = std::max(m, s);
    peak_ += (strong_tone > peak_ ? attack_ : peak_fall_) * (strong_tone - peak_);
    floor_ += (weak < floor_ ? fsk_floor_fall_ : floor_rise_) * (weak - floor_);
    // A Morse tone on the mark frequency is keyed against noise, not
    // against the space tone: the mark must also reach a third of the way
    // from the floor to the peak, so its edges fall near half amplitude.
    double threshold = floor_ + (on_ ? 0.25 : 0.35) * (peak_ - floor_);
    on_ = peak_ > kMinPeakOverFloor * floor_ && m > s && m > threshold;
  } else {
    // On/off keying. Peak: quick attack, slow decay. Floor: follows the
    // envelope down faster than up, and rises only in the gaps, so it
    // settles a little below the mean noise envelope between elements, not
    // on the tone. It starts high and falls to the noise within the first
    // half second.
    peak_ += (m > peak_ ? attack_ : peak_fall_) * (m - peak_);
    if (m < floor_) floor_ += floor_fall_ * (m - floor_);
    else if (!on_) floor_ += floor_rise_ * (m - floor_);
    else floor_ += 0.01 * floor_rise_ * (m - floor_);
    double span = peak_ - floor_;
    bool strong = peak_ > kMinPeakOverFloor * floor_ && peak_ > 1e-4;
    double threshold = floor_ + (on_ ? 0.4 : 0.6) * span;
    on_ = strong && m > threshold;
  }

  if (settings_.track) {
    if (auto found = search_->push(x, offset_hz_)) {
      offset_hz_ = *found;
      retune();
    } else if (on_) {
      offset_hz_ = std::clamp(offset_hz_ + track_gain_ * mark_.offset_hz(), -track_range_hz_, track_range_hz_);
      retune();
    }
  }
}

uint8_t ToneInterface::msr(VTime at, uint8_t mcr) {
  uint8_t bits = dcd() ? kDcd : 0;
  PaddleTimeline::State c = contacts_.at(at);
  uint8_t paddle = (c.dot ? 0 : kCts) | (c.dash ? 0 : kDsr);
  if (paddle_) paddle &= paddle_->lines(at, mcr);
  return uint8_t(bits | paddle);
}

}  // namespace pc::audio
