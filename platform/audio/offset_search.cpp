#include "platform/audio/offset_search.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace pc::audio {

namespace {
// The tones must stand this far above the median bin (in power) before a
// jump: band noise alone never moves the filters.
constexpr double kMinOverMedian = 20.0;
constexpr double kBinsPerTone = 3;
constexpr double kFineRangeHz = 15.0;
// A keyed pair this far from a locked one is another station: its own
// keyed spectrum fits a little beside its tones too.
constexpr double kOtherStationHz = 3 * kFineRangeHz;
// Looks (a block apart while locked) in which another station must fit
// before a keyed pair is left for it.
constexpr unsigned kLeaveLooks = 5;
// A pair's sub-block hears a tone where its power is this far above the
// noise's (1.8 % of noise-only sub-blocks pass), and one tone on its own
// where it carries this many times the other's power.
constexpr double kActiveOverNoise = 4;
constexpr double kOneToneRatio = 4;
// Keyed: tones heard in half the sub-blocks, most of them one tone on its
// own, each tone on its own in a fair share. Steady: one tone on its own
// nearly throughout.
constexpr double kKeyedActive = 0.5, kKeyedAlone = 0.6, kKeyedShare = 0.15;
constexpr double kSteady = 0.8;
constexpr double kNearOverAround = 0.1, kNearOverNoise = 3;

// The strongest spectral candidates a pair's sub-blocks are tried at.
constexpr size_t kCandidates = 4;
}  // namespace

struct OffsetSearch::Plan {
  fftwf_plan plan;
  fftwf_complex* out;
};

OffsetSearch::OffsetSearch(std::vector<double> tones_hz, double range_hz, uint32_t rate_hz, double baud)
    : tones_hz_(std::move(tones_hz)), range_hz_(range_hz), rate_hz_(rate_hz) {
  size_ = 1;
  while (size_ < rate_hz / 4) size_ <<= 1;  // about 0.25 s: 2..4 Hz bins
  // A keyed pair is looked at every half block, so that it is found within
  // a few characters; a Morse tone every block.
  hop_ = tones_hz_.size() == 2 ? size_ / 2 : size_;
  window_.resize(size_);
  for (size_t n = 0; n < size_; ++n) window_[n] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(n) / double(size_)));
  block_.resize(size_);
  input_.assign(size_, 0.0f);
  power_.resize(size_ / 2 + 1);
  plan_ = new Plan;
  plan_->out = fftwf_alloc_complex(size_ / 2 + 1);
  plan_->plan = fftwf_plan_dft_r2c_1d(int(size_), block_.data(), plan_->out, FFTW_ESTIMATE);
  set_baud(baud);
}

OffsetSearch::~OffsetSearch() {
  fftwf_destroy_plan(plan_->plan);
  fftwf_free(plan_->out);
  delete plan_;
}

// Half a bit, so that most sub-blocks hold one tone; and long enough that
// a sub-block at one tone of the pair hears little of the other.
void OffsetSearch::set_baud(double baud) {
  double samples = double(rate_hz_) / (2 * std::max(baud, 1.0));
  if (tones_hz_.size() == 2) samples = std::max(samples, 1.5 * double(rate_hz_) / std::fabs(tones_hz_[1] - tones_hz_[0]));
  sub_block_ = std::clamp(size_t(std::lround(samples)), size_t(8), size_ / 8);
}

// The power of the weakest tone at this offset: a pair stands out only
// where both its tones do. A steady tone alone (an idle line on mark)
// fits under either filter of a pair, and must not move them.
double OffsetSearch::score(double offset_hz) const {
  double bin_hz = double(rate_hz_) / double(size_);
  double weakest = std::numeric_limits<double>::infinity();
  for (double tone : tones_hz_) {
    long k = std::lround((tone + offset_hz) / bin_hz);
    double sum = 0;
    for (long j = k - 1; j <= k + 1; ++j)
      if (j >= 0 && size_t(j) < power_.size()) sum += power_[size_t(j)];
    weakest = std::min(weakest, sum);
  }
  return weakest;
}

