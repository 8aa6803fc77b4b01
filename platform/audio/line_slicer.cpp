#include "platform/audio/line_slicer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <numbers>
#include <utility>

namespace pc::audio {

namespace {
// The margin by which FrameSlicer's readings must beat another to be
// taken: in silence a character scores as much as idle, and only a gain
// may read one.
constexpr double kFrameTie = 1e-6;
// How far (steps) the adaptive output may have put an edge from where the
// full reading has it.
constexpr uint64_t kEdgeSlack = 2;
// FrameSlicer::sent_: the step was put out on the other tone after a whole
// character's length of it (a break).
constexpr uint8_t kSentInBreak = 2;
// FrameSlicer::run_bits: how far a tone keeps its phase from bit to bit
// (|mean turn| / mean size, 1: fully) where runs are summed wholly in
// phase, and below which bit by bit. A phase-continuous tone shows 0.94 at
// -9 dB in 3 kHz, 0.999 clean.
constexpr double kRunCoherenceFull = 0.85, kRunCoherenceNone = 0.5;
// The longest character whose runs run_bits links by trying every pattern.
constexpr unsigned kLinkMaxBits = 8;
// A tone's turn across a bit of the other tone from which its runs are
// linked. Where the other tone's bits leave its phase where it was (850 Hz
// at 50 baud: 17 whole turns a bit), the filters' spill into those bits
// adds in phase with the linked sum and tips them to the tone: in the
// error-rate benchmark (two sets of 20 seeds, -7.5 dB) linking there
// makes 16-18 % more code errors than runs alone. At 45.45 baud / 170 Hz
// (1.7 rad a bit) it makes 16-35 % fewer, 0.3 dB.
constexpr double kLinkApart = 0.5;  // rad
// The characters FrameSlicer's turn measures average over, and the turns
// they count before they are trusted (chance agreement: about 1 / sqrt(32)).
constexpr double kTurnChars = 16;
constexpr unsigned kTrustTurns = 32;
// FrameSlicer's gap odds: the share of characters every gap is given at
// least, so that a gap seen a few times in 16 characters earns little.
constexpr double kGapFloor = 1.0 / 32;
// What a chained character's start and stop bits must make together, in
// bits' usual evidence. The error-rate benchmark (50 baud / 850 Hz, two
// sets of 20 seeds) reads about as well from 0.25 down as at 0 (-8.10 /
// -7.98 dB against -8.13 / -8.02 for the 5 % code-error point; 0.5:
// -8.05 / -7.93), and at 0 the faint output of a line gone silent reads
// as a string of characters.
constexpr double kChainFraming = 0.25;

// log(1 + exp(-y)) for y >= 0, from a table in steps of 1/16 (the error is
// below 1e-3, and a character's score is a sum of such terms).
constexpr unsigned kSoftplusSize = 512;
constexpr double kSoftplusPerUnit = 16;
const std::array<float, kSoftplusSize + 1> kSoftplus = [] {
  std::array<float, kSoftplusSize + 1> t{};
  for (unsigned i = 0; i <= kSoftplusSize; ++i) t[i] = float(std::log1p(std::exp(-double(i) / kSoftplusPerUnit)));
  return t;
}();
inline double softplus_minus(double y) {
  const double x = y * kSoftplusPerUnit;
  if (!(x < kSoftplusSize)) return 0;
  const unsigned i = unsigned(x);
  return kSoftplus[i] + (x - i) * (kSoftplus[i + 1] - kSoftplus[i]);
}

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

FrameSlicer::FrameSlicer(double steps_per_bit, unsigned data_bits, unsigned lag, unsigned rest_tone, bool adaptive)
    : data_bits_(std::min(data_bits, kFrameMaxDataBits)), steps_per_bit_(steps_per_bit), rest_(rest_tone & 1) {
  // The decision comes `lag` steps late: a block and the lag behind it.
  block_ = std::max(1u, unsigned(std::lround(steps_per_bit)));
  lag_ = std::max(lag, block_ + 1) - block_;
  // Start, data and one stop bit; the edges rounded from the start edge,
  // so a fractional bit length does not add up.
  for (unsigned j = 0; j <= data_bits_ + 2; ++j) edge_.push_back(unsigned(std::lround(j * steps_per_bit)));
  n_ = edge_.back();
  break_ = n_ + 1;
  size_t size = 1;
  while (size < 2 * n_ + lag_ + block_ + 2) size *= 2;
  mask_ = size - 1;
  sum_.assign(size, 0.0);
  bit_scores_.assign(size * data_bits_, 0.0);
  for (auto& sums : tone_sum_) sums.assign(size, 0.0);
  for (Reading& r : read_) {
    // No character began before the first step: one there would cost
    // nothing and could take the first real start bit for a data bit.
    r.best.assign(size, -1e300);
    r.best[size & mask_] = 0;
    r.cend.assign(size, -1e300);
    r.chain.assign(size, -1e300);
    r.chain_from.assign(size, 0);
    r.via_chain.assign(size, 0);
    r.frame.assign(size, 0);
    r.idle_from.assign(size, 0);
    r.bits.assign(size, 0);
    r.after_break.assign(size, 0);
    r.brk.assign(size, -1e300);
    r.brk_from.assign(size, 0);
  }
  out_.assign(size, uint8_t(rest_));
  sent_.assign(size, uint8_t(rest_));
  u_ = size;  // the boundary before the first step
  decided_tone_ = rest_;
  shortest_ = unsigned(std::lround(0.5 * steps_per_bit));
  gaps_.assign(block_ + 4, 0.0);  // up to 2 stop bits and the rate's tolerance, and longer
  lag_now_ = lag_ + block_;
  if (adaptive) {
    shrink_after_ = std::max(1u, unsigned(std::lround(kRttyShrinkAfterBits * steps_per_bit / block_)));
    keep_rest_ = unsigned(std::lround(kRttyKeepRestBits * steps_per_bit));
    edge_guard_ = std::max(1u, unsigned(std::lround(0.25 * steps_per_bit)));
  }
}

void FrameSlicer::set_rest_tone(unsigned tone) {
  if ((tone & 1) != rest_) run_cache_.fill({0, 0});
  if ((tone & 1) != rest_) clean_blocks_ = 0, grow_ = lag_now_ < lag_ + block_;
  rest_ = tone & 1;
}

// Boundary u_ + 1 from boundary u_ and the step between them, for the
// reading resting on `rest`.
void FrameSlicer::advance(Reading& r, unsigned rest, double evidence) {
  const uint64_t u = u_, next = u_ + 1;
  const double rest_sign = rest ? 1.0 : -1.0;
  // An idle step follows idle or a character; a break is followed by a
  // bit of idle at least, as a stop bit would follow it: a moment of noise
  // inside a break does not end it.
  const uint64_t break_end = next - block_;
  const double after_break =
      r.brk[break_end & mask_] + rest_sign * (sum_[next & mask_] - sum_[break_end & mask_]);
  double best = r.best[u & mask_] + rest_sign * evidence;
  const bool from_break = after_break > best + kFrameTie;
  if (from_break) best = after_break;
  bool frame = false;
  // The character that ends with this step began n_ steps ago.
  const uint64_t start = next - n_;
  const double* sum = sum_.data();
  auto at = [&](unsigned k) { return sum[(start + edge_[k]) & mask_]; };
  // The data bits' evidence depends on the step alone: both readings
  // share it.
  if (bits_next_ != next) {
    bits_next_ = next;
    bits_ = 0;
    // Given the tones, run_bits decides the bits once the character is read.
    for (unsigned j = 1; j <= data_bits_ && !have_tones_; ++j)
      if (at(j + 1) - at(j) > 0) bits_ = uint16_t(bits_ | 1u << (j - 1));
  }
  const uint16_t bits = bits_;
  // A start bit is heard: one in silence (no evidence) would let the first
  // real start bit pass for a data bit. A character that follows the one
  // before after the usual gap needs only its start and stop bits to make
  // a quarter of a bit's usual evidence together: its start bit may be lost
  // in noise as a data bit may, but not in silence or on a steady tone.
  const double start_bit = -rest_sign * (at(1) - at(0));
  const double stop_bit = rest_sign * (at(data_bits_ + 2) - at(data_bits_ + 1));
  double from = start_bit > 0 ? r.best[start & mask_] : -1e300;
  const bool via_chain =
      start_bit + stop_bit > kChainFraming * scale_mean_ && r.chain[start & mask_] > from + kFrameTie;
  if (via_chain) from = r.chain[start & mask_];
  double cend = -1e300;
  if (from > -1e299) {
    double score = from + start_bit + stop_bit;
    const double* scores = &bit_scores_[(start & mask_) * data_bits_];
    for (unsigned j = 0; j < data_bits_; ++j) score += scores[j];
    cend = score;
    if (score > best + kFrameTie) best = score, frame = true;
  }
  const uint64_t n = next & mask_;
  r.cend[n] = cend;
  r.via_chain[n] = via_chain;
  // A character may start here after the best reading, or after the
  // character that ended a usual gap ago, with that gap's bonus.
  double chain = -1e300;
  uint64_t chain_from = 0;
  for (const auto& [gap, bonus] : chain_gaps_) {
    const uint64_t c = next - gap;
    if (!(r.cend[c & mask_] > -1e299)) continue;
    const double v = r.cend[c & mask_] + rest_sign * (sum_[n] - sum_[c & mask_]) + bonus;
    if (v > chain) chain = v, chain_from = c;
  }
  r.chain[n] = chain;
  r.chain_from[n] = chain_from;
  r.best[n] = best;
  r.frame[n] = frame;
  r.bits[n] = bits;
  r.idle_from[n] = frame ? next : from_break ? break_end : r.frame[u & mask_] ? u : r.idle_from[u & mask_];
  r.after_break[n] = !frame && (from_break || (!r.frame[u & mask_] && r.after_break[u & mask_]));
  // A break goes on, or one begins that is already longer than a
  // character, after idle or a character.
  const uint64_t open_at = next - break_;
  const double go_on = r.brk[u & mask_] - rest_sign * evidence;
  const double open = r.best[open_at & mask_] - rest_sign * (sum_[next & mask_] - sum_[open_at & mask_]);
  if (open > go_on + kFrameTie) {
    r.brk[n] = open, r.brk_from[n] = open_at;
  } else {
    r.brk[n] = go_on, r.brk_from[n] = r.brk_from[u & mask_];
  }
}

// The tones of steps [first, end) on the reading's best path from now.
void FrameSlicer::trace(const Reading& r, unsigned rest, Now now, uint64_t first, uint64_t end) {
  const double* sum = sum_.data();
  uint64_t d = end;  // fill downwards: steps [first, d) remain
  uint64_t u = u_;
  auto bit_of = [&](uint64_t s, unsigned p, uint64_t upto, uint16_t bits, bool known) -> unsigned {
    if (p < edge_[1]) return 1 - rest;
    if (p >= edge_[data_bits_ + 1]) return rest;
    unsigned j = 1;
    while (p >= edge_[j + 1]) ++j;
    if (known) return (bits >> (j - 1)) & 1;
    const uint64_t to = std::min(upto, s + edge_[j + 1]);
    return sum[to & mask_] - sum[(s + edge_[j]) & mask_] > 0;
  };
  auto fill = [&](uint64_t from, unsigned tone) {
    for (; d > first && d - 1 >= from; --d) out_[(d - 1) & mask_] = uint8_t(tone);
  };
  bool in_break = now.in_break;
  // u is the start of a character traced that follows the one before
  // after a usual gap (at_start), or ends that one (forced).
  bool at_start = false, forced = false;
  if (now.start < u) {
    if (in_break) {
      fill(now.start, 1 - rest);
      in_break = false;
    } else {
      for (; d > first && d - 1 >= now.start; --d)
        out_[(d - 1) & mask_] = uint8_t(bit_of(now.start, unsigned(d - 1 - now.start), u, 0, false));
    }
    u = now.start;
  }
  while (d > first) {
    const uint64_t k = u & mask_;
    if (at_start) {
      const uint64_t c = r.chain_from[k];
      fill(c, rest);
      u = c, at_start = false, forced = true;
      continue;
    }
    if (in_break) {
      fill(r.brk_from[k], 1 - rest);
      u = r.brk_from[k];
      in_break = false;
    } else if (!forced && !r.frame[k]) {
      fill(r.idle_from[k], rest);
      in_break = r.after_break[k];
      u = r.idle_from[k];
    } else {
      const uint64_t s = u - n_;
      // Each character is learnt from once, as it reaches the full lag.
      if (s + lag_ + block_ < u_ && s > learned_) {
        learned_ = s;
        learn_gaps(s, rest);
        if (have_tones_) learn_run_turn(s, rest);
      }
      const uint16_t bits = have_tones_ ? run_bits(s, rest) : r.bits[k];
      for (; d > first && d - 1 >= s; --d)
        out_[(d - 1) & mask_] = uint8_t(bit_of(s, unsigned(d - 1 - s), u, bits, true));
      at_start = r.via_chain[k], forced = false;
      u = s;
    }
  }
}

// The data bits of the character begun at step s, from the filtered
// tones: a keyed tone keeps its phase through a run of bits, so each run of
// one tone (the start bit with the data bits on its tone after it, the stop
// bit with those before it) is summed in phase over the whole run, and the
// pattern whose runs' sums have the largest total size is taken (a dynamic
// program over the runs' ends). A run adds up where the noise of its bits
// partly cancels: in the error-rate benchmark (two sets of 20 seeds,
// 11025 Hz) this makes 23-26 % fewer code errors at -7.5 dB than deciding
// each bit from its own sum on 45.45 baud / 170 Hz, 13-14 % on
// 50 baud / 850 Hz.
uint16_t FrameSlicer::run_bits(uint64_t s, unsigned rest) {
  for (const auto& [start, bits] : run_cache_)
    if (start == s) return bits;
  const unsigned bits = data_bits_, last = bits + 1;  // positions 0 (start) .. last (stop)
  // Each tone's bits turned back by the turn a bit learn_run_turn measured
  // on that tone, summed from the start edge to edge j (sum), and their
  // sizes summed likewise (size).
  std::complex<double> b[2][kFrameMaxDataBits + 2], sum[2][kFrameMaxDataBits + 3];
  double size[2][kFrameMaxDataBits + 3];
  for (unsigned t = 0; t < 2; ++t) {
    std::complex<double> turn = 1;
    sum[t][0] = 0, size[t][0] = 0;
    for (unsigned j = 0; j <= last; ++j, turn *= run_turn_[t].back) {
      b[t][j] = bit_sum(s, t, j);
      sum[t][j + 1] = sum[t][j] + b[t][j] * turn;
      size[t][j + 1] = size[t][j] + std::abs(b[t][j]);
    }
  }
  auto keep = [&](uint16_t found) {
    run_cache_[run_cache_next_] = {s, found};
    run_cache_next_ = (run_cache_next_ + 1) % run_cache_.size();
    return found;
  };
  const double near_tune[2] = {in_phase(0), in_phase(1)};
  // A run scores its sum in phase as far as the tone has kept its phase
  // from bit to bit, its bits' sizes as far as not.
  auto score = [&](unsigned t, unsigned i, unsigned j) {  // positions i..j
    const double w = run_turn_[t].weight * near_tune[t];
    return w * std::abs(sum[t][j + 1] - sum[t][i]) + (1 - w) * (size[t][j + 1] - size[t][i]);
  };
  if (bits <= kLinkMaxBits && (link_turn_[0].weight * near_tune[0] > 0 || link_turn_[1].weight * near_tune[1] > 0)) {
    // Each tone's runs also add up with each other, as far as its phase
    // across the other tone's bits is known: a phase-continuous sender
    // turns a tone's phase by a fixed amount (2 pi shift / baud) with each
    // bit of the other tone, which learn_run_turn measures. Every pattern
    // is tried, each bit turned back by its tone's turns over the bits
    // before it.
    std::complex<double> own[2][kLinkMaxBits + 3], other[2][kLinkMaxBits + 3];
    for (unsigned t = 0; t < 2; ++t) {
      own[t][0] = other[t][0] = 1;
      for (unsigned j = 0; j <= last; ++j)
        own[t][j + 1] = own[t][j] * run_turn_[t].back, other[t][j + 1] = other[t][j] * link_turn_[t].back;
    }
    double best = -1;
    uint16_t best_bits = 0;
    for (unsigned p = 0; p < (1u << bits); ++p) {
      std::complex<double> linked[2] = {0, 0};
      double runs[2] = {0, 0};
      unsigned count[2] = {0, 0}, run_from = 0, tone = 1 - rest;
      for (unsigned j = 0; j <= last; ++j) {
        const unsigned t = j == 0 ? 1 - rest : j == last ? rest : (p >> (j - 1)) & 1;
        if (t != tone) runs[tone] += score(tone, run_from, j - 1), run_from = j, tone = t;
        linked[t] += b[t][j] * own[t][count[t]] * other[t][count[1 - t]];
        ++count[t];
      }
      runs[tone] += score(tone, run_from, last);
      double v = 0;
      for (unsigned t = 0; t < 2; ++t) {
        const double w = link_turn_[t].weight * near_tune[t];
        v += w * std::abs(linked[t]) + (1 - w) * runs[t];
      }
      if (v > best) best = v, best_bits = uint16_t(p);
    }
    return keep(best_bits);
  }
  // best[j][t]: the best score of positions 0..j with a run of tone t
  // ending at j; from[j][t] where that run began.
  double best[kFrameMaxDataBits + 2][2];
  unsigned from[kFrameMaxDataBits + 2][2];
  const unsigned first = 1 - rest;
  for (unsigned j = 0; j <= last; ++j) {
    for (unsigned t = 0; t < 2; ++t) {
      best[j][t] = -1e300;
      if (j == last && t != rest) continue;
      if (t == first) best[j][t] = score(t, 0, j), from[j][t] = 0;
      for (unsigned i = 1; i <= j; ++i) {
        if (!(best[i - 1][1 - t] > -1e300)) continue;
        const double v = best[i - 1][1 - t] + score(t, i, j);
        if (v > best[j][t]) best[j][t] = v, from[j][t] = i;
      }
    }
  }
  uint16_t out = 0;
  for (unsigned j = last, t = rest;;) {
    const unsigned i = from[j][t];
    for (unsigned k = std::max(i, 1u); k <= j && k <= bits; ++k)
      if (t) out = uint16_t(out | 1u << (k - 1));
    if (i == 0) break;
    j = i - 1, t = 1 - t;
  }
  return keep(out);
}

// A data bit's share of a character's score: its summed evidence e
// weighed over both values the bit may have, log cosh(k e) / k with k the
// log-likelihood ratio a unit of evidence gives, which is |e| less what
// the doubt about the bit costs (up to log 2 / k near e = 0); |e| until k
// is known. A framing that cuts bits in two leaves them in doubt, and the
// true framing gains over it.
double FrameSlicer::bit_score(double e) const {
  const double a = std::fabs(e);
  return llr_scale_ > 0 ? a + softplus_minus(2 * llr_scale_ * a) / llr_scale_ : a;
}

// Once a character reaches the full lag: the evidence's scale from its
// start and stop bits (mean over variance, the log-likelihood ratio of a
// unit of evidence for Gaussian noise), and the gap from the character
// before to it. A start-stop line sent from a buffer or a tape keeps one
// gap (the stop beyond one bit); a character that follows the one before
// after a gap seen often gets a bonus of the gap's log odds against any
// longer one (turned into evidence by the scale). Idle, a keyboard's
// irregular gaps and noise make no gap usual, and then nothing is added.
void FrameSlicer::learn_gaps(uint64_t s, unsigned rest) {
  const double rest_sign = rest ? 1.0 : -1.0;
  auto at = [&](unsigned k) { return sum_[(s + edge_[k]) & mask_]; };
  for (const double x : {-rest_sign * (at(1) - at(0)), rest_sign * (at(data_bits_ + 2) - at(data_bits_ + 1))}) {
    scale_mean_ += (x - scale_mean_) / (2 * kTurnChars);
    scale_square_ += (x * x - scale_square_) / (2 * kTurnChars);
    scale_count_ = std::min(scale_count_ + 1, kTrustTurns);
  }
  const double var = scale_square_ - scale_mean_ * scale_mean_;
  llr_scale_ = scale_count_ >= kTrustTurns && var > 0 && scale_mean_ > 0 ? scale_mean_ / var : 0;
  if (s < last_end_) return;  // a character read again a step on
  const uint64_t gap = s - last_end_;
  last_end_ = s + n_;
  const unsigned longer = unsigned(gaps_.size()) - 1;
  for (double& h : gaps_) h -= h / kTurnChars;
  gaps_[std::min<uint64_t>(gap, longer)] += 1 / kTurnChars;
  chain_gaps_.clear();
  if (!(llr_scale_ > 0)) return;
  for (unsigned g = 0; g < longer; ++g) {
    const double odds = std::log((gaps_[g] + kGapFloor) / (gaps_[longer] + kGapFloor));
    if (odds > 0) chain_gaps_.push_back({g, odds / llr_scale_});
  }
}

// Off tune, a run's filtered tone turns as each keying edge settles: a tone
// is summed in phase over more than a bit only near tune. Its frequency
// error is the one it was turned back by and what is left of it from bit to
// bit (a sender's shift a little off leaves one tone off tune alone).
double FrameSlicer::in_phase(unsigned tone) const {
  const double turns = std::arg(step_turn_) * steps_per_bit_ + std::arg(run_turn_[tone].mean);
  const double off = std::fabs(turns) / (2 * std::numbers::pi);
  return std::clamp((in_phase_none_ - off) / (in_phase_none_ - in_phase_full_), 0.0, 1.0);
}

std::complex<double> FrameSlicer::bit_sum(uint64_t s, unsigned tone, unsigned j) const {
  return tone_sum_[tone][(s + edge_[j + 1]) & mask_] - tone_sum_[tone][(s + edge_[j]) & mask_];
}

// The tones' sums still turn a little from bit to bit where the frequency
// error the detector turns them back by is off (it reads 2 Hz short of a
// tone 30 Hz off: the filters' response to each keying edge turns slower).
// Over a run of five bits that would cancel much of the sum, so the turn
// from each bit to the next of the same run is measured on each character
// as it reaches the full lag, and run_bits turns the bits back by it.
void FrameSlicer::learn_run_turn(uint64_t s, unsigned rest) {
  const uint16_t bits = run_bits(s, rest);
  const unsigned last = data_bits_ + 1;
  auto tone = [&](unsigned j) { return j == 0 ? 1 - rest : j == last ? rest : unsigned(bits >> (j - 1)) & 1; };
  std::complex<double> turn[2] = {0, 0};
  double size[2] = {0, 0};
  unsigned pairs[2] = {0, 0};
  for (unsigned j = 0; j < last; ++j) {
    const unsigned t = tone(j);
    if (t != tone(j + 1)) continue;
    const std::complex<double> z = bit_sum(s, t, j + 1) * std::conj(bit_sum(s, t, j));
    turn[t] += z, size[t] += std::abs(z), ++pairs[t];
  }
  // A tone's turn across one bit of the other tone: from each bit to the
  // next of its tone but one, less the turn of its own bit.
  std::complex<double> link[2] = {0, 0};
  double link_size[2] = {0, 0};
  unsigned link_pairs[2] = {0, 0};
  for (unsigned j = 0; j + 2 <= last; ++j) {
    const unsigned t = tone(j);
    if (tone(j + 1) == t || tone(j + 2) != t) continue;
    const std::complex<double> z = bit_sum(s, t, j + 2) * std::conj(bit_sum(s, t, j)) * run_turn_[t].back;
    link[t] += z, link_size[t] += std::abs(z), ++link_pairs[t];
  }
  for (unsigned t = 0; t < 2; ++t) {
    run_turn_[t].add(turn[t], size[t], pairs[t]);
    link_turn_[t].add(link[t], link_size[t], link_pairs[t]);
    const double turn_across = std::arg(link_turn_[t].mean);
    link_turn_[t].weight *= std::clamp((1 - std::cos(turn_across)) / (1 - std::cos(kLinkApart)), 0.0, 1.0);
  }
}

// The first turns of a signal show little: a few agree by chance (and the
// detector's frequency error is still settling), so a measure is trusted
// as its count of turns reaches kTrustTurns.
void FrameSlicer::Turn::add(std::complex<double> turn, double size_sum, unsigned turns) {
  mean += (turn - mean) / kTurnChars;
  size += (size_sum - size) / kTurnChars;
  count = std::min(count + turns, kTrustTurns);
  const double held = std::abs(mean);
  if (held > 0) back = std::conj(mean) / held;
  const double coherence = size > 0 ? held / size : 0;
  weight = std::clamp((coherence - kRunCoherenceNone) / (kRunCoherenceFull - kRunCoherenceNone), 0.0, 1.0) * count /
           kTrustTurns;
}

// The best reading now: ending at u_ after idle or a character, in a
// break, inside a character still running, or in a run on the other tone
// too short yet for a break (a break's start is only known once the line
// has held the other tone for a character from it).
FrameSlicer::Now FrameSlicer::best_now(const Reading& r, unsigned rest) const {
  const double* sum = sum_.data();
  const double* best_at = r.best.data();
  const unsigned* edge = edge_.data();
  const uint64_t mask = mask_;
  const unsigned bits = data_bits_;
  const double rest_sign = rest ? 1.0 : -1.0;
  const double now = sum[u_ & mask];
  Now found{u_, false};
  double best = best_at[u_ & mask];
  if (r.brk[u_ & mask] > best + kFrameTie) best = r.brk[u_ & mask], found.in_break = true;
  // A character begun at s has been heard for p = u_ - s steps: its data
  // bits 1..whole are complete (edge[j + 1] <= p), the next one heard in
  // part up to now; the terms are added in the order of the bits, as a
  // character that ends at u_ adds them (advance).
  unsigned whole = bits;
  for (uint64_t s = u_ - n_ + 1; s < u_; ++s) {
    const unsigned p = unsigned(u_ - s);
    while (whole > 0 && edge[whole + 1] > p) --whole;
    const double first = sum[s & mask];
    double start_bit;
    if (edge[1] <= p) {
      start_bit = -rest_sign * (sum[(s + edge[1]) & mask] - first);
      if (!(start_bit > 0)) continue;
    } else {
      start_bit = -rest_sign * (now - first);
    }
    double score = best_at[s & mask] + start_bit;
    const double* scores = &bit_scores_[(s & mask) * bits];
    for (unsigned j = 0; j < whole; ++j) score += scores[j];
    // A bit heard in part scores its size: the scale is a whole bit's.
    if (whole < bits && edge[whole + 1] < p) score += std::fabs(now - sum[(s + edge[whole + 1]) & mask]);
    if (edge[bits + 1] < p) score += rest_sign * (now - sum[(s + edge[bits + 1]) & mask]);
    if (score > best + kFrameTie) best = score, found = {s, false};
  }
  // Breaks: the ring in at most two runs of consecutive entries. A run
  // none of whose scores beats the best so far changes nothing, and most
  // do not: their largest score, two lanes at a time, says so first.
  using Pair = double __attribute__((vector_size(16)));
  for (uint64_t s = u_ - break_ + 1; s < u_;) {
    const uint64_t i0 = s & mask, run = std::min(u_ - s, mask + 1 - i0);
    auto score = [&](uint64_t i) { return best_at[i0 + i] - rest_sign * (now - sum[i0 + i]); };
    double top = -std::numeric_limits<double>::infinity();
    uint64_t i = 0;
    if (run >= 2) {
      Pair tops = {top, top};
      const Pair nows = {now, now}, signs = {rest_sign, rest_sign};
      for (; i + 2 <= run; i += 2) {
        Pair b, q;
        std::memcpy(&b, best_at + i0 + i, sizeof b);
        std::memcpy(&q, sum + i0 + i, sizeof q);
        const Pair v = b - signs * (nows - q);
        tops = v > tops ? v : tops;
      }
      top = std::max(tops[0], tops[1]);
    }
    for (; i < run; ++i) top = std::max(top, score(i));
    if (top > best + kFrameTie) {
      for (uint64_t k = 0; k < run; ++k)
        if (const double v = score(k); v > best + kFrameTie) best = v, found = {s + k, true};
    }
    s += run;
  }
  return found;
}

void FrameSlicer::push_tones(std::complex<float> lower, std::complex<float> upper) {
  // Boundary u_ + 1 of the sums, as push() writes the evidence's next.
  const uint64_t u = u_ & mask_, next = (u_ + 1) & mask_;
  tone_sum_[0][next] = tone_sum_[0][u] + std::complex<double>(lower);
  tone_sum_[1][next] = tone_sum_[1][u] + std::complex<double>(upper);
  have_tones_ = true;
}

// Once a block the best reading now is read back where it is needed: the
// block that reaches the full lag (final), the steps the output takes over
// the next block, and the newest block, which shows whether the line is
// clean.
void FrameSlicer::read_back() {
  const Reading& r = read_[rest_];
  const Now now = best_now(r, rest_);
  const uint64_t full = lag_ + block_;
  if (shrink_after_ == 0) {
    trace(r, rest_, now, u_ - full, u_ - lag_);
    return;
  }
  const uint64_t out_from = u_ - lag_now_;
  // This block's comparison may be the one that lets the lag shrink.
  const bool shrinking = !grow_ && clean_blocks_ + 1 >= shrink_after_;
  std::pair<uint64_t, uint64_t> spans[3] = {
      {u_ - full, u_ - full + block_ + kEdgeSlack},
      {out_from, shrinking ? u_ : std::min(u_, out_from + block_)},
      {u_ - block_ - 2 * edge_guard_, u_},
  };
  std::sort(std::begin(spans), std::end(spans));
  uint64_t first = spans[0].first, end = spans[0].second;
  for (int k = 1; k <= 3; ++k) {
    if (k < 3 && spans[k].first <= end) {
      end = std::max(end, spans[k].second);
      continue;
    }
    trace(r, rest_, now, first, end);
    if (k < 3) first = spans[k].first, end = spans[k].second;
  }
}

// The steps reaching the full lag are compared with what was put out for
// them (at a shorter lag); where they differ, or the newest block was not
// clean, the lag grows back.
void FrameSlicer::compare_readings() {
  const uint64_t full = lag_ + block_, next = u_ - lag_now_;  // the step this push puts out
  bool agree = true;
  // An edge put out a step or two from where the reading has it now is
  // the filters' rounding, and nothing to a decoder that samples a tenth
  // of a bit at the finest. A break put out up to a bit longer than read
  // is the reading's: the line is back at rest only after a bit of it.
  for (uint64_t s = u_ - full; s < u_ - full + block_ && s < next && agree; ++s) {
    const unsigned tone = out_[s & mask_], sent = sent_[s & mask_];
    if ((sent & 1) == tone || (tone == rest_ && (sent & kSentInBreak))) continue;
    bool near_edge = false;
    for (uint64_t k = s - kEdgeSlack; k <= s + kEdgeSlack && !near_edge; ++k) near_edge = out_[k & mask_] != tone;
    agree = near_edge;
  }
  // Clean: every step of the newest block (but its last quarter bit, not
  // yet seen from both sides) that lies a quarter bit or more from an edge
  // backs the tone read for it by kRttyCleanEvidence at least. The filters'
  // response spreads an edge over about that much. `edges` counts the
  // edges within a quarter bit of step s.
  const uint64_t q = edge_guard_;
  auto edge_at = [&](uint64_t k) { return unsigned(out_[k & mask_] != out_[(k - 1) & mask_]); };
  unsigned edges = 0;
  for (uint64_t k = u_ - block_ - 2 * q + 1; k <= u_ - block_; ++k) edges += edge_at(k);
  for (uint64_t s = u_ - block_ - q; s < u_ - q && agree; ++s) {
    if (edges == 0) {
      const double e = sum_[(s + 1) & mask_] - sum_[s & mask_];
      if ((out_[s & mask_] ? e : -e) < kRttyCleanEvidence) agree = false;
    }
    edges += edge_at(s + q + 1);
    edges -= edge_at(s - q + 1);
  }
  if (agree) {
    if (clean_blocks_ < shrink_after_) ++clean_blocks_;
  } else {
    clean_blocks_ = 0;
    grow_ = lag_now_ < full;
  }
}

// The tone of the step put out now. The output moves between the lags only
// on the rest tone after a character's data bits: growing repeats a rest
// step (a longer stop, which a start-stop decoder accepts), shrinking drops
// rest steps from a run already longer than kRttyKeepRestBits (the stop bit
// stays whole). Steps are only ever dropped or repeated, never reordered.
unsigned FrameSlicer::next_tone() {
  const uint64_t full = lag_ + block_;
  const bool at_rest = !in_char_ && rest_run_ > 0 && decided_tone_ == rest_;
  if (grow_ && at_rest) {
    ++lag_now_;  // the step before again
    if (lag_now_ == full) grow_ = false;
    return rest_;
  }
  if (!grow_ && clean_blocks_ >= shrink_after_ && shrink_after_ > 0 && at_rest) {
    while (lag_now_ > block_ && rest_run_ >= keep_rest_ && out_[(u_ - lag_now_) & mask_] == rest_)
      sent_[(u_ - lag_now_) & mask_] = uint8_t(rest_), --lag_now_;
  }
  const uint64_t s = u_ - lag_now_;
  const unsigned tone = out_[s & mask_];
  const bool in_break = !in_char_ && rest_run_ == 0 && tone != rest_;
  sent_[s & mask_] = uint8_t(tone | (in_break ? kSentInBreak : 0));
  return tone;
}

bool FrameSlicer::push(float evidence) {
  const uint64_t next = u_ + 1;
  sum_[next & mask_] = sum_[u_ & mask_] + double(evidence);
  // Each data bit that is whole with this step is scored once, for the
  // readings' characters (advance) and those still being heard (best_now).
  for (unsigned j = 1; j <= data_bits_; ++j) {
    const uint64_t s = next - edge_[j + 1];
    bit_scores_[(s & mask_) * data_bits_ + j - 1] = bit_score(sum_[next & mask_] - sum_[(s + edge_[j]) & mask_]);
  }
  advance(read_[0], 0, evidence);
  advance(read_[1], 1, evidence);
  ++u_;
  // Once a block the steps wanted are read from the best path now, which
  // may end inside a character.
  if (u_ % block_ == 0) {
    read_back();
    if (shrink_after_) compare_readings();
  }
  const unsigned tone = next_tone();
  // A change of mind between blocks never shows as a glitch.
  if (tone != decided_tone_ && decided_run_ >= shortest_) decided_tone_ = tone, decided_run_ = 0;
  if (decided_run_ < shortest_) ++decided_run_;
  // What a start-stop decoder sees: a character from an edge off the rest
  // tone; after its data bits the line is back at rest at its first rest
  // step (the last data bit may end a step or two late).
  if (in_char_) {
    if (++char_steps_ == edge_[data_bits_ + 1]) in_char_ = false, rest_run_ = 0;
  } else if (decided_tone_ == rest_) {
    ++rest_run_;
  } else if (rest_run_ > 0) {
    in_char_ = true, char_steps_ = 1;
  }
  return decided_tone_ == 1;
}

}  // namespace pc::audio
