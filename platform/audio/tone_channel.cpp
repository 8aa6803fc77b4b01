#include "platform/audio/tone_channel.h"

// liquid.h uses std::complex only when <complex> comes first.
#include <complex>
#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace pc::audio {

// Second-order sections in direct form II, real coefficients on the complex
// baseband (written out: liquid's per-call overhead and std::complex
// products cost more than the arithmetic).
struct ToneChannel::Filter {
  static constexpr unsigned kSections = ToneChannel::kOrder / 2;
  float b[kSections][3], a[kSections][3];
  float w[kSections][2][2] = {};  // [section][delay][re, im]

  Filter(double cutoff_hz, uint32_t rate_hz);
};

ToneChannel::Filter::Filter(double cutoff_hz, uint32_t rate_hz) {
  double fc = cutoff_hz / double(rate_hz);
  if (!(fc > 0 && fc < 0.45)) throw std::invalid_argument("tone filter cutoff out of range");
  constexpr unsigned n = kSections;
  float b[3 * n], a[3 * n];
  liquid_iirdes(LIQUID_IIRDES_BUTTER, LIQUID_IIRDES_LOWPASS, LIQUID_IIRDES_SOS, ToneChannel::kOrder, float(fc), 0.0f,
                1.0f, 60.0f, b, a);
  for (unsigned k = 0; k < n; ++k)
    for (unsigned j = 0; j < 3; ++j) this->b[k][j] = b[3 * k + j] / a[3 * k], this->a[k][j] = a[3 * k + j] / a[3 * k];
}

ToneMixer::ToneMixer(double tone_hz, uint32_t rate_hz) : rate_hz_(rate_hz) { set_tone_hz(tone_hz); }

void ToneMixer::set_tone_hz(double tone_hz) {
  tone_hz_ = tone_hz;
  double w = -2 * std::numbers::pi * tone_hz / double(rate_hz_);
  step_rotor_ = {std::cos(w), std::sin(w)};
}

void ToneMixer::mix_block(const float* x, size_t count, float* out) {
  double rr = rotor_.real(), ri = rotor_.imag();
  const double sr = step_rotor_.real(), si = step_rotor_.imag();
  unsigned renorm = renorm_;
  for (size_t k = 0; k < count; ++k) {
    out[2 * k] = float(x[k] * rr), out[2 * k + 1] = float(x[k] * ri);
    turn_oscillator(rr, ri, sr, si, renorm, kRenormTurns);
  }
  rotor_ = {rr, ri};
  renorm_ = renorm;
}

ToneChannel::ToneChannel(double tone_hz, double cutoff_hz, uint32_t rate_hz, Shape shape)
    : mixer_(tone_hz, rate_hz), rate_hz_(rate_hz) {
  if (shape == Shape::butterworth) {
    filter_ = new Filter(cutoff_hz, rate_hz);
  } else {
    set_cutoff_hz(cutoff_hz);
  }
}

namespace {
// The smooth shape's pole gain for a cutoff at a rate.
float smooth_pole_gain(double cutoff_hz, double rate_hz) {
  double fc = cutoff_hz / rate_hz;
  if (!(fc > 0 && fc < 0.1)) throw std::invalid_argument("tone filter cutoff out of range");
  // n equal poles are 3 dB down together where each is down by 3/n dB.
  double pole_fc = fc / std::sqrt(std::pow(2.0, 1.0 / ToneChannel::kOrder) - 1.0);
  return float(1.0 - std::exp(-2 * std::numbers::pi * pole_fc));
}

// y += g (x - y) through each pole in turn; (re, im) in, the last pole out.
// The real and imaginary parts go side by side, each lane the scalar
// arithmetic of its part, so the result is bit for bit the same.
using Parts = float __attribute__((vector_size(8)));
inline void smooth_poles(std::complex<float> (&poles)[ToneChannel::kOrder], float g, float& re, float& im) {
  static_assert(sizeof(Parts) == sizeof(std::complex<float>));
  Parts y = {re, im};
#pragma GCC unroll 4
  for (std::complex<float>& p : poles) {
    // A complex is an array of its real and imaginary part.
    float* parts = reinterpret_cast<float*>(&p);
    Parts v;
    std::memcpy(&v, parts, sizeof v);
    v += g * (y - v);
    std::memcpy(parts, &v, sizeof v);
    y = v;
  }
  re = y[0], im = y[1];
}
}  // namespace

void ToneChannel::set_cutoff_hz(double cutoff_hz) {
  if (filter_) throw std::logic_error("set_cutoff_hz: the Butterworth shape is fixed");
  pole_gain_ = smooth_pole_gain(cutoff_hz, double(rate_hz_));
}

ToneChannel::~ToneChannel() {
  delete filter_;
}

void ToneChannel::set_tone_hz(double tone_hz) { mixer_.set_tone_hz(tone_hz); }

std::complex<float> ToneChannel::step(float x) {
  const std::complex<float> mixed = mixer_.mix(x);
  float mr = mixed.real(), mi = mixed.imag();
  mixed_re_ = mr, mixed_im_ = mi;
  std::complex<float> y;
  if (filter_) {
    for (unsigned k = 0; k < Filter::kSections; ++k) {
      const float* b = filter_->b[k];
      const float* a = filter_->a[k];
      float (*w)[2] = filter_->w[k];
      float w0r = mr - a[1] * w[0][0] - a[2] * w[1][0], w0i = mi - a[1] * w[0][1] - a[2] * w[1][1];
      mr = b[0] * w0r + b[1] * w[0][0] + b[2] * w[1][0];
      mi = b[0] * w0i + b[1] * w[0][1] + b[2] * w[1][1];
      w[1][0] = w[0][0], w[1][1] = w[0][1];
      w[0][0] = w0r, w[0][1] = w0i;
    }
    y = {mr, mi};
  } else {
    smooth_poles(poles_, pole_gain_, mr, mi);
    y = {mr, mi};
  }
  prev_ = last_;
  last_ = {2.0f * y.real(), 2.0f * y.imag()};  // mixing a real tone leaves half its amplitude at 0 Hz
  return last_;
}

