#include "platform/audio/tone_interface.h"

#include <algorithm>
#include <cmath>

#include "platform/uart8250.h"

namespace pc::audio {

namespace {
constexpr uint8_t kCts = uart::kMsrCts, kDsr = uart::kMsrDsr, kDcd = uart::kMsrDcd;
// The on level must stand this far above the off level (15.6 dB in
// amplitude) before DCD can rise, and may then fall to 11 dB: band noise
// alone, split by its own threshold, stays below the first.
constexpr double kOpenPeakOverFloor = 6.0, kClosePeakOverFloor = 3.5;
constexpr double kMorseTrackRangeHz = 150;
double per_sample(double seconds, uint32_t rate_hz) { return 1.0 - std::exp(-1.0 / (seconds * rate_hz)); }
}  // namespace

double tone_cutoff_hz(const ToneSettings& s, double dot_s) {
  if (s.cutoff_hz > 0) return s.cutoff_hz;
  return dot_s > 0 ? kMorseCutoffPerDotRate / dot_s : kMorseDefaultCutoffHz;
}

ToneInterface::ToneInterface(std::unique_ptr<SampleSource> source, const ToneSettings& settings, uint32_t rate_hz,
                             TuningSource follow, TuningOverrides fixed)
    : SampledLines(std::move(source), rate_hz),
      settings_(settings),
      follow_(std::move(follow)),
      fixed_(fixed),
      floor_fall_(per_sample(0.05, this->rate_hz())),
      floor_rise_(per_sample(0.3, this->rate_hz())),
      peak_fall_(per_sample(3.0, this->rate_hz())),
      track_gain_(1.0 / (0.3 * double(this->rate_hz()))) {
  use_rtty(settings.shift_hz != 0);
}

void ToneInterface::build_morse_filter(double dot_s) {
  dot_s_ = dot_s;
  const double dot = dot_s > 0 ? dot_s : kMorseDefaultDotSeconds;
  attack_ = per_sample(0.7 * dot, rate_hz());
  acquire_ = per_sample(0.3 * dot, rate_hz());
  on_rate_ = per_sample(3 * dot, rate_hz());
  const double cutoff = tone_cutoff_hz(settings_, dot_s);
  if (mark_) mark_->set_cutoff_hz(cutoff);
  else mark_ = std::make_unique<ToneChannel>(settings_.mark_hz + offset_hz_, cutoff, rate_hz(), ToneChannel::Shape::smooth);
  set_delay_seconds(ToneChannel::half_rise_seconds(cutoff, rate_hz(), ToneChannel::Shape::smooth));
}

void ToneInterface::use_rtty(bool rtty) {
  if (rtty) {
    RttySettings s;
    s.mark_hz = settings_.mark_hz, s.shift_hz = settings_.shift_hz, s.baud = settings_.baud;
    s.track = settings_.track;
    rtty_ = std::make_unique<RttyDetector>(s, rate_hz());
    search_.reset();
    set_delay_seconds(rtty_->delay_seconds());
  } else {
    rtty_.reset();
    on_ = squelch_open_ = false, floor_ = 1.0, peak_ = 0, offset_hz_ = 0;
    mark_.reset();
    build_morse_filter(0);
    if (settings_.track)
      search_ = std::make_unique<OffsetSearch>(std::vector<double>{settings_.mark_hz}, kMorseTrackRangeHz, rate_hz());
  }
}

// The program's mode (F10), shift and rate keys take effect before the
// read that follows them.
void ToneInterface::follow_program() {
  RxTuning t = follow_();
  // Nearly every read finds the settings as they were.
  if (followed_ && t == last_) return;
  followed_ = true, last_ = t;
  if (!fixed_.mark && t.mark_hz > 0) settings_.mark_hz = t.mark_hz;
  if (!fixed_.shift && t.shift_hz != 0) settings_.shift_hz = t.shift_hz;
  if (!fixed_.baud && t.baud > 0) settings_.baud = t.baud;
  const bool rtty = fixed_.shift ? settings_.shift_hz != 0 : !t.morse;
  if (rtty != bool(rtty_)) {
    use_rtty(rtty);
  } else if (rtty_) {
    rtty_->set_tones(settings_.mark_hz, settings_.shift_hz);
    rtty_->set_baud(settings_.baud);
    rtty_->set_data_bits(t.data_bits);
    // DCD is the mark tone's (the reverse polarity: the other's).
    if (t.idle_dcd >= 0) {
      const bool on_mark = (t.idle_dcd != 0) != settings_.reverse;
      rtty_->set_idle_tone(on_mark == (settings_.shift_hz < 0));
    }
    set_delay_seconds(rtty_->delay_seconds());
  } else {
    // The decoder's speed estimate moves in steps of 1/8 tick; a change of
    // more than 15 % (or the first estimate) rematches the filter.
    constexpr double kRematch = 0.15;
    if (t.dot_s > 0 && std::fabs(t.dot_s - (dot_s_ > 0 ? dot_s_ : 0)) > kRematch * t.dot_s) build_morse_filter(t.dot_s);
    if (mark_->tone_hz() != settings_.mark_hz + offset_hz_) retune();
  }
}

uint8_t ToneInterface::lines(VTime at, uint8_t mcr) {
  if (follow_) follow_program();
  return SampledLines::lines(at, mcr);
}

void ToneInterface::retune() { mark_->set_tone_hz(settings_.mark_hz + offset_hz_); }

void ToneInterface::process(float x) {
  if (rtty_) rtty_->process(x);
  else morse_step(x);
}

void ToneInterface::morse_step(float x) {
  mark_->step(x);
  double m = mark_->magnitude();
  // On/off keying against two levels: the mean envelope while the tone is
  // on (peak_) and while it is off (floor_), each learnt only from its own
  // state; the decision lies halfway between them, with hysteresis, which
  // on the matched filter's output is where the keying edges are. A
  // stronger envelope than the on level raises it within a third of a dot
  // while the squelch is shut (a new signal: its first element counts),
  // within two thirds of a dot once it is open (faster, the noise peaks of
  // a weak signal lift it); the on level sinks slowly towards the noise
  // when no tone comes (so that the squelch closes).
  const double attack = squelch_open_ ? attack_ : acquire_;
  if (on_) {
    peak_ += (m > peak_ ? attack : on_rate_) * (m - peak_);
  } else {
    floor_ += (m < floor_ ? floor_fall_ : floor_rise_) * (m - floor_);
    peak_ += (m > peak_ ? attack : peak_fall_) * (m - peak_);
  }
  const double span = peak_ - floor_;
  // The squelch opens on a clear signal and holds on a weaker one.
  squelch_open_ = peak_ > 1e-4 && peak_ > (squelch_open_ ? kClosePeakOverFloor : kOpenPeakOverFloor) * floor_;
  const double threshold = floor_ + (on_ ? 0.45 : 0.55) * span;
  on_ = squelch_open_ && m > threshold;

  if (settings_.track) {
    if (auto found = search_->push(x, offset_hz_)) {
      offset_hz_ = *found;
      retune();
    } else if (on_) {
      offset_hz_ = std::clamp(offset_hz_ + track_gain_ * mark_->offset_hz(), -kMorseTrackRangeHz, kMorseTrackRangeHz);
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
