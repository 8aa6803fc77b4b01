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

ToneChannel::ToneChannel(double tone_hz, double cutoff_hz, uint32_t rate_hz)
    : tone_hz_(tone_hz), rate_hz_(rate_hz), filter_(new Filter{make_lowpass(cutoff_hz, rate_hz)}) {
  set_tone_hz(tone_hz);
}

ToneChannel::~ToneChannel() {
  iirfilt_crcf_destroy(filter_->q);
  delete filter_;
}

void ToneChannel::set_tone_hz(double tone_hz) {
  tone_hz_ = tone_hz;
  double w = -2 * std::numbers::pi * tone_hz / double(rate_hz_);
  step_rotor_ = {std::cos(w), std::sin(w)};
}

std::complex<float> ToneChannel::step(float x) {
  std::complex<float> mixed(float(x * rotor_.real()), float(x * rotor_.imag()));
  rotor_ *= step_rotor_;
  if (++renorm_ == 1024) {
    renorm_ = 0;
    rotor_ /= std::abs(rotor_);
  }
  std::complex<float> y;
  iirfilt_crcf_execute(filter_->q, mixed, &y);
  prev_ = last_;
  last_ = 2.0f * y;  // mixing a real tone leaves half its amplitude at 0 Hz
  return last_;
}

double ToneChannel::offset_hz() const {
  std::complex<float> d = last_ * std::conj(prev_);
  if (std::abs(d) == 0) return 0;
  return std::arg(d) * double(rate_hz_) / (2 * std::numbers::pi);
}

double ToneChannel::half_rise_seconds(double cutoff_hz, uint32_t rate_hz) {
  ToneChannel probe(0, cutoff_hz, rate_hz);
  for (uint32_t n = 0; n < rate_hz; ++n)
    if (std::abs(probe.step(1.0f)) >= 1.0f) return double(n) / rate_hz;  // 2 x 0.5: half of a DC step
  return 0;
}

}  // namespace pc::audio
