#include "platform/audio/rtty_interface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/uart8250.h"

namespace pc::audio {

namespace {
constexpr uint8_t kCts = uart::kMsrCts, kDcd = uart::kMsrDcd;
constexpr uint8_t kMcrRts = uart::kMcrRts;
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
      high_hz_(std::max(settings.mark_hz, settings.mark_hz + settings.shift_hz)),
      track_gain_(double(kTrackEvery) / (0.3 * double(rate_hz))) {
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
  build_filters(filter_baud_);
  // What the old filters took for the rest tone says nothing now.
  slicer_->set_rest_tone(mark_upper());
  replay();
}

void RttyDetector::set_baud(double baud) {
  if (baud == filter_baud_) return;
  build_filters(baud);
  if (search_) search_->set_baud(baud);
  replay();
}

void RttyDetector::replay() {
  for (size_t k = 0; k < history_.size(); ++k) run(history_[(history_next_ + k) % history_.size()], false);
}

namespace {
// Runs of k / per_bit bits for k from `first` up, each within the
// tolerance of its length, up to the longest grid run.
std::vector<float> grid_ends(double steps_per_bit, int first, int per_bit) {
  auto tol = [](double run) { return kRttyRunToleranceSteps + kRttyRunToleranceRate * run; };
  const double last = kRttyGridLongestBits * steps_per_bit;
  std::vector<float> ends(size_t(std::floor(last + tol(last))), -std::numeric_limits<float>::infinity());
  const double unit = steps_per_bit / per_bit;
  for (int k = first; k * unit <= last + 1e-9; ++k) {
    const double centre = k * unit, t = tol(centre);
    for (long r = std::max(1L, long(std::ceil(centre - t))); r <= long(std::floor(centre + t)); ++r)
      if (size_t(r) <= ends.size()) ends[size_t(r) - 1] = 0;
  }
  return ends;
}
}  // namespace

RunRules rtty_grid_run_rules(double steps_per_bit) {
  return {grid_ends(steps_per_bit, 2, 2), grid_ends(steps_per_bit, 1, 1), true};
}

RunRules rtty_min_run_rules(unsigned min_run) {
  std::vector<float> ends(std::max(min_run, 2u) - 1, -std::numeric_limits<float>::infinity());
  return {ends, ends, false};
}

RunSlicer::RunSlicer(const RunRules& rules, unsigned lag, unsigned rest_tone)
    : m_(unsigned(std::max<size_t>(std::max(rules.rest.size(), rules.active.size()), 1))),
      lag_(std::max(lag, 2u)),
      rest_tone_(rest_tone & 1),
      learn_rest_(rules.learn_rest) {
  shortest_[0] = shortest_[1] = m_ + 1;
  for (unsigned kind = 0; kind < 2; ++kind) {
    const std::vector<float>& ends = kind == 0 ? rules.rest : rules.active;
    for (unsigned r = 1; r <= ends.size(); ++r)
      if (std::isfinite(ends[r - 1])) ends_[kind].push_back({r, ends[r - 1]});
    if (!ends_[kind].empty()) shortest_[kind] = ends_[kind].front().run;
  }
  // Only the long run is where a path starts.
  constexpr float kUnreached = -1e6f;
  for (auto& ring : ring_) ring.assign(2 * m_, kUnreached);
  best_run_[0] = best_run_[1] = decided_run_ = m_ + 1;
  decided_tone_ = lead_tone_ = rest_tone_;
  size_t size = 1;
  while (size < lag_) size *= 2;
  trace_.assign(size, Trace{{0, 0}, {0, 0}});
  step_ = size;  // the first steps trace back to a long run begun before them
}

float RunSlicer::score(unsigned tone, unsigned run) const { return ring_[tone][head_[tone] + run - 1] + base_[tone]; }

bool RunSlicer::push(float evidence) {
  // In silence (no evidence) a path with edges scores as much as the held
  // tone: only a clear gain, not rounding, may prefer edges.
  constexpr float kTie = 1e-3f;
  const unsigned m = m_;
  const float ev[2] = {-evidence, evidence};
  Trace& trace = trace_[step_ & (trace_.size() - 1)];
  // The best way into each tone's first step: from a run of the other tone
  // that may end here.
  float into[2];
  for (unsigned tone = 0; tone < 2; ++tone) {
    const unsigned other = 1 - tone;
    const float* ring = &ring_[other][head_[other]];
    float best = -std::numeric_limits<float>::infinity();
    unsigned from = m + 1;
    for (const End& end : ends_[other == rest_tone_ ? 0 : 1]) {
      float v = ring[end.run - 1] + end.weight;
      if (v > best) best = v, from = end.run;
    }
    best += base_[other];
    if (!(best > long_[other] + kTie)) best = long_[other], from = m + 1;
    into[tone] = best;
    trace.from_run[tone] = uint16_t(from);
  }
  for (unsigned tone = 0; tone < 2; ++tone) {
    const float e = ev[tone];
    std::vector<float>& ring = ring_[tone];
    // The run of m steps grows into the long run.
    const float full = score(tone, m);
    if (full > long_[tone] + kTie) long_[tone] = full, long_since_[tone] = step_;
    long_[tone] += e;
    trace.long_since[tone] = long_since_[tone];
    base_[tone] += e;
    head_[tone] = head_[tone] == 0 ? m - 1 : head_[tone] - 1;
    const float first = into[tone] + e;
    ring[head_[tone]] = ring[head_[tone] + m] = first - base_[tone];
    best_[tone] += e;
    if (first > best_[tone] + kTie) best_[tone] = first, best_run_[tone] = 1;
    else if (best_run_[tone] <= m) ++best_run_[tone];
    if (head_[tone] == 0) {
      // Fold the base into the ring once a turn, so that neither drifts.
      for (float& v : ring) v += base_[tone];
      base_[tone] = 0;
    }
  }
  // Scores only matter relative to each other: keep them near 0.
  const float top = std::max(best_[0], best_[1]);
  for (unsigned tone = 0; tone < 2; ++tone) base_[tone] -= top, long_[tone] -= top, best_[tone] -= top;
  // Trace the best sequence back run by run to the step being decided. It
  // starts on the tone it started on before unless the other is clearly
  // better.
  if (best_[1 - lead_tone_] > best_[lead_tone_] + kTie) lead_tone_ = 1 - lead_tone_;
  unsigned tone = lead_tone_, run = best_run_[tone];
  uint64_t s = step_;
  unsigned k = lag_ - 1;
  const size_t mask = trace_.size() - 1;
  for (;;) {
    if (run <= m) {
      if (run - 1 >= k) break;
      const uint64_t first = s - (run - 1);
      k -= run;
      run = trace_[first & mask].from_run[tone];
      tone = 1 - tone;
      s = first - 1;
    } else {
      const uint64_t since = trace_[s & mask].long_since[tone];
      if (s - since >= k) break;
      k -= unsigned(s - since + 1);
      s = since - 1;
      run = m;
    }
  }
  ++step_;
  // Successive tracebacks may disagree about an edge near the decided step;
  // the decided line itself keeps to the run rules, so such a change of
  // mind never shows as a short glitch.
  if (tone != decided_tone_ && decided_run_ >= shortest_[decided_tone_ == rest_tone_ ? 0 : 1])
    decided_tone_ = tone, decided_run_ = 1;
  else if (decided_run_ <= m && ++decided_run_ > m && learn_rest_)
    rest_tone_ = decided_tone_;  // the line rests on the tone it holds longest
  return decided_tone_ == 1;
}

void RttyDetector::retune() {
  low_->set_tone_hz(low_hz_ + offset_hz_);
  high_->set_tone_hz(high_hz_ + offset_hz_);
}

void RttyDetector::build_filters(double baud) {
  double cutoff = rtty_cutoff_hz(settings_, baud);
  cutoff_hz_ = cutoff;
  constexpr auto shape = ToneChannel::Shape::smooth;
  low_ = std::make_unique<ToneChannel>(low_hz_ + offset_hz_, cutoff, rate_hz_, shape);
  high_ = std::make_unique<ToneChannel>(high_hz_ + offset_hz_, cutoff, rate_hz_, shape);
  double bit_samples = double(rate_hz_) / baud;
  step_samples_ = std::max(1u, unsigned(std::lround(bit_samples / kRttyStepsPerBit)));
  double steps_per_bit = bit_samples / step_samples_;
  unsigned lag = unsigned(std::lround(kRttyDecisionLagBits * steps_per_bit));
  // Until the line is seen to rest, the mark tone as set is its rest tone.
  slicer_ = std::make_unique<RunSlicer>(
      baud <= kRttyGridMaxBaud ? rtty_grid_run_rules(steps_per_bit)
                                  : rtty_min_run_rules(unsigned(std::lround(kRttyMinRunBits * steps_per_bit))),
      lag, slicer_ ? slicer_->rest_tone() : unsigned(mark_upper()));
  lag = std::max(lag, 2u);
  step_q_.assign(lag, kNoTone);
  step_next_ = 0, step_count_ = 0, evidence_ = 0;
  // The latency of the lines: the decided step is lag - 1 steps old; its
  // evidence is centred half a step before its end.
  double step_s = double(step_samples_) / rate_hz_;
  delay_s_ = ToneChannel::half_rise_seconds(cutoff, rate_hz_, shape) + (double(lag) - 0.5) * step_s;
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
  double mark = fixed_.mark || t.mark_hz <= 0 ? detector_.settings().mark_hz : t.mark_hz;
  double shift = fixed_.shift || t.shift_hz == 0 ? detector_.settings().shift_hz : t.shift_hz;
  if (mark != detector_.settings().mark_hz || shift != detector_.settings().shift_hz) {
    detector_.set_tones(mark, shift);
    set_delay_seconds(detector_.delay_seconds());
  }
}

uint8_t RttyInterface::lines(VTime at, uint8_t mcr) {
  if (follow_) follow_program();
  if (detector_.settings().baud <= 0) observe_tick(at, mcr);
  return SampledLines::lines(at, mcr);
}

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
      if (periods_.size() < kPeriods) periods_.push_back(at - last_group_);
      else periods_[period_next_++ % kPeriods] = at - last_group_;
      if (periods_.size() == kPeriods) {
        std::vector<VTime> sorted = periods_;
        std::nth_element(sorted.begin(), sorted.begin() + kPeriods / 2, sorted.end());
        double baud = double(kUnitsPerSecond) / (10.0 * double(sorted[kPeriods / 2]));
        double now = detector_.filter_baud();
        if (baud >= 10 && baud <= 1200 && std::fabs(baud - now) > kRetuneFraction * now) {
          detector_.set_baud(baud);
          set_delay_seconds(detector_.delay_seconds());
        }
      }
    }
    last_group_ = at;
  }
  last_rts_high_ = rts_high;
}

