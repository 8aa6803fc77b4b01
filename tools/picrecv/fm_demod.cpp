/*
 * Turns audio samples into a stream of frequencies. Each sample is mixed with a rotating phasor,
 * filtered and thinned out if the input rate allows it, filtered again to the signal's band, and
 * compared in phase with the previous result. Oscillator, delay lines and last phase persist
 * between calls, so input may arrive in blocks of any size.
 */
#include "tools/picrecv/fm_demod.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <liquid/liquid.h>

namespace picrecv {

namespace {

// An odd number of taps gives the filter a centre tap. `cutoff` is a fraction of the sample rate,
// kept below one half, and dividing by the sum makes the gain 1 at 0 Hz.
std::vector<float> lowpass(double cutoff, size_t taps) {
  std::vector<float> h(taps | 1);
  liquid_firdes_kaiser(unsigned(h.size()), float(std::clamp(cutoff, 0.01, 0.49)), 60.0f, 0.0f, h.data());
  double sum = 0;
  for (float v : h) sum += v;
  for (float& v : h) v = float(v / sum);
  return h;
}

template <typename T>
std::complex<float> dot(const std::vector<float>& taps, const T* line) {
  float re = 0, im = 0;
  for (size_t k = 0; k < taps.size(); ++k) re += taps[k] * line[k].real(), im += taps[k] * line[k].imag();
  return {re, im};
}

}  // namespace

// For example 48000 Hz is divided by 6 to 8000, while 11025 Hz stays as it is. The maximum with 1
// avoids a division by zero below 8000 Hz.
FmDemod::FmDemod(uint32_t rate_hz, double centre_hz, double bandwidth_hz)
    : decimation_(std::max(1u, rate_hz / 8000)),
      work_rate_hz_(double(rate_hz) / decimation_),
      centre_hz_(centre_hz) {
  const double w = -2 * std::numbers::pi * centre_hz / rate_hz;
  step_ = Complex(float(std::cos(w)), float(std::sin(w)));
  if (decimation_ > 1) {
    // Everything that would fold into the band from above the working
    // Nyquist frequency lies beyond work_rate - bandwidth.
    double stop_hz = work_rate_hz_ - bandwidth_hz, pass_hz = bandwidth_hz;
    // A narrower transition needs more taps; the floor of 500 Hz bounds their number and keeps the
    // divisor positive.
    size_t taps = size_t(std::ceil(4.0 * rate_hz / std::max(500.0, stop_hz - pass_hz)));
    decim_taps_ = lowpass((pass_hz + stop_hz) / 2 / rate_hz, taps);
  }
  band_taps_ = lowpass(bandwidth_hz / work_rate_hz_, size_t(std::ceil(4.0 * work_rate_hz_ / 400)));
  decim_line_.assign(2 * decim_taps_.size(), Complex());
  band_line_.assign(2 * band_taps_.size(), Complex());
}

void FmDemod::process(const float* samples, size_t count, std::vector<float>& hz_out) {
  const float scale = float(work_rate_hz_ / (2 * std::numbers::pi));
  const size_t nd = decim_taps_.size(), nb = band_taps_.size();
  for (size_t i = 0; i < count; ++i) {
    const float x = samples[i];
    power_sum_ += double(x) * x;
    ++power_count_;
    Complex mixed = rotor_ * x;
    rotor_ *= step_;
    // Rounding slowly changes the phasor's length, so it is set back to 1 every 1024 samples.
    if (++renorm_ == 1024) renorm_ = 0, rotor_ /= std::abs(rotor_);
    Complex base = mixed;
    if (decimation_ > 1) {
      // With nd = 5 and position 2, slots 2 and 7 are written; the window then starts at 3 and
      // runs from oldest to newest without wrapping.
      decim_line_[decim_pos_] = decim_line_[decim_pos_ + nd] = mixed;
      decim_pos_ = decim_pos_ + 1 == nd ? 0 : decim_pos_ + 1;
      if (++phase_ < decimation_) continue;
      phase_ = 0;
      base = dot(decim_taps_, decim_line_.data() + decim_pos_);
    }
    band_line_[band_pos_] = band_line_[band_pos_ + nb] = base;
    band_pos_ = band_pos_ + 1 == nb ? 0 : band_pos_ + 1;
    Complex z = dot(band_taps_, band_line_.data() + band_pos_);
    Complex turn = z * std::conj(last_);
    last_ = z;
    // The angle between successive samples is the frequency: at 8000 Hz a quarter turn means 2000
    // Hz above the centre.
    hz_out.push_back(float(centre_hz_) + scale * std::atan2(turn.imag(), turn.real()));
  }
}

double FmDemod::take_level_db() {
  // Without samples, or in silence, the floor of 1e-12 gives -120 dB instead of minus infinity.
  double p = power_count_ ? power_sum_ / double(power_count_) : 0;
  power_sum_ = 0, power_count_ = 0;
  return 10 * std::log10(std::max(p, 1e-12));
}

}  // namespace picrecv