std::optional<double> OffsetSearch::push(float x, double current_hz) {
  // input_ holds the last size_ samples, oldest first: the newest hop is
  // written at its end, and moves down by a hop after each block.
  input_[size_ - hop_ + fill_] = x;
  if (++fill_ < hop_) return std::nullopt;
  fill_ = 0;
  // A locked pair is looked at every other half block: the fine loop
  // follows it meanwhile, and a jump is not due.
  if (tones_hz_.size() == 2 && locked_ && (skipped_ = !skipped_)) {
    std::copy(input_.begin() + long(hop_), input_.end(), input_.begin());
    return std::nullopt;
  }
  for (size_t n = 0; n < size_; ++n) block_[n] = input_[n] * window_[n];
  fftwf_execute(plan_->plan);
  for (size_t k = 0; k < power_.size(); ++k) power_[k] = plan_->out[k][0] * plan_->out[k][0] + plan_->out[k][1] * plan_->out[k][1];
  std::vector<float> sorted = power_;
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  const double median = sorted[sorted.size() / 2];
  // Noise: its bins' power is exponential (median = mean x ln 2), and a
  // Hann window sums to 3/8 of its length in power.
  noise_per_sample_ = median / std::numbers::ln2 / (0.375 * double(size_));
  auto found = tones_hz_.size() == 2 ? pair_block(current_hz) : tone_block(current_hz);
  std::copy(input_.begin() + long(hop_), input_.end(), input_.begin());
  return found;
}

std::optional<double> OffsetSearch::tone_block(double current_hz) {
  const double median = noise_per_sample_ * std::numbers::ln2 * 0.375 * double(size_);
  double bin_hz = double(rate_hz_) / double(size_);
  double best = current_hz, best_score = score(current_hz);
  for (double d = -range_hz_; d <= range_hz_; d += bin_hz) {
    // Near the current offset the models' fine loop follows; a keyed
    // signal's spectrum wobbles there from block to block.
    if (std::fabs(d - current_hz) < kFineRangeHz) continue;
    double s = score(d);
    if (s > best_score) best = d, best_score = s;
  }
  const double clear = kMinOverMedian * median * kBinsPerTone;
  locked_ = score(current_hz) > clear;
  // A jump needs the same better offset in two blocks running: one
  // block's spectrum of a keyed signal may favour a wrong one.
  if (best_score > 2 * score(current_hz) && best_score > clear) {
    const bool again = pending_ && std::fabs(*pending_ - best) <= 2 * bin_hz;
    pending_ = best;
    if (again) {
      pending_.reset();
      return best;
    }
  } else {
    pending_.reset();
  }
  return std::nullopt;
}

// Each tone's power over sub-blocks of the block, counted as the keying
// of a pair shows it.
OffsetSearch::Fit OffsetSearch::pair_fit(double offset_hz, double* heard_fraction) const {
  const size_t count = size_ / sub_block_;
  std::vector<double> energy[2];
  for (size_t t = 0; t < 2; ++t) {
    const double w = -2 * std::numbers::pi * (tones_hz_[t] + offset_hz) / double(rate_hz_);
    const std::complex<double> turn = std::polar(1.0, w);
    std::complex<double> rot = 1.0;
    energy[t].resize(count);
    for (size_t b = 0; b < count; ++b) {
      std::complex<double> sum = 0;
      for (size_t n = b * sub_block_; n < (b + 1) * sub_block_; ++n) sum += double(input_[n]) * rot, rot *= turn;
      rot /= std::abs(rot);
      energy[t][b] = std::norm(sum);
    }
  }
  const double active = kActiveOverNoise * noise_per_sample_ * double(sub_block_);
  size_t heard = 0, alone[2] = {0, 0};
  for (size_t b = 0; b < count; ++b) {
    const double lo = energy[0][b], hi = energy[1][b];
    if (std::max(lo, hi) <= active) continue;
    ++heard;
    if (lo > kOneToneRatio * hi) ++alone[0];
    else if (hi > kOneToneRatio * lo) ++alone[1];
  }
  const double n = double(count), h = double(heard);
  if (heard_fraction) *heard_fraction = h / n;
  if (h >= kKeyedActive * n && double(alone[0] + alone[1]) >= kKeyedAlone * h &&
      double(std::min(alone[0], alone[1])) >= kKeyedShare * h && peak_near(offset_hz, 0) && peak_near(offset_hz, 1))
    return Fit::keyed;
  const size_t steady = alone[1] > alone[0] ? 1 : 0;
  if (double(alone[steady]) >= kSteady * n && peak_near(offset_hz, steady)) return Fit::steady;
  return Fit::none;
}