void RttyDetector::process(float x) {
  history_[history_next_] = x;
  if (++history_next_ == history_.size()) history_next_ = 0;
  run(x, settings_.track);
}

void RttyDetector::run(float x, bool track) {
  low_->step(x);
  high_->step(x);
  float lo = low_->magnitude(), hi = high_->magnitude();
  float sum = lo + hi;
  float p = sum > 1e-6f ? hi / sum : 0.5f;
  evidence_ += 2.0f * p - 1.0f;
  // The discriminator: the phase steps of each channel, summed over the
  // step (weighted by power, so the stronger tone speaks).
  float re, im;
  low_->phase_step(re, im);
  low_re_ += re, low_im_ += im, low_power_ += lo * lo;
  high_->phase_step(re, im);
  high_re_ += re, high_im_ += im, high_power_ += hi * hi;
  if (++step_count_ == step_samples_) {
    upper_ = slicer_->push(evidence_);
    // While the search finds no signal at the filters or near them they
    // hear noise: the line rests on mark rather than print it.
    const bool squelch = track && search_->quiet();
    if (squelch) upper_ = mark_upper();
    const bool hi_dominant = high_power_ > low_power_;
    const float re_sum = hi_dominant ? high_re_ : low_re_, im_sum = hi_dominant ? high_im_ : low_im_;
    const float power = hi_dominant ? high_power_ : low_power_;
    const double f = (hi_dominant ? high_->tone_hz() : low_->tone_hz()) + phase_hz(re_sum, im_sum);
    // A tone turns its phase at a steady rate; noise alone does not, and
    // shows no frequency (the decided end).
    const bool coherent = re_sum * re_sum + im_sum * im_sum > kRttyMinCoherence * kRttyMinCoherence * power * power;
    // step_q_ holds the last lag steps: the oldest is the decided one.
    step_q_[step_next_] = coherent && !squelch ? float((f - (low_hz_ + offset_hz_)) / (high_hz_ - low_hz_)) : kNoTone;
    step_next_ = (step_next_ + 1) % step_q_.size();
    q_ = step_q_[step_next_];
    step_count_ = 0, evidence_ = 0;
    low_re_ = low_im_ = high_re_ = high_im_ = low_power_ = high_power_ = 0;
  }
  if (track) {
    // Coarse: jump to where the pair stands out of the spectrum. Fine:
    // follow the dominant tone's frequency error. Both channels move
    // together, so the shift stays as set.
    if (auto found = search_->push(x, offset_hz_)) {
      offset_hz_ = *found;
      // Off frequency, a steady tone may have sat under the wrong filter
      // long enough to pass for the rest tone. New filters and a new
      // slicer hear the last input again, as on a retune: no sequence
      // half made of noise carries over into the signal.
      slicer_->set_rest_tone(mark_upper());
      build_filters(filter_baud_);
      replay();
      return;
    }
    // The frequency error changes slowly: every few samples is enough.
    if (!search_->locked() || ++track_count_ < kTrackEvery) return;
    track_count_ = 0;
    // Inside a bit, well away from its edges: across an edge the channel
    // of the old tone hears the new one, 'shift' Hz off, for a moment. The
    // error is limited to the channel's half-width, so that no moment of
    // noise pulls the pair far.
    constexpr float kDominance = 10;
    double err = 0;
    if (lo > kDominance * hi) err = low_->offset_hz();
    else if (hi > kDominance * lo) err = high_->offset_hz();
    err = std::clamp(err, -cutoff_hz_, cutoff_hz_);
    if (err != 0) {
      offset_hz_ = std::clamp(offset_hz_ + track_gain_ * err, -kRttyTrackRangeHz, kRttyTrackRangeHz);
      retune();
    }
  }
}

double RttyDetector::phase_hz(float re, float im) const {
  if (re == 0 && im == 0) return 0;
  return std::atan2(im, re) * double(rate_hz_) / (2 * std::numbers::pi);
}

int RttyDetector::level() const {
  int v;
  if (filter_baud_ > kRttyGridMaxBaud) {
    v = upper_ ? 15 : 0;  // the baud measurement counts clean runs of the decided tone
  } else if (q_ == kNoTone) {
    v = int(upper_ ? kRttyLevelUpper : kRttyLevelLower);
  } else {
    // On the decided tone's half: noise may push a step into the
    // undecided band, never onto the other tone.
    v = int(std::lround(kRttyLevelLower + (kRttyLevelUpper - kRttyLevelLower) * double(q_)));
    v = upper_ ? std::clamp(v, 8, 15) : std::clamp(v, 0, 7);
  }
  return settings_.reverse ? 15 - v : v;
}

uint8_t RttyInterface::msr(VTime, uint8_t mcr) {
  if (mcr & kMcrRts) return detector_.comparator() ? kDcd : 0;
  return uint8_t(detector_.level() * kCts);
}

}  // namespace pc::audio
