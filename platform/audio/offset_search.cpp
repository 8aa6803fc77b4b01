#include "platform/audio/offset_search.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace pc::audio {

namespace {
// The tones must stand this far above the median bin (in power) before a
// jump: band noise alone never moves the filters.
constexpr double kMinOverMedian = 20.0;
constexpr double kFineRangeHz = 15.0;
}  // namespace

struct OffsetSearch::Plan {
  fftwf_plan plan;
  fftwf_complex* out;
};

OffsetSearch::OffsetSearch(std::vector<double> tones_hz, double range_hz, uint32_t rate_hz)
    : tones_hz_(std::move(tones_hz)), range_hz_(range_hz), rate_hz_(rate_hz) {
  size_ = 1;
  while (size_ < rate_hz / 4) size_ <<= 1;  // about 0.25 s: 2..4 Hz bins
  window_.resize(size_);
  for (size_t n = 0; n < size_; ++n) window_[n] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(n) / double(size_)));
  block_.resize(size_);
  power_.resize(size_ / 2 + 1);
  plan_ = new Plan;
  plan_->out = fftwf_alloc_complex(size_ / 2 + 1);
  plan_->plan = fftwf_plan_dft_r2c_1d(int(size_), block_.data(), plan_->out, FFTW_ESTIMATE);
}

OffsetSearch::~OffsetSearch() {
  fftwf_destroy_plan(plan_->plan);
  fftwf_free(plan_->out);
  delete plan_;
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
  block_[fill_] = x * window_[fill_];
  if (++fill_ < size_) return std::nullopt;
  fill_ = 0;
  fftwf_execute(plan_->plan);
  for (size_t k = 0; k < power_.size(); ++k) power_[k] = plan_->out[k][0] * plan_->out[k][0] + plan_->out[k][1] * plan_->out[k][1];
  std::vector<float> sorted = power_;
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  double median = sorted[sorted.size() / 2];

  double bin_hz = double(rate_hz_) / double(size_);
  double best = current_hz, best_score = score(current_hz);
  for (double d = -range_hz_; d <= range_hz_; d += bin_hz) {
    // Near the current offset the models' fine loop follows; a keyed
    // signal's spectrum wobbles there from block to block.
    if (std::fabs(d - current_hz) < kFineRangeHz) continue;
    double s = score(d);
    if (s > best_score) best = d, best_score = s;
  }
  constexpr double kBinsPerTone = 3;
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

}  // namespace pc::audio