void ToneChannel::step_block(const float* x, size_t count, float* magnitude, float* mixed) {
  if (filter_) {
    for (size_t k = 0; k < count; ++k) {
      step(x[k]);
      magnitude[k] = this->magnitude(), mixed[2 * k] = mixed_re_, mixed[2 * k + 1] = mixed_im_;
    }
    return;
  }
  if (count == 0) return;
  mixer_.mix_block(x, count, mixed);
  // The poles as smooth_poles() runs them, held in registers.
  static_assert(kOrder == 4);
  auto load = [](std::complex<float> c) { return Parts{c.real(), c.imag()}; };
  Parts p0 = load(poles_[0]), p1 = load(poles_[1]), p2 = load(poles_[2]), p3 = load(poles_[3]);
  Parts last = load(last_), prev = load(prev_);
  const float g = pole_gain_;
  for (size_t k = 0; k < count; ++k) {
    Parts y;
    std::memcpy(&y, mixed + 2 * k, sizeof y);
    p0 += g * (y - p0);
    p1 += g * (p0 - p1);
    p2 += g * (p1 - p2);
    p3 += g * (p2 - p3);
    prev = last;
    last = 2.0f * p3;
    magnitude[k] = std::sqrt(last[0] * last[0] + last[1] * last[1]);
  }
  poles_[0] = {p0[0], p0[1]}, poles_[1] = {p1[0], p1[1]}, poles_[2] = {p2[0], p2[1]}, poles_[3] = {p3[0], p3[1]};
  last_ = {last[0], last[1]}, prev_ = {prev[0], prev[1]};
  mixed_re_ = mixed[2 * count - 2], mixed_im_ = mixed[2 * count - 1];
}

float ToneChannel::magnitude() const { return std::sqrt(last_.real() * last_.real() + last_.imag() * last_.imag()); }

double ToneChannel::offset_hz() const {
  // arg(last x conj(prev)): the phase step of one sample.
  float re = last_.real() * prev_.real() + last_.imag() * prev_.imag();
  float im = last_.imag() * prev_.real() - last_.real() * prev_.imag();
  if (re == 0 && im == 0) return 0;
  return std::atan2(im, re) * double(rate_hz_) / (2 * std::numbers::pi);
}

double ToneChannel::half_rise_seconds(double cutoff_hz, uint32_t rate_hz, Shape shape) {
  ToneChannel probe(0, cutoff_hz, rate_hz, shape);
  for (uint32_t n = 0; n < rate_hz; ++n)
    if (std::abs(probe.step(1.0f)) >= 1.0f) return double(n) / rate_hz;  // 2 x 0.5: half of a DC step
  return 0;
}

SideChannel::SideChannel(double offset_hz, double cutoff_hz, uint32_t rate_hz, unsigned decimation)
    : offset_hz_(offset_hz), rate_hz_(rate_hz), decimation_(decimation) {
  if (decimation == 0) throw std::invalid_argument("side channel: decimation 0");
  scale_ = 1.0f / float(decimation);
  set_cutoff_hz(cutoff_hz);
  set_offset_hz(offset_hz);
}

void SideChannel::set_offset_hz(double offset_hz) {
  offset_hz_ = offset_hz;
  double w = -2 * std::numbers::pi * offset_hz * decimation_ / double(rate_hz_);
  step_re_ = float(std::cos(w)), step_im_ = float(std::sin(w));
}

void SideChannel::set_cutoff_hz(double cutoff_hz) {
  pole_gain_ = smooth_pole_gain(cutoff_hz * decimation_, double(rate_hz_));
}

void SideChannel::step_block(const float* mixed, size_t count, float* magnitude) {
  float re = sum_re_, im = sum_im_;
  for (size_t k = 0; k < count;) {
    // Up to the end of the sum: the magnitude changes at its last sample.
    const size_t run = std::min(count - k, size_t(decimation_ - summed_));
    for (size_t j = k; j < k + run; ++j) re += mixed[2 * j], im += mixed[2 * j + 1], magnitude[j] = magnitude_;
    k += run, summed_ += unsigned(run);
    if (summed_ == decimation_) {
      sum_re_ = re, sum_im_ = im;
      filter_sum();
      re = im = 0;
      magnitude[k - 1] = magnitude_;
    }
  }
  sum_re_ = re, sum_im_ = im;
}

void SideChannel::filter_sum() {
  summed_ = 0;
  // The offset turns the baseband by a fraction of a radian over a sum
  // (0.6 at most for a guard at 11 kHz): the whole sum is turned by one
  // rotor value, at a loss of about 0.1 dB. A float rotor renormalised
  // every 64 turns stays within 1e-5 of unit size.
  turn_oscillator(rotor_re_, rotor_im_, step_re_, step_im_, renorm_, 64);
  const float rr = rotor_re_, ri = rotor_im_;
  const float sr = sum_re_ * scale_, si = sum_im_ * scale_;
  float re = sr * rr - si * ri, im = sr * ri + si * rr;
  sum_re_ = sum_im_ = 0;
  smooth_poles(poles_, pole_gain_, re, im);
  prev_ = last_;
  last_ = {2.0f * re, 2.0f * im};  // as the main channel: the mixed real tone has half its amplitude
  magnitude_ = std::sqrt(last_.real() * last_.real() + last_.imag() * last_.imag());
}

}  // namespace pc::audio
