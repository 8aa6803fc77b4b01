#include "platform/audio/tone_channel.h"

// liquid.h uses std::complex only when <complex> comes first.
#include <complex>
#include <liquid/liquid.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pc::audio {

struct ToneChannel::Filter {
  iirfilt_crcf q;
};

namespace {

iirfilt_crcf make_lowpass(double cutoff_hz, uint32_t rate_hz) {
  double fc = cutoff_hz / double(rate_hz);
  if (!(fc > 0 && fc < 0.45)) throw std::invalid_argument("tone filter cutoff out of range");
  return iirfilt_crcf_create_prototype(LIQUID_IIRDES_BUTTER, LIQUID_IIRDES_LOWPASS, LIQUID_IIRDES_SOS,
                                       ToneChannel::kOrder, float(fc), 0.0f, 1.0f, 60.0f);
}

}  // namespace

ToneChannel::ToneChannel(double tone_hz, double cutoff_hz, uint32_t rate_hz, Shape shape)
    : tone_hz_(tone_hz), rate_hz_(rate_hz) {
  if (shape == Shape::butterworth) {
    filter_ = new Filter{make_lowpass(cutoff_hz, rate_hz)};
  } else {
    double fc = cutoff_hz / double(rate_hz);
    if (!(fc > 0 && fc < 0.1)) throw std::invalid_argument("tone filter cutoff out of range");
    // n equal poles are 3 dB down together where each is down by 3/n dB.
    double pole_fc = fc / std::sqrt(std::pow(2.0, 1.0 / kOrder) - 1.0);
    pole_gain_ = float(1.0 - std::exp(-2 * std::numbers::pi * pole_fc));
  }
  set_tone_hz(tone_hz);
}

ToneChannel::~ToneChannel() {
  if (!filter_) return;
  iirfilt_crcf_destroy(filter_->q);
  delete filter_;
}

void ToneChannel::set_tone_hz(double tone_hz) {
  tone_hz_ = tone_hz;
  double w = -2 * std::numbers::pi * tone_hz / double(rate_hz_);
  step_rotor_ = {std::cos(w), std::sin(w)};
}

// Written out in real arithmetic: std::complex products carry NaN checks
// that cost more than the filter itself at audio rates.
std::complex<float> ToneChannel::step(float x) {
  double rr = rotor_.real(), ri = rotor_.imag(), sr = step_rotor_.real(), si = step_rotor_.imag();
  float mr = float(x * rr), mi = float(x * ri);
  rr = rotor_.real() * sr - rotor_.imag() * si;
  ri = rotor_.real() * si + rotor_.imag() * sr;
  if (++renorm_ == 1024) {
    renorm_ = 0;
    double norm = 1.0 / std::sqrt(rr * rr + ri * ri);
    rr *= norm, ri *= norm;
  }
  rotor_ = {rr, ri};
  std::complex<float> y;
  if (filter_) {
    iirfilt_crcf_execute(filter_->q, {mr, mi}, &y);
  } else {
    const float g = pole_gain_;
    for (std::complex<float>& p : poles_) {
      float pr = p.real() + g * (mr - p.real()), pi = p.imag() + g * (mi - p.imag());
      p = {pr, pi};
      mr = pr, mi = pi;
    }
    y = {mr, mi};
  }
  prev_ = last_;
  last_ = {2.0f * y.real(), 2.0f * y.imag()};  // mixing a real tone leaves half its amplitude at 0 Hz
  return last_;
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

}  // namespace pc::audio
