#include "platform/audio/tone_interface.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/uart8250.h"

namespace pc::audio {

namespace {
constexpr uint8_t kCts = uart::kMsrCts, kDsr = uart::kMsrDsr, kDcd = uart::kMsrDcd;
// The on level must stand this far above the off level (15.6 dB in
// amplitude) before DCD can rise, and may then fall to 11 dB: band noise
// alone, split by its own threshold, stays below the first.
constexpr double kOpenPeakOverFloor = 6.0, kClosePeakOverFloor = 3.5;
constexpr double kMorseTrackRangeHz = 150;
// Guard channels of the matched channel's shape sit this many half-widths
// either side of the tone. A tone off the channel, and the clicks of one
// keyed further off, reach the nearer guard more strongly than the
// matched channel (the skirts fall monotonically), so an element may
// begin only while the matched channel hears kGuardRatio times either
// guard (it may go on as long as the tone lasts: the gate makes no gaps in
// it): tones up to about 1.5 half-widths off decode, from 2.5 half-widths
// off nothing does.
constexpr double kGuardSpacing = 5.0, kGuardRatio = 1.5;
// The guards filter their narrow band at an eighth of the rate.
constexpr unsigned kGuardDecimation = 8;
// The squelch opens only while the on level also stands this far above
// the band noise beside the tone (the guards' mean envelope over
// kNoiseSeconds): the matched channel's own noise peaks lift its on level
// to about twice that, a Morse signal at -8 dB SNR to four times.
constexpr double kOpenPeakOverNoise = 3.0, kNoiseSeconds = 1.0;
// --track: how much later than the guards the matched channel hears the
// input, so that a tone the guards find on its first element (within
// their rise and half a dot at the default speed) is tuned in before that
// element reaches the channel; and the looks of the hunt.
constexpr double kLookaheadSeconds = 0.06;
constexpr double kHuntSideRatio = 5, kHuntAgreement = 0.2, kHuntMinMove = 0.25;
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
      track_gain_(1.0 / (0.3 * double(this->rate_hz()))), noise_rate_(per_sample(kNoiseSeconds, this->rate_hz())) {
  use_rtty(settings.shift_hz != 0);
}

void ToneInterface::build_morse_filter(double dot_s) {
  dot_s_ = dot_s;
  const double dot = dot_s > 0 ? dot_s : kMorseDefaultDotSeconds;
  attack_ = per_sample(0.7 * dot, rate_hz());
  acquire_ = per_sample(0.3 * dot, rate_hz());
  on_rate_ = per_sample(3 * dot, rate_hz());
  guard_hold_decay_ = 1 - per_sample(dot, rate_hz());
  const double cutoff = tone_cutoff_hz(settings_, dot_s);
  hunt_length_ = unsigned(dot / 6 * rate_hz());
  const double rise = ToneChannel::half_rise_seconds(cutoff, rate_hz(), ToneChannel::Shape::smooth);
  hunt_settle_ = unsigned(2 * rise * rate_hz());
  guard_spacing_hz_ = kGuardSpacing * cutoff;
  if (mark_) {
    mark_->set_cutoff_hz(cutoff);
    for (int side = 0; side < 2; ++side) {
      guards_[side]->set_cutoff_hz(cutoff);
      guards_[side]->set_offset_hz(guard_offset_hz(side));
    }
  } else {
    mark_ = std::make_unique<ToneChannel>(settings_.mark_hz + offset_hz_, cutoff, rate_hz(),
                                          ToneChannel::Shape::smooth);
    for (int side = 0; side < 2; ++side)
      guards_[side] = std::make_unique<SideChannel>(guard_offset_hz(side), cutoff, rate_hz(), kGuardDecimation);
  }
  set_delay_seconds(rise + (settings_.track ? kLookaheadSeconds : 0));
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
    k_ = Keying{}, offset_hz_ = 0;
    mark_.reset();
    for (auto& g : guards_) g.reset();
    live_.reset();
    build_morse_filter(0);
    if (settings_.track) {
      search_ = std::make_unique<OffsetSearch>(std::vector<double>{settings_.mark_hz}, kMorseTrackRangeHz, rate_hz());
      lookahead_.assign(size_t(kLookaheadSeconds * rate_hz()), Delayed{});
      live_ = std::make_unique<ToneMixer>(settings_.mark_hz, rate_hz());
      lookahead_pos_ = 0, hunt_hold_ = 0, hunt_samples_ = 0;
    }
  }
}

// The program's mode (F10), shift and rate keys take effect before the
// read that follows them.
void ToneInterface::follow_program() {
  RxTuning t = follow_();
  // Nearly every read finds the settings as they were.
  if (followed_ && t == last_) return;
  followed_ = true, last_ = t;
  flush_held();
  if (!fixed_.mark && t.mark_hz > 0) settings_.mark_hz = t.mark_hz;
  if (!fixed_.shift && t.shift_hz != 0) settings_.shift_hz = t.shift_hz;
  if (!fixed_.baud && t.baud > 0) settings_.baud = t.baud;
  const bool rtty = fixed_.shift ? settings_.shift_hz != 0 : !t.morse;
  const bool switched = rtty != bool(rtty_);
  if (switched) use_rtty(rtty);
  // A new RTTY pair takes the program's character length and idle line at
  // once: the mode key alone must give the character reader.
  if (rtty_) {
    rtty_->set_tones(settings_.mark_hz, settings_.shift_hz);
    rtty_->set_baud(settings_.baud);
    rtty_->set_data_bits(t.data_bits);
    // DCD is the mark tone's (the reverse polarity: the other's).
    if (t.idle_dcd >= 0) {
      const bool on_mark = (t.idle_dcd != 0) != settings_.reverse;
      rtty_->set_idle_tone(on_mark == (settings_.shift_hz < 0));
    }
  } else if (!switched) {
    // The decoder's speed estimate moves in steps of 1/8 tick; a change of
    // more than 15 % (or the first estimate) rematches the filter.
    constexpr double kRematch = 0.15;
    if (t.dot_s > 0 && std::fabs(t.dot_s - (dot_s_ > 0 ? dot_s_ : 0)) > kRematch * t.dot_s) build_morse_filter(t.dot_s);
    if (mark_->tone_hz() != settings_.mark_hz + offset_hz_) retune();
  }
}

uint8_t ToneInterface::lines(VTime at, uint8_t mcr) {
  if (follow_) follow_program();
  const uint8_t msr = SampledLines::lines(at, mcr);
  // After a retune, or the RTTY reader's lag moving with the signal it has
  // just heard.
  if (rtty_) set_delay_seconds(rtty_->delay_seconds());
  return msr;
}

double ToneInterface::guard_offset_hz(int side) const { return side ? guard_spacing_hz_ : -guard_spacing_hz_; }

void ToneInterface::retune() {
  mark_->set_tone_hz(settings_.mark_hz + offset_hz_);
  if (live_) live_->set_tone_hz(settings_.mark_hz + offset_hz_);
}

void ToneInterface::process(float x) {
  if (rtty_) rtty_->process(x);
  else morse_step(x);
}

void ToneInterface::process_block(const float* x, size_t count) {
  if (rtty_) {
    rtty_->process(x, count);
    return;
  }
  if (live_) {
    for (size_t k = 0; k < count; ++k) morse_step(x[k]);
    return;
  }
  // Without tracking nothing the keying decides feeds back into the
  // channels: each runs over a block in turn, then the keying over its
  // results, sample by sample as morse_step() does.
  constexpr size_t kBlock = 256;
  float mixed[2 * kBlock], m[kBlock], g0[kBlock], g1[kBlock];
  while (count > 0) {
    const size_t n = std::min(count, kBlock);
    mark_->step_block(x, n, m, mixed);
    guards_[0]->step_block(mixed, n, g0);
    guards_[1]->step_block(mixed, n, g1);
    Keying k = k_;
    for (size_t j = 0; j < n; ++j) key(k, m[j], guard_levels(k, g0[j], g1[j]));
    k_ = k;
    x += n, count -= n;
  }
}

void ToneInterface::move_to(double offset_hz, bool heard) {
  offset_hz_ = offset_hz;
  retune();
  hunt_hold_ = hunt_settle_, hunt_last_.reset();
  // A tone the guards heard: the guard levels kept for the delayed samples
  // were heard at the old tuning (the tone itself), and those of the
  // guards ringing from it until they settle gate nothing.
  unheard_ = heard ? hunt_settle_ : 0;
  if (heard) {
    for (Delayed& d : lookahead_) d.guard = 0;
    k_.guard_hold = 0;
  }
}

// --track: a tone that one guard hears clearly, five times the other (the
// clicks of a tone keyed far off reach both), lies where that guard's
// phase steps say. Of looks of a sixth of a dot each the first (the
// guard's rise) is passed over and the next two must agree (the clicks of
// a keying edge turn the phase at random); if the tone is a quarter of
// the guard spacing or more from the channel and within the range, the
// channel moves there at once, and the filters settle before the next
// look.
void ToneInterface::hunt() {
  if (hunt_hold_ > 0) return;
  const float g[2] = {guards_[0]->magnitude(), guards_[1]->magnitude()};
  const int side = g[1] > g[0] ? 1 : 0;
  if (g[side] < kOpenPeakOverFloor * k_.floor || g[side] < kHuntSideRatio * g[1 - side] || side != hunt_side_) {
    hunt_side_ = side, hunt_samples_ = 0, hunt_looks_ = 0, hunt_re_ = hunt_im_ = 0, hunt_last_.reset();
    return;
  }
  float re, im;
  guards_[side]->phase_step(re, im);
  hunt_re_ += re, hunt_im_ += im;
  if (++hunt_samples_ < hunt_length_) return;
  const double found = offset_hz_ + guards_[side]->offset_hz() +
                       std::atan2(hunt_im_, hunt_re_) * guards_[side]->results_per_second() / (2 * std::numbers::pi);
  hunt_samples_ = 0, hunt_re_ = hunt_im_ = 0;
  if (hunt_looks_++ == 0) return;  // the guard's rise
  const bool agreed = hunt_last_ && std::fabs(found - *hunt_last_) < kHuntAgreement * guard_spacing_hz_;
  hunt_last_ = found;
  if (agreed && std::fabs(found - offset_hz_) > kHuntMinMove * guard_spacing_hz_ &&
      std::fabs(found) <= kMorseTrackRangeHz)
    move_to(found, true);
}

// The band noise beside the tone: the quieter guard's mean envelope (a
// neighbour may sit beside the other), a running mean over the first
// second. Returns the louder guard.
inline float ToneInterface::guard_levels(Keying& k, float lower, float upper) const {
  const float g[2] = {lower, upper};
  const double rate = k.level_samples < rate_hz() ? 1.0 / double(++k.level_samples) : noise_rate_;
  for (int side = 0; side < 2; ++side) k.guard_level[side] += rate * (g[side] - k.guard_level[side]);
  return std::max(g[0], g[1]);
}

void ToneInterface::morse_step(float x) {
  float guard;
  if (live_) {
    // --track: the guards hear the input through a mixer of their own; the
    // matched channel hears it (and the gate the guards) a moment later,
    // so that a tone found on its first element is tuned in before that
    // element reaches the channel. Guards still ringing from their old
    // tuning gate nothing.
    const std::complex<float> mixed = live_->mix(x);
    for (auto& g : guards_) g->step(mixed);
    guard = guard_levels(k_, guards_[0]->magnitude(), guards_[1]->magnitude());
    hunt();
    if (auto found = search_->push(x, offset_hz_)) move_to(*found, false);
    if (hunt_hold_ > 0) --hunt_hold_;
    if (unheard_ > 0) --unheard_, guard = 0;
    Delayed& d = lookahead_[lookahead_pos_];
    std::swap(d.x, x);
    std::swap(d.guard, guard);
    if (++lookahead_pos_ == lookahead_.size()) lookahead_pos_ = 0;
    mark_->step(x);
  } else {
    mark_->step(x);
    for (auto& g : guards_) g->step(mark_->mixed());
    guard = guard_levels(k_, guards_[0]->magnitude(), guards_[1]->magnitude());
  }
  key(k_, mark_->magnitude(), guard);
  if (settings_.track && k_.on) {
    // The fine loop: the matched channel follows at once, the guards once
    // it has moved by a hertz.
    offset_hz_ = std::clamp(offset_hz_ + track_gain_ * mark_->offset_hz(), -kMorseTrackRangeHz, kMorseTrackRangeHz);
    mark_->set_tone_hz(settings_.mark_hz + offset_hz_);
    if (std::fabs(live_->tone_hz() - mark_->tone_hz()) > 1.0) live_->set_tone_hz(mark_->tone_hz());
  }
}

// One sample's keying decision from the matched channel's envelope `m`
// and the louder guard's.
inline void ToneInterface::key(Keying& k, double m, float guard) const {
  // The gate holds the guards' peaks for about a dot: the click of a tone
  // keyed far off, which the matched channel may hear a little after the
  // guards, opens nothing. Only what passes the gate raises the on level
  // while DCD is low, so that off-channel keying never opens the squelch.
  k.guard_hold = std::max(double(guard), k.guard_hold * guard_hold_decay_);
  // On/off keying against two levels: the mean envelope while the tone is
  // on (peak) and while it is off (floor), each learnt only from its own
  // state; the decision lies halfway between them, with hysteresis, which
  // on the matched filter's output is where the keying edges are. A
  // stronger envelope than the on level raises it within a third of a dot
  // while the squelch is shut (a new signal: its first element counts),
  // within two thirds of a dot once it is open (faster, the noise peaks of
  // a weak signal lift it); the on level sinks slowly towards the noise
  // when no tone comes (so that the squelch closes).
  const double attack = k.squelch_open ? attack_ : acquire_;
  const bool in_channel = m > kGuardRatio * k.guard_hold;
  if (k.on) {
    k.peak += (m > k.peak ? attack : on_rate_) * (m - k.peak);
  } else {
    k.floor += (m < k.floor ? floor_fall_ : floor_rise_) * (m - k.floor);
    if (m < k.peak) k.peak += peak_fall_ * (m - k.peak);
    else if (in_channel) k.peak += attack * (m - k.peak);
  }
  const double span = k.peak - k.floor;
  // The squelch opens on a clear signal and holds on a weaker one.
  const double noise_ref = std::min(k.guard_level[0], k.guard_level[1]);
  k.squelch_open = k.peak > 1e-4 && k.peak > (k.squelch_open ? kClosePeakOverFloor : kOpenPeakOverFloor) * k.floor &&
                   k.peak > kOpenPeakOverNoise * noise_ref;
  const double threshold = k.floor + (k.on ? 0.45 : 0.55) * span;
  k.on = k.squelch_open && m > threshold && (k.on || in_channel);
}

uint8_t ToneInterface::msr(VTime at, uint8_t mcr) {
  uint8_t bits = dcd() ? kDcd : 0;
  PaddleTimeline::State c = contacts_.at(at);
  uint8_t paddle = (c.dot ? 0 : kCts) | (c.dash ? 0 : kDsr);
  if (paddle_) paddle &= paddle_->lines(at, mcr);
  return uint8_t(bits | paddle);
}

}  // namespace pc::audio
