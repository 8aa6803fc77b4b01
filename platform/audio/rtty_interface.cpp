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

FrameSlicer::FrameSlicer(double steps_per_bit, unsigned data_bits, unsigned lag, unsigned rest_tone)
    : data_bits_(data_bits), rest_(rest_tone & 1) {
  // The decision comes `lag` steps late: a block and the lag behind it.
  block_ = std::max(1u, unsigned(std::lround(steps_per_bit)));
  lag_ = std::max(lag, block_ + 1) - block_;
  // Start, data and one stop bit; the edges rounded from the start edge,
  // so a fractional bit length does not add up.
  for (unsigned j = 0; j <= data_bits + 2; ++j) edge_.push_back(unsigned(std::lround(j * steps_per_bit)));
  n_ = edge_.back();
  size_t size = 1;
  while (size < 2 * n_ + lag_ + block_ + 2) size *= 2;
  mask_ = size - 1;
  sum_.assign(size, 0.0);
  for (Reading& r : read_) {
    // No character began before the first step: one there would cost
    // nothing and could take the first real start bit for a data bit.
    r.best.assign(size, -1e300);
    r.best[size & mask_] = 0;
    r.frame.assign(size, 0);
    r.idle_from.assign(size, 0);
    r.bits.assign(size, 0);
  }
  out_.assign(size, uint8_t(rest_));
  u_ = size;  // the boundary before the first step
  decided_tone_ = rest_;
  shortest_ = unsigned(std::lround(0.5 * steps_per_bit));
}

void FrameSlicer::set_rest_tone(unsigned tone) { rest_ = tone & 1; }

// Boundary u_ + 1 from boundary u_ and the step between them, for the
// reading resting on `rest`.
void FrameSlicer::advance(Reading& r, unsigned rest, double evidence) {
  const uint64_t u = u_, next = u_ + 1;
  const double rest_sign = rest ? 1.0 : -1.0;
  double best = r.best[u & mask_] + rest_sign * evidence;
  bool frame = false;
  uint16_t bits = 0;
  // The character that ends with this step began n_ steps ago.
  const uint64_t start = next - n_;
  const double* sum = sum_.data();
  auto at = [&](unsigned k) { return sum[(start + edge_[k]) & mask_]; };
  // A start bit is heard: one in silence (no evidence) would let the first
  // real start bit pass for a data bit.
  const double start_bit = -rest_sign * (at(1) - at(0));
  double score = start_bit > 0 ? r.best[start & mask_] + start_bit : -1e300;
  score += rest_sign * (at(data_bits_ + 2) - at(data_bits_ + 1));
  for (unsigned j = 1; j <= data_bits_; ++j) {
    const double bit = at(j + 1) - at(j);
    score += std::fabs(bit);
    if (bit > 0) bits = uint16_t(bits | 1u << (j - 1));
  }
  // In silence a character scores as much as idle: only a gain may read one.
  constexpr double kTie = 1e-6;
  if (score > best + kTie) best = score, frame = true;
  const uint64_t n = next & mask_;
  r.best[n] = best;
  r.frame[n] = frame;
  r.bits[n] = bits;
  r.idle_from[n] = frame ? next : (r.frame[u & mask_] ? u : r.idle_from[u & mask_]);
}

// The tones of steps [first, end) on the reading's best path, from
// boundary `u`, or from the character begun at `start` (when `start` < u)
// and still running at u.
void FrameSlicer::trace(const Reading& r, unsigned rest, uint64_t u, uint64_t start, uint64_t first, uint64_t end) {
  const double* sum = sum_.data();
  uint64_t d = end;  // fill downwards: steps [first, d) remain
  auto bit_of = [&](uint64_t s, unsigned p, uint64_t now, uint16_t bits, bool known) -> unsigned {
    if (p < edge_[1]) return 1 - rest;
    if (p >= edge_[data_bits_ + 1]) return rest;
    unsigned j = 1;
    while (p >= edge_[j + 1]) ++j;
    if (known) return (bits >> (j - 1)) & 1;
    const uint64_t to = std::min(now, s + edge_[j + 1]);
    return sum[to & mask_] - sum[(s + edge_[j]) & mask_] > 0;
  };
  if (start < u) {
    for (; d > first && d - 1 >= start; --d)
      out_[(d - 1) & mask_] = uint8_t(bit_of(start, unsigned(d - 1 - start), u, 0, false));
    u = start;
  }
  while (d > first) {
    const uint64_t k = u & mask_;
    if (!r.frame[k]) {
      const uint64_t from = r.idle_from[k];
      for (; d > first && d - 1 >= from; --d) out_[(d - 1) & mask_] = uint8_t(rest);
      u = from;
      continue;
    }
    const uint64_t s = u - n_;
    for (; d > first && d - 1 >= s; --d)
      out_[(d - 1) & mask_] = uint8_t(bit_of(s, unsigned(d - 1 - s), u, r.bits[k], true));
    u = s;
  }
}

