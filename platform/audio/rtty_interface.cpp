#include "platform/audio/rtty_interface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/uart8250.h"

namespace pc::audio {

namespace {
constexpr uint8_t kCts = uart::kMsrCts, kDcd = uart::kMsrDcd;
constexpr uint8_t kMcrRts = uart::kMcrRts;

// Vector lanes for the two tones side by side: each lane is the scalar
// arithmetic of its tone (or of its real or imaginary part), operation for
// operation, so the results come out bit for bit as one at a time.
using Lanes = double __attribute__((vector_size(16)));      // lower, upper
using FloatLanes = float __attribute__((vector_size(8)));   // lower, upper
using Parts = float __attribute__((vector_size(16)));       // lower re, im, upper re, im

// std::lround without the library call (the level is placed at every MSR
// read): the same result for every double, x - trunc(x) being exact below
// 2^52.
long round_half_away(double x) {
  if (!(std::fabs(x) < 0x1p52)) return std::lround(x);
  long whole = long(x);
  const double part = x - double(whole);
  if (part >= 0.5) ++whole;
  else if (part <= -0.5) --whole;
  return whole;
}

// a x b as the compiler's complex product has it (re: ac - bd, im: ad +
// bc), without its check for a NaN result and the library call behind it:
// nothing here overflows.
std::complex<float> times(std::complex<float> a, std::complex<float> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
}  // namespace

double rtty_cutoff_hz(const RttySettings& s, double baud) {
  if (s.cutoff_hz > 0) return s.cutoff_hz;
  return std::min(kRttyCutoffPerBaud * baud, 0.25 * std::fabs(s.shift_hz));
}

RttyDetector::RttyDetector(const RttySettings& settings, uint32_t rate_hz)
    : settings_(settings),
      rate_hz_(rate_hz),
      history_(size_t(kRttyReplaySeconds * rate_hz), 0.0f),
      low_hz_(std::min(settings.mark_hz, settings.mark_hz + settings.shift_hz)),
      high_hz_(std::max(settings.mark_hz, settings.mark_hz + settings.shift_hz)) {
  build_filters(settings.baud > 0 ? settings.baud : kRttyDefaultBaud);
  if (settings.track)
    search_ = std::make_unique<OffsetSearch>(std::vector<double>{low_hz_, high_hz_}, kRttyTrackRangeHz, rate_hz,
                                             filter_baud_);
}

RttyDetector::~RttyDetector() = default;

void RttyDetector::set_tones(double mark_hz, double shift_hz) {
  if (mark_hz == settings_.mark_hz && shift_hz == settings_.shift_hz) return;
  settings_.mark_hz = mark_hz, settings_.shift_hz = shift_hz;
  low_hz_ = std::min(mark_hz, mark_hz + shift_hz), high_hz_ = std::max(mark_hz, mark_hz + shift_hz);
  // The search looks for the new pair; the found offset is kept, a
  // receiver off frequency stays off by as much on the new tones.
  if (search_)
    search_ = std::make_unique<OffsetSearch>(std::vector<double>{low_hz_, high_hz_}, kRttyTrackRangeHz, rate_hz_,
                                             filter_baud_);
  drift_ = 0;
  build_filters(filter_baud_);
  // What the old filters took for the rest tone says nothing now.
  slicer_->set_rest_tone(rest_tone());
  replay();
}

void RttyDetector::set_baud(double baud) {
  if (baud == filter_baud_) return;
  build_filters(baud);
  if (search_) search_->set_baud(baud);
  replay();
}

void RttyDetector::replay() {
  for (size_t k = 0; k < history_.size(); ++k) run(&history_[(history_next_ + k) % history_.size()], 1, false);
}

void RttyDetector::Tone::set_hz(double tone_hz, uint32_t rate_hz) {
  hz = tone_hz;
  const double w = -2 * std::numbers::pi * tone_hz / double(rate_hz);
  step_re = std::cos(w), step_im = std::sin(w);
}

// Four equal real poles at the step rate: a smooth pulse response without
// overshoot, close to the matched filter of a keyed bit at half the baud
// rate. The triangle weighs the step before by index + 1 and this one by
// D - index; scaled to a real tone's amplitude (mixing leaves half of it at
// 0 Hz).
void RttyDetector::filter(Filters& f, float gain, unsigned step_samples) {
  const float d = float(step_samples), scale = 2.0f / (d * (d + 1));
  auto load = [](const float (&lanes)[4]) {
    Parts v;
    std::memcpy(&v, lanes, sizeof v);
    return v;
  };
  auto store = [](float (&lanes)[4], Parts v) { std::memcpy(lanes, &v, sizeof v); };
  Parts y = (load(f.p1) + load(f.p0) + d * load(f.s0) - load(f.s1)) * scale;
  store(f.p0, load(f.s0)), store(f.p1, load(f.s1));
  store(f.s0, Parts{}), store(f.s1, Parts{});
  store(f.prev, load(f.y));
  for (auto& pole : f.pole) {
    Parts p = load(pole);
    p += gain * (y - p);
    store(pole, p);
    y = p;
  }
  store(f.y, y);
}

void RttyDetector::retune() {
  low_.set_hz(low_hz_ + offset_hz_, rate_hz_);
  high_.set_hz(high_hz_ + offset_hz_, rate_hz_);
}

void RttyDetector::set_idle_tone(int tone) {
  if (tone == idle_tone_) return;
  idle_tone_ = tone;
  slicer_->set_rest_tone(rest_tone());
}

void RttyDetector::set_data_bits(unsigned bits) {
  if (bits == settings_.data_bits) return;
  settings_.data_bits = bits;
  build_filters(filter_baud_);
  replay();
}

void RttyDetector::build_filters(double baud) {
  const double cutoff = rtty_cutoff_hz(settings_, baud);
  cutoff_hz_ = cutoff;
  const double bit_samples = double(rate_hz_) / baud;
  step_samples_ = std::max(1u, unsigned(std::lround(bit_samples / kRttyStepsPerBit)));
  const double step_rate = double(rate_hz_) / step_samples_;
  const double steps_per_bit = bit_samples / step_samples_;
  // n equal poles are 3 dB down together where each is down by 3/n dB.
  const double pole_fc = cutoff / std::sqrt(std::pow(2.0, 0.25) - 1.0);
  pole_gain_ = float(1.0 - std::exp(-2 * std::numbers::pi * pole_fc / step_rate));
  for (Tone* t : {&low_, &high_}) *t = Tone{};
  filters_ = Filters{};
  retune();
  track_gain_ = 1.0 / (0.3 * step_rate);
  constexpr double kDriftSeconds = 0.5;
  drift_gain_ = 1.0 / (kDriftSeconds * step_rate);
  drift_cos_ = float(std::cos(std::min(std::numbers::pi, 2 * std::numbers::pi * 4 * cutoff / step_rate)));
  unsigned rest = slicer_ ? slicer_->rest_tone() : unsigned(mark_upper());
  unsigned lag;
  if (baud <= kRttyGridMaxBaud && settings_.data_bits > 0) {
    lag = unsigned(std::lround(kRttyFrameLagBits * steps_per_bit));
    auto frames = std::make_unique<FrameSlicer>(steps_per_bit, settings_.data_bits, lag, rest_tone(), true);
    frames->set_in_phase_limits(kRttyInPhaseOffset[0] * cutoff / baud, kRttyInPhaseOffset[1] * cutoff / baud);
    slicer_ = std::move(frames);
    frame_reader_ = true;
  } else {
    frame_reader_ = false;
    lag = unsigned(std::lround(kRttyDecisionLagBits * steps_per_bit));
    // Until the line is seen to rest, the mark tone as set is its rest tone.
    slicer_ = std::make_unique<RunSlicer>(
        baud <= kRttyGridMaxBaud ? rtty_grid_run_rules(steps_per_bit)
                                 : rtty_min_run_rules(unsigned(std::lround(kRttyMinRunBits * steps_per_bit))),
        lag, rest);
  }
  lag = std::max(lag, 2u);
  step_q_.assign(lag, Placed{{kNoTone, kNoTone, kNoTone}, 0, 0, 0});
  q_now_ = kNoTone;
  step_next_ = 0, step_count_ = 0;
  // The latency of the lines: the filter's half rise (a tone switched on at
  // a step's start, summed over it), and the decided step lag - 1 steps old.
  unsigned rise = 0;
  {
    Filters probe;
    for (rise = 1; rise < 10000; ++rise) {
      probe.s0[0] = float(step_samples_);
      probe.s1[0] = float(step_samples_) * float(step_samples_ - 1) / 2;
      filter(probe, pole_gain_, step_samples_);
      if (probe.y[0] >= 1.0f) break;  // 2 x 0.5: half of a DC step
    }
  }
  step_s_ = double(step_samples_) / rate_hz_;
  rise_s_ = (double(rise) - 0.5) * step_s_;
  filter_baud_ = baud;
}

RttyInterface::RttyInterface(std::unique_ptr<SampleSource> source, const RttySettings& settings, uint32_t rate_hz,
                             TuningSource follow, TuningOverrides fixed)
    : SampledLines(std::move(source), rate_hz),
      detector_(settings, this->rate_hz()),
      follow_(std::move(follow)),
      fixed_(fixed) {
  set_delay_seconds(detector_.delay_seconds());
}

// The program's MRK and SFT (and its keys that change them) retune the
// filters before the read that follows the change. A program's shift of 0
// (not set) leaves the pair as it stands.
void RttyInterface::follow_program() {
  RxTuning t = follow_();
  // Nearly every read finds the settings as they were.
  if (followed_ && t == last_) return;
  followed_ = true, last_ = t;
  flush_held();
  memo_.valid = false;
  double mark = fixed_.mark || t.mark_hz <= 0 ? detector_.settings().mark_hz : t.mark_hz;
  double shift = fixed_.shift || t.shift_hz == 0 ? detector_.settings().shift_hz : t.shift_hz;
  if (mark != detector_.settings().mark_hz || shift != detector_.settings().shift_hz) detector_.set_tones(mark, shift);
  detector_.set_data_bits(t.data_bits);
  // DCD is the upper tone's (the reverse polarity: the lower's).
  if (t.idle_dcd >= 0) detector_.set_idle_tone(t.idle_dcd != int(detector_.settings().reverse));
}

uint8_t RttyInterface::lines(VTime at, uint8_t mcr) {
  if (follow_) follow_program();
  // The terminal reads the lines several times at one virtual time: with
  // nothing heard or set since, and the same MCR, the answer is the last
  // one (the tick estimate learns nothing from a repeated read either).
  if (memo_.valid && memo_.at == at && memo_.mcr == mcr && caught_up(at)) return memo_.msr;
  if (detector_.settings().baud <= 0) observe_tick(at, mcr);
  const uint8_t msr = SampledLines::lines(at, mcr);
  // After a retune, a new baud rate, or the character reader's lag moving
  // with the signal it has just heard.
  set_delay_seconds(detector_.delay_seconds());
  memo_ = {true, mcr, msr, at};
  return msr;
}

// A program's tick comes from a whole PIT divisor, near the rate on the air
// but not on it (45.45 baud ticks at 45.03): 0.9 % slips the bit grid by
// 0.07 bit over a character, its last bits summed partly over their
// neighbours. Within 2 % of a standard rate the signal is taken to be sent
// at that rate.
namespace {
double snap_to_standard_baud(double baud) {
  constexpr double kStandard[] = {45.45, 50, 56.88, 75, 100, 110, 150};
  constexpr double kNear = 0.02;
  for (double r : kStandard)
    if (std::fabs(baud - r) <= kNear * r) return r;
  return baud;
}
}  // namespace

// Each tick of the RTTY terminal reads the MSR with RTS low, then high; the
// first low read of a tick starts a group. The median of the last group
// periods is the tick, a tenth of a bit. The filters follow a change of
// more than 2 %: a new baud rate (45 and 50 baud are 10 % apart, and the
// slicer's bit grid holds for about 1 %), or the fast sampling of the baud
// measurement. PIT ticks are exact, so the median does not wander.
void RttyInterface::observe_tick(VTime at, uint8_t mcr) {
  constexpr double kRetuneFraction = 0.02;
  bool rts_high = mcr & kMcrRts;
  if (!rts_high && last_rts_high_) {
    if (last_group_ != 0 && at > last_group_) {
      constexpr size_t kPeriods = 15;
      const VTime period = at - last_group_;
      bool changed = true;
      if (periods_.size() < kPeriods) {
        periods_.push_back(period);
      } else {
        VTime& oldest = periods_[period_next_++ % kPeriods];
        changed = oldest != period;
        oldest = period;
      }
      // The same periods have the median that was acted on when they came
      // (the filters' rate changes only here).
      if (periods_.size() == kPeriods && changed) {
        std::array<VTime, kPeriods> sorted;
        std::copy(periods_.begin(), periods_.end(), sorted.begin());
        std::nth_element(sorted.begin(), sorted.begin() + kPeriods / 2, sorted.end());
        double baud = snap_to_standard_baud(double(kUnitsPerSecond) / (10.0 * double(sorted[kPeriods / 2])));
        double now = detector_.filter_baud();
        if (baud >= 10 && baud <= 1200 && std::fabs(baud - now) > kRetuneFraction * now) {
          flush_held();
          detector_.set_baud(baud);
        }
      }
    }
    last_group_ = at;
  }
  last_rts_high_ = rts_high;
}

void RttyDetector::process(float x) { process(&x, 1); }

void RttyDetector::process(const float* x, size_t count) {
  const bool track = settings_.track;
  float* history = history_.data();
  const size_t size = history_.size();
  auto keep = [&](const float* from, size_t n) {
    // Into the ring in at most two runs a turn.
    while (n > 0) {
      const size_t first = std::min(n, size - history_next_);
      std::copy(from, from + first, history + history_next_);
      history_next_ += first;
      if (history_next_ == size) history_next_ = 0;
      from += first, n -= first;
    }
  };
  if (track) {
    // The search may retune after any sample and replay the history.
    for (size_t k = 0; k < count; ++k) keep(x + k, 1), run(x + k, 1, true);
    return;
  }
  keep(x, count);
  while (count > 0) {
    const size_t n = std::min({count, size_t(step_samples_ - step_count_), size_t(kRenormSamples - renorm_)});
    run(x, n, false);
    x += n, count -= n;
  }
}

// Mixes each tone down, x e^(-j 2 pi f t) from a rotor kept in double,
// into this step's sum and its sum weighted by the sample's index.
void RttyDetector::mix(const float* x, size_t count) {
#if defined(__x86_64__)
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) {
    mix_avx(x, count);
    return;
  }
#endif
  Lanes rot_re = {low_.rot_re, high_.rot_re}, rot_im = {low_.rot_im, high_.rot_im};
  const Lanes step_re = {low_.step_re, high_.step_re}, step_im = {low_.step_im, high_.step_im};
  float* s0 = filters_.s0;
  float* s1 = filters_.s1;
  FloatLanes s0_re = {s0[0], s0[2]}, s0_im = {s0[1], s0[3]};
  FloatLanes s1_re = {s1[0], s1[2]}, s1_im = {s1[1], s1[3]};
  for (size_t k = 0; k < count; ++k) {
    const float index = float(step_count_ + k);
    const Lanes v = Lanes{} + double(x[k]);
    const FloatLanes re = __builtin_convertvector(v * rot_re, FloatLanes);
    const FloatLanes im = __builtin_convertvector(v * rot_im, FloatLanes);
    s0_re += re, s0_im += im, s1_re += index * re, s1_im += index * im;
    const Lanes r = rot_re * step_re - rot_im * step_im;
    rot_im = rot_re * step_im + rot_im * step_re, rot_re = r;
  }
  low_.rot_re = rot_re[0], high_.rot_re = rot_re[1], low_.rot_im = rot_im[0], high_.rot_im = rot_im[1];
  s0[0] = s0_re[0], s0[2] = s0_re[1], s0[1] = s0_im[0], s0[3] = s0_im[1];
  s1[0] = s1_re[0], s1[2] = s1_re[1], s1[1] = s1_im[0], s1[3] = s1_im[1];
}

#if defined(__x86_64__)
// The same arithmetic with both rotors in one 4-lane register (lower re,
// im, upper re, im): each lane's products and sums are those of the loop
// above, one rounding each (no fused multiply-add), so the sums are bit for
// bit the same (the rotor's imaginary part adds its two products in the
// other order: the same sum). About half the instructions a sample.
__attribute__((target("avx"))) void RttyDetector::mix_avx(const float* x, size_t count) {
  __m256d rot = _mm256_setr_pd(low_.rot_re, low_.rot_im, high_.rot_re, high_.rot_im);
  const __m256d step_re = _mm256_setr_pd(low_.step_re, low_.step_re, high_.step_re, high_.step_re);
  const __m256d step_im = _mm256_setr_pd(low_.step_im, low_.step_im, high_.step_im, high_.step_im);
  __m128 s0 = _mm_loadu_ps(filters_.s0), s1 = _mm_loadu_ps(filters_.s1);
  // The index counts up in float, exact for whole numbers this small.
  __m128 index = _mm_set1_ps(float(step_count_));
  const __m128 one = _mm_set1_ps(1.0f);
  for (size_t k = 0; k < count; ++k, index = _mm_add_ps(index, one)) {
    // x itself, not 0 + x as above: the sums start at +0 and cannot turn
    // -0, so a -0 input adds the same either way.
    const __m256d v = _mm256_set1_pd(double(x[k]));
    const __m128 p = _mm256_cvtpd_ps(_mm256_mul_pd(v, rot));
    s0 = _mm_add_ps(s0, p);
    s1 = _mm_add_ps(s1, _mm_mul_ps(index, p));
    // re: re x step_re - im x step_im; im: im x step_re + re x step_im
    const __m256d a = _mm256_mul_pd(rot, step_re);
    const __m256d b = _mm256_mul_pd(_mm256_permute_pd(rot, 0x5), step_im);
    rot = _mm256_addsub_pd(a, b);
  }
  alignas(32) double r[4];
  _mm256_store_pd(r, rot);
  low_.rot_re = r[0], low_.rot_im = r[1], high_.rot_re = r[2], high_.rot_im = r[3];
  _mm_storeu_ps(filters_.s0, s0), _mm_storeu_ps(filters_.s1, s1);
}
#endif

void RttyDetector::run(const float* x, size_t count, bool track) {
  mix(x, count);
  renorm_ += unsigned(count);
  if (renorm_ == kRenormSamples) {
    renorm_ = 0;
    for (Tone* t : {&low_, &high_}) {
      const double norm = 1.0 / std::sqrt(t->rot_re * t->rot_re + t->rot_im * t->rot_im);
      t->rot_re *= norm, t->rot_im *= norm;
    }
  }
  step_count_ += unsigned(count);
  if (step_count_ == step_samples_) {
    step_count_ = 0;
    step(track);
  }
  if (track) {
    // Coarse: jump to where the pair stands out of the spectrum.
    if (auto found = search_->push(x[0], offset_hz_)) {
      offset_hz_ = *found;
      drift_ = 0;
      // Off frequency, a steady tone may have sat under the wrong filter
      // long enough to pass for the rest tone. New filters and a new
      // slicer hear the last input again, as on a retune: no sequence
      // half made of noise carries over into the signal.
      slicer_->set_rest_tone(rest_tone());
      build_filters(filter_baud_);
      replay();
      return;
    }
  }
}

void RttyDetector::step(bool track) {
  filter(filters_, pole_gain_, step_samples_);
  const float lo = filters_.magnitude(0), hi = filters_.magnitude(1);
  // The envelopes' difference, scaled by their slow average: where both
  // are weak (the tone cancelled by noise) a step tells little.
  constexpr float kLevelRate = 0.002f;
  // A running mean until the slow average has settled, so that the first
  // steps are not scaled by almost nothing; a step outweighs the average
  // at most twice (a burst of noise is one step's evidence, not a bit's).
  if (lo + hi > 0) {  // from the first sound on, not through the silence before it
    if (level_steps_ < 1.0f / kLevelRate) ++level_steps_;
    level_avg_ += (lo + hi - level_avg_) / level_steps_;
  }
  // Silence (no input at all, as before a recording) reads as the idle
  // line, so that no character seems to start in it.
  constexpr float kSilence = 0.1f;
  const float evidence = lo + hi == 0 || level_avg_ <= 1e-9f ? (slicer_->rest_tone() ? kSilence : -kSilence)
                                                             : std::clamp((hi - lo) / level_avg_, -2.0f, 2.0f);
  if (frame_reader_) {
    // The frequency error: from steps where one channel is clearly the
    // louder (6 dB) and hears a tone within four times its half-width (a
    // strong tone further off, outside the pair, leaks in turning at its
    // own offset), averaged over about half a second. The sums are turned
    // back by as much each step.
    float re = 0, im = 0;
    if (lo > 2 * hi) filters_.phase_step(0, re, im);
    else if (hi > 2 * lo) filters_.phase_step(1, re, im);
    const float m = std::sqrt(re * re + im * im);
    if (m > 0 && re >= drift_cos_ * m) drift_ += drift_gain_ * (std::complex<double>(re / m, im / m) - drift_);
    const double d = std::norm(drift_);
    if (d > 0) back_ = times(back_, std::complex<float>(std::conj(drift_) / std::sqrt(d)));
    if (d > 0) slicer_->set_step_turn(drift_ / std::sqrt(d));
    back_ *= 1.5f - 0.5f * std::norm(back_);  // kept on the unit circle (one Newton step, no root)
    slicer_->push_tones(times(filters_.out(0), back_), times(filters_.out(1), back_));
  }
  upper_ = slicer_->push(evidence);
  // While the search finds no signal at the filters or near them they
  // hear noise: the line rests on mark rather than print it.
  const bool squelch = track && search_->quiet();
  if (squelch) upper_ = rest_tone();
  // The discriminator: each channel's frequency from its phase steps over
  // the last two steps. It reads the stronger channel's; where that lies
  // beyond the middle of the pair, on the other side from the decided
  // tone, noise tipped the pair for a moment against the whole bit's
  // evidence, and the decided step reads its own tone's channel instead:
  // the decided tone, spread by the noise on it. A tone near the middle
  // is heard alike by both channels and reads the stronger one.
  float lre, lim, hre, him;
  filters_.phase_step(0, lre, lim);
  filters_.phase_step(1, hre, him);
  // The louder channel is placed at once (the newest step shows it); the
  // other only when its step is decided and needs it, from the sums kept
  // (with tracking at once: a retune moves the tones).
  const unsigned louder = hi > lo;
  Placed& now = step_q_[step_next_];
  if (squelch) {
    now = Placed{{kNoTone, kNoTone, kNoTone}, 0, 0, 0};
  } else {
    const float sum_re[2] = {lre + low_re_, hre + high_re_}, sum_im[2] = {lim + low_im_, him + high_im_};
    const Tone* tones[2] = {&low_, &high_};
    const unsigned other = 1 - louder;
    now.q[louder] = place(*tones[louder], sum_re[louder], sum_im[louder], filters_.power(louder));
    now.re = sum_re[other], now.im = sum_im[other], now.power = filters_.power(other);
    now.q[other] = track ? place(*tones[other], now.re, now.im, now.power) : kUnplaced;
    now.q[2] = now.q[louder];
  }
  const float re = hi > lo ? hre : lre, im = hi > lo ? him : lim;
  low_re_ = lre, low_im_ = lim, high_re_ = hre, high_im_ = him;
  q_now_ = now.q[2];
  // step_q_ holds the last steps up to the longest lag; the decided one is
  // the slicer's lag - 1 steps before the newest.
  step_next_ = (step_next_ + 1) % step_q_.size();
  Placed& decided = step_q_[(step_next_ + step_q_.size() - slicer_->lag()) % step_q_.size()];
  constexpr float kMiddle = 0.25f;  // of the pair: levels 5..10
  if (decided.q[2] != kNoTone && std::abs(decided.q[2] - 0.5f) <= kMiddle) {
    q_ = decided.q[2];
  } else {
    float& q = decided.q[upper_];
    if (q == kUnplaced) q = place(upper_ ? high_ : low_, decided.re, decided.im, decided.power);
    q_ = q;
  }
  if (track && search_->locked()) {
    // Fine: follow the dominant tone's frequency error, inside a bit, well
    // away from its edges: across an edge the channel of the old tone
    // hears the new one, 'shift' Hz off, for a moment. The error is
    // limited to the channel's half-width, so that no moment of noise
    // pulls the pair far. Both channels move together: the shift stays.
    constexpr float kDominance = 10;
    double err = 0;
    if (lo > kDominance * hi || hi > kDominance * lo) err = phase_hz(re, im);
    err = std::clamp(err, -cutoff_hz_, cutoff_hz_);
    if (err != 0) {
      offset_hz_ = std::clamp(offset_hz_ + track_gain_ * err, -kRttyTrackRangeHz, kRttyTrackRangeHz);
      retune();
    }
  }
}

double RttyDetector::delay_seconds() const { return rise_s_ + (double(slicer_->lag()) - 1) * step_s_; }

// A tone turns its phase at a steady rate; noise alone does not, and shows
// no frequency (the decided end).
float RttyDetector::place(const Tone& t, float re, float im, float power) const {
  if (re * re + im * im <= kRttyMinCoherence * kRttyMinCoherence * power * power * 0.25f) return kNoTone;
  return float((t.hz + phase_hz(re, im) - (low_hz_ + offset_hz_)) / (high_hz_ - low_hz_));
}

double RttyDetector::phase_hz(float re, float im) const {
  if (re == 0 && im == 0) return 0;
  return std::atan2(im, re) * double(rate_hz_) / (double(step_samples_) * 2 * std::numbers::pi);
}

int RttyDetector::level() const {
  // Read at every MSR read, it changes only with a step: the last result is
  // kept with what it was made from.
  if (level_memo_.level >= 0 && level_memo_.q == q_ && level_memo_.q_now == q_now_ &&
      level_memo_.upper == upper_ && level_memo_.baud == filter_baud_)
    return level_memo_.level;
  level_memo_ = {q_, q_now_, upper_, filter_baud_, -1};
  int v;
  if (filter_baud_ > kRttyGridMaxBaud) {
    v = upper_ ? 15 : 0;  // the baud measurement counts clean runs of the decided tone
  } else {
    // On the decided tone's half: noise may push a step into the
    // undecided band, never onto the other tone.
    auto place = [&](float q) {
      return int(round_half_away(kRttyLevelLower + (kRttyLevelUpper - kRttyLevelLower) * double(q)));
    };
    v = q_ == kNoTone ? int(upper_ ? kRttyLevelUpper : kRttyLevelLower)
                      : upper_ ? std::clamp(place(q_), 8, 15) : std::clamp(place(q_), 0, 7);
    // The tuning display: where the newest step's tone lies, as long as it
    // is on the decided tone's half, kept inside the decided level's class
    // (0..4, 5..10, 11..15 as the terminal reads them), so the terminal's
    // decisions stay those of the decided step.
    if (q_now_ != kNoTone) {
      const int now = place(q_now_);
      if ((now >= 8) == upper_) {
        const int lo = v <= 4 ? 0 : v <= 10 ? (upper_ ? 8 : 5) : 11;
        const int hi = v <= 4 ? 4 : v <= 10 ? (upper_ ? 10 : 7) : 15;
        v = std::clamp(now, lo, hi);
      }
    }
  }
  level_memo_.level = settings_.reverse ? 15 - v : v;
  return level_memo_.level;
}


uint8_t RttyInterface::msr(VTime, uint8_t mcr) {
  if (mcr & kMcrRts) return detector_.comparator() ? kDcd : 0;
  return uint8_t(detector_.level() * kCts);
}

}  // namespace pc::audio