// A sub-block hears a tone up to a sub-block's bandwidth away, and a
// strong one's leakage further: the tone counts as the one expected only
// where the spectrum within the fine loop's reach of it stands out of the
// noise, and peaks within kNearOverAround of the strongest bin a
// sub-block's bandwidth away (a neighbour's tone may stand there,
// stronger; a signal's own keying sidebands stand well below its tone).
bool OffsetSearch::peak_near(double offset_hz, size_t tone) const {
  const double bin_hz = double(rate_hz_) / double(size_), f = tones_hz_[tone] + offset_hz;
  struct Span {
    double top = 0, sum = 0;
    size_t bins = 0;
  };
  auto span = [&](double half_width_hz) {
    const long first = std::max(0L, long(std::floor((f - half_width_hz) / bin_hz)));
    const long last = std::min(long(power_.size()) - 1, long(std::ceil((f + half_width_hz) / bin_hz)));
    Span out;
    for (long k = first; k <= last; ++k, ++out.bins) out.top = std::max(out.top, double(power_[size_t(k)])), out.sum += power_[size_t(k)];
    return out;
  };
  const Span near = span(kFineRangeHz + bin_hz), around = span(double(rate_hz_) / double(sub_block_));
  const double noise_bin = noise_per_sample_ * 0.375 * double(size_);
  return near.sum > kNearOverNoise * noise_bin * double(near.bins) && near.top >= kNearOverAround * around.top;
}

std::optional<double> OffsetSearch::pair_block(double current_hz) {
  // A keyed pair or an idle line at the current offset: the fine loop
  // follows it.
  double heard = 0;
  const Fit here = pair_fit(current_hz, &heard);
  locked_ = here != Fit::none;
  quiet_ = heard < kKeyedActive;
  if (locked_) {
    misses_ = 0;
  } else if (misses_ < kHoldBlocks && ++misses_ < kHoldBlocks) {
    // A weak signal beside a strong neighbour may not fit for a block or
    // two: a signal that was locked is searched away from only after a
    // while.
    pending_.reset();
    return std::nullopt;
  }
  // An idle line is kept, and a keyed pair at the nominal tones. A keyed
  // pair elsewhere is left only for one nearer them: the station the
  // operator tuned for, come on the air after the search took another.
  const double nearer = here == Fit::keyed ? std::fabs(current_hz) - kFineRangeHz : range_hz_ + 1;
  if (here == Fit::steady || nearer <= 0) {
    pending_.reset();
    return std::nullopt;
  }
  // The spectrum's peaks of the pair, strongest first; near the current
  // offset the fine loop follows.
  const double median = noise_per_sample_ * std::numbers::ln2 * 0.375 * double(size_);
  const double clear = kMinOverMedian * median * kBinsPerTone;
  const double bin_hz = double(rate_hz_) / double(size_);
  std::vector<std::pair<double, double>> peaks;  // score, offset
  for (double d = -range_hz_; d <= range_hz_; d += bin_hz) {
    if (std::fabs(d - current_hz) < (here == Fit::keyed ? kOtherStationHz : kFineRangeHz) || std::fabs(d) >= nearer)
      continue;
    const double s = score(d);
    if (s > clear && s >= score(d - bin_hz) && s > score(d + bin_hz)) peaks.push_back({s, d});
  }
  std::sort(peaks.begin(), peaks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  peaks.resize(std::min(peaks.size(), kCandidates));
  std::vector<std::pair<double, double>> fits;
  for (const auto& peak : peaks)
    if (pair_fit(peak.second) == Fit::keyed) fits.push_back(peak);
  // The fitting signal nearest the nominal tones, at its strongest peak
  // (a keyed tone's spectrum is a few peaks wide).
  std::optional<double> best;
  for (const auto& [s, d] : fits)
    if (!best || std::fabs(d) < std::fabs(*best)) best = d;
  if (best) {
    double top = 0;
    for (const auto& [s, d] : fits)
      if (std::fabs(d - *best) <= 2 * kFineRangeHz && s > top) top = s, best = d;
  }
  if (!best) {
    pending_.reset();
    return std::nullopt;
  }
  // The same signal two looks running (its peaks wobble from block to
  // block; the fine loop pulls in what is left); away from a keyed pair,
  // for longer: a strong signal's keyed spectrum may fit for a moment
  // well beside its tones.
  agreed_ = pending_ && std::fabs(*pending_ - *best) <= kFineRangeHz ? agreed_ + 1 : 1;
  pending_ = best;
  if (agreed_ < (here == Fit::keyed ? kLeaveLooks : 2)) return std::nullopt;
  pending_.reset();
  locked_ = true;
  misses_ = 0;
  return best;
}

}  // namespace pc::audio
