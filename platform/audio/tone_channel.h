// One tone filter of an interface model: the input is mixed down by the tone
// frequency and low-pass filtered, so the magnitude of the result is the
// envelope of the input near the tone. Both shapes fall monotonically away
// from the tone (a tone between two channels always gives the nearer one the
// larger output):
//   butterworth: 4th order, flat pass band, sharp skirts (Morse, the tone
//                interface);
//   smooth:      four equal real poles, a Gaussian-like pulse response
//                without overshoot, close to the matched filter of a keyed
//                bit when the cutoff is about half the baud rate; no
//                ringing across a keying edge, and cheap.
#pragma once

#include <complex>
#include <cstdint>

namespace pc::audio {

class ToneChannel {
 public:
  static constexpr unsigned kOrder = 4;
  enum class Shape { butterworth, smooth };

  // `cutoff_hz`: the -3 dB half-width of the pass band around the tone.
  ToneChannel(double tone_hz, double cutoff_hz, uint32_t rate_hz, Shape shape = Shape::butterworth);
  ~ToneChannel();
  ToneChannel(const ToneChannel&) = delete;
  ToneChannel& operator=(const ToneChannel&) = delete;

  // One input sample in, the filtered baseband sample out (a tone of
  // amplitude A at the channel frequency gives |result| = A).
  std::complex<float> step(float x);
  // |last result|, cheaper than std::abs.
  float magnitude() const;
  // Frequency of the last output relative to the channel tone, from the
  // phase step of the baseband (meaningful while a tone dominates).
  double offset_hz() const;
  // last result x conj(previous): its argument is the phase step of one
  // sample, its size the power; sums of it over a span average the
  // frequency.
  void phase_step(float& re, float& im) const {
    re = last_.real() * prev_.real() + last_.imag() * prev_.imag();
    im = last_.imag() * prev_.real() - last_.real() * prev_.imag();
  }

  void set_tone_hz(double tone_hz);
  // Smooth shape only: a new bandwidth, keeping the filter's state, so that
  // a rematched filter does not start again from silence.
  void set_cutoff_hz(double cutoff_hz);
  double tone_hz() const { return tone_hz_; }

  // Time from a tone switched on until the envelope reaches half its final
  // value: the part of a model's latency (line edge after audio edge)
  // that the filter adds.
  static double half_rise_seconds(double cutoff_hz, uint32_t rate_hz, Shape shape = Shape::butterworth);

 private:
  struct Filter;
  double tone_hz_;
  uint32_t rate_hz_;
  std::complex<double> rotor_{1, 0};
  std::complex<double> step_rotor_;
  std::complex<float> last_{0, 0};
  std::complex<float> prev_{0, 0};
  unsigned renorm_ = 0;
  Filter* filter_ = nullptr;  // butterworth
  float pole_gain_ = 0;       // smooth: y += gain x (x - y) per pole
  std::complex<float> poles_[kOrder] = {};
};

}  // namespace pc::audio
