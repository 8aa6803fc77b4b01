#include "tools/picrecv/tone_detect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace picrecv {

ToneDetector::ToneDetector(double work_rate_hz) : rate_hz_(work_rate_hz), window_(kBlock) {
  for (size_t n = 0; n < kBlock; ++n) window_[n] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * n / kBlock));
  in_ = fftwf_alloc_real(kBlock);
  out_ = fftwf_alloc_complex(kBlock / 2 + 1);
  plan_ = fftwf_plan_dft_r2c_1d(int(kBlock), in_, out_, FFTW_ESTIMATE);
}

ToneDetector::~ToneDetector() {
  fftwf_destroy_plan(plan_);
  fftwf_free(in_);
  fftwf_free(out_);
}

ToneBlock ToneDetector::analyse(const float* hz) const {
  ToneBlock b;
  double mean = 0;
  for (size_t n = 0; n < kBlock; ++n) mean += hz[n];
  mean /= kBlock;
  b.mean_hz = mean;
  for (size_t n = 0; n < kBlock; ++n) in_[n] = float(hz[n] - mean) * window_[n];
  fftwf_execute(plan_);
  const double bin_hz = rate_hz_ / kBlock;
  auto power = [&](size_t k) { return double(out_[k][0]) * out_[k][0] + double(out_[k][1]) * out_[k][1]; };
  double total = 0;
  size_t peak = 0;
  const size_t lo = size_t(150 / bin_hz), hi = size_t(900 / bin_hz);
  for (size_t k = size_t(40 / bin_hz); k <= kBlock / 2; ++k) {
    total += power(k);
    if (k >= lo && k <= hi && (peak == 0 || power(k) > power(peak))) peak = k;
  }
  if (peak < 2 || total <= 0) return b;
  double line = 0;
  for (size_t k = peak - 2; k <= peak + 2; ++k) line += power(k);
  // A Hann-windowed sinusoid of amplitude A gives |X| = A N / 4 at its bin;
  // a black/white square alternation of +-400 Hz has a fundamental of 509 Hz.
  const double amplitude_hz = 4 * std::sqrt(power(peak)) / kBlock;
  double a = std::sqrt(power(peak - 1)), c = std::sqrt(power(peak)), d = std::sqrt(power(peak + 1));
  double shift = (a - d) / (2 * (a - 2 * c + d));
  b.hz = (double(peak) + (std::isfinite(shift) ? shift : 0)) * bin_hz;
  b.tone = line > 0.5 * total && amplitude_hz > 100;
  // In a fade the discriminator's clicks fill the whole spectrum, yet the
  // alternation still stands far above the median bin.
  std::vector<double> band;
  for (size_t k = lo; k <= hi; ++k) band.push_back(power(k));
  std::nth_element(band.begin(), band.begin() + long(band.size() / 2), band.end());
  const double floor_power = band[band.size() / 2];
  b.contrast = floor_power > 0 ? power(peak) / floor_power : 0;
  return b;
}

}  // namespace picrecv