// The start of the best character still running at boundary u_, if it
// beats the best reading that ends at u_; else u_.
uint64_t FrameSlicer::best_start(const Reading& r, unsigned rest) const {
  const double* sum = sum_.data();
  const double rest_sign = rest ? 1.0 : -1.0;
  const double now = sum[u_ & mask_];
  double best = r.best[u_ & mask_];
  uint64_t found = u_;
  for (uint64_t s = u_ - n_ + 1; s < u_; ++s) {
    const unsigned p = unsigned(u_ - s);
    auto at = [&](unsigned k) { return edge_[k] <= p ? sum[(s + edge_[k]) & mask_] : now; };
    const double start_bit = -rest_sign * (at(1) - at(0));
    if (!(start_bit > 0) && p >= edge_[1]) continue;
    double score = r.best[s & mask_] + start_bit;
    for (unsigned j = 1; j <= data_bits_ && edge_[j] < p; ++j) score += std::fabs(at(j + 1) - at(j));
    if (edge_[data_bits_ + 1] < p) score += rest_sign * (now - at(data_bits_ + 1));
    if (score > best + 1e-6) best = score, found = s;
  }
  return found;
}

bool FrameSlicer::push(float evidence) {
  sum_[(u_ + 1) & mask_] = sum_[u_ & mask_] + double(evidence);
  advance(read_[0], 0, evidence);
  advance(read_[1], 1, evidence);
  ++u_;
  // Once a block, the block of steps lag_ old is read from the best path
  // now, which may end inside a character.
  if (u_ % block_ == 0) {
    const Reading& r = read_[rest_];
    trace(r, rest_, u_, best_start(r, rest_), u_ - lag_ - block_, u_ - lag_);
  }
  const unsigned tone = out_[(u_ - lag_ - block_) & mask_];
  // A change of mind between blocks never shows as a glitch.
  if (tone != decided_tone_ && decided_run_ >= shortest_) decided_tone_ = tone, decided_run_ = 0;
  if (decided_run_ < shortest_) ++decided_run_;
  return decided_tone_ == 1;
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
void RttyDetector::Tone::filter(float gain, unsigned step_samples) {
  const float d = float(step_samples), scale = 2.0f / (d * (d + 1));
  float re = (p1_re + p0_re + d * s0_re - s1_re) * scale, im = (p1_im + p0_im + d * s0_im - s1_im) * scale;
  p0_re = s0_re, p0_im = s0_im, p1_re = s1_re, p1_im = s1_im;
  s0_re = s0_im = s1_re = s1_im = 0;
  for (float* p : pole) {
    p[0] += gain * (re - p[0]), p[1] += gain * (im - p[1]);
    re = p[0], im = p[1];
  }
  prev_re = y_re, prev_im = y_im;
  y_re = re, y_im = im;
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
  retune();
  track_gain_ = 1.0 / (0.3 * step_rate);
  unsigned rest = slicer_ ? slicer_->rest_tone() : unsigned(mark_upper());
  unsigned lag;
  if (baud <= kRttyGridMaxBaud && settings_.data_bits > 0) {
    lag = unsigned(std::lround(kRttyFrameLagBits * steps_per_bit));
    slicer_ = std::make_unique<FrameSlicer>(steps_per_bit, settings_.data_bits, lag, rest_tone());
  } else {
    lag = unsigned(std::lround(kRttyDecisionLagBits * steps_per_bit));
    // Until the line is seen to rest, the mark tone as set is its rest tone.
    slicer_ = std::make_unique<RunSlicer>(
        baud <= kRttyGridMaxBaud ? rtty_grid_run_rules(steps_per_bit)
                                 : rtty_min_run_rules(unsigned(std::lround(kRttyMinRunBits * steps_per_bit))),
        lag, rest);
  }
  lag = std::max(lag, 2u);
  step_q_.assign(lag, kNoTone);
  q_now_ = kNoTone;
  step_next_ = 0, step_count_ = 0;
  // The latency of the lines: the filter's half rise (a tone switched on at
  // a step's start, summed over it), and the decided step lag - 1 steps old.
  unsigned rise = 0;
  {
    Tone probe;
    for (rise = 1; rise < 10000; ++rise) {
      probe.s0_re = float(step_samples_);
      probe.s1_re = float(step_samples_) * float(step_samples_ - 1) / 2;
      probe.filter(pole_gain_, step_samples_);
      if (probe.y_re >= 1.0f) break;  // 2 x 0.5: half of a DC step
    }
  }
  const double step_s = double(step_samples_) / rate_hz_;
  delay_s_ = (double(rise) - 0.5) * step_s + (double(lag) - 1) * step_s;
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
  if (mark != detector_.settings().mark_hz || shift != detector_.settings().shift_hz) detector_.set_tones(mark, shift);
  detector_.set_data_bits(t.data_bits);
  // DCD is the upper tone's (the reverse polarity: the lower's).
  if (t.idle_dcd >= 0) detector_.set_idle_tone(t.idle_dcd != int(detector_.settings().reverse));
  set_delay_seconds(detector_.delay_seconds());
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
  const float index = float(step_count_);
  low_.mix(x, index);
  high_.mix(x, index);
  if (++renorm_ == 1024) {
    renorm_ = 0;
    for (Tone* t : {&low_, &high_}) {
      const double norm = 1.0 / std::sqrt(t->rot_re * t->rot_re + t->rot_im * t->rot_im);
      t->rot_re *= norm, t->rot_im *= norm;
    }
  }
  if (++step_count_ == step_samples_) {
    step_count_ = 0;
    step(track);
  }
  if (track) {
    // Coarse: jump to where the pair stands out of the spectrum.
    if (auto found = search_->push(x, offset_hz_)) {
      offset_hz_ = *found;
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
  low_.filter(pole_gain_, step_samples_);
  high_.filter(pole_gain_, step_samples_);
  const float lo = low_.magnitude(), hi = high_.magnitude();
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
  upper_ = slicer_->push(evidence);
  // While the search finds no signal at the filters or near them they
  // hear noise: the line rests on mark rather than print it.
  const bool squelch = track && search_->quiet();
  if (squelch) upper_ = rest_tone();
  // The discriminator: the phase steps of the stronger channel over the
  // last two steps.
  float lre, lim, hre, him;
  low_.phase_step(lre, lim);
  high_.phase_step(hre, him);
  const bool hi_dominant = hi > lo;
  const Tone& t = hi_dominant ? high_ : low_;
  const float re = hi_dominant ? hre : lre, im = hi_dominant ? him : lim;
  const float re2 = re + (hi_dominant ? high_re_ : low_re_), im2 = im + (hi_dominant ? high_im_ : low_im_);
  low_re_ = lre, low_im_ = lim, high_re_ = hre, high_im_ = him;
  const float power = t.y_re * t.y_re + t.y_im * t.y_im + t.prev_re * t.prev_re + t.prev_im * t.prev_im;
  // A tone turns its phase at a steady rate; noise alone does not, and
  // shows no frequency (the decided end).
  const bool coherent = re2 * re2 + im2 * im2 > kRttyMinCoherence * kRttyMinCoherence * power * power * 0.25f;
  const double f = t.hz + phase_hz(re2, im2);
  // step_q_ holds the last lag steps: the oldest is the decided one.
  q_now_ = coherent && !squelch ? float((f - (low_hz_ + offset_hz_)) / (high_hz_ - low_hz_)) : kNoTone;
  step_q_[step_next_] = q_now_;
  step_next_ = (step_next_ + 1) % step_q_.size();
  q_ = step_q_[step_next_];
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

double RttyDetector::phase_hz(float re, float im) const {
  if (re == 0 && im == 0) return 0;
  return std::atan2(im, re) * double(rate_hz_) / (double(step_samples_) * 2 * std::numbers::pi);
}

int RttyDetector::level() const {
  int v;
  if (filter_baud_ > kRttyGridMaxBaud) {
    v = upper_ ? 15 : 0;  // the baud measurement counts clean runs of the decided tone
  } else {
    // On the decided tone's half: noise may push a step into the
    // undecided band, never onto the other tone.
    auto place = [&](float q) {
      return int(std::lround(kRttyLevelLower + (kRttyLevelUpper - kRttyLevelLower) * double(q)));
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
  return settings_.reverse ? 15 - v : v;
}


uint8_t RttyInterface::msr(VTime, uint8_t mcr) {
  if (mcr & kMcrRts) return detector_.comparator() ? kDcd : 0;
  return uint8_t(detector_.level() * kCts);
}

}  // namespace pc::audio
