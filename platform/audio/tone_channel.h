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
// ToneMixer is the mixing alone; SideChannel a smooth channel beside a
// ToneChannel, fed from its mixer (guard channels).
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>

namespace pc::audio {

// One turn of an oscillator (re, im) by a step, brought back to unit size
// every `period` turns (`count` counts them): rounding would let its size
// drift.
template <class T>
inline void turn_oscillator(T& re, T& im, T step_re, T step_im, unsigned& count, unsigned period) {
  T nr = re * step_re - im * step_im, ni = re * step_im + im * step_re;
  if (++count == period) {
    count = 0;
    const T norm = T(1) / std::sqrt(nr * nr + ni * ni);
    nr *= norm, ni *= norm;
  }
  re = nr, im = ni;
}

// The input mixed down by a tone: x e^(-j 2 pi f t), the oscillator kept
// at unit size.
class ToneMixer {
 public:
  ToneMixer(double tone_hz, uint32_t rate_hz);
  // Written out in real arithmetic: std::complex products carry NaN checks
  // that cost more than the filter itself at audio rates.
  std::complex<float> mix(float x) {
    double rr = rotor_.real(), ri = rotor_.imag(), sr = step_rotor_.real(), si = step_rotor_.imag();
    const float mr = float(x * rr), mi = float(x * ri);
    turn_oscillator(rr, ri, sr, si, renorm_, kRenormTurns);
    rotor_ = {rr, ri};
    return {mr, mi};
  }
  // `count` samples mixed down, each to a (re, im) pair in `out`: as many
  // calls of mix().
  void mix_block(const float* x, size_t count, float* out);
  void set_tone_hz(double tone_hz);
  double tone_hz() const { return tone_hz_; }

 private:
  double tone_hz_;
  uint32_t rate_hz_;
  std::complex<double> rotor_{1, 0}, step_rotor_;
  unsigned renorm_ = 0;
  static constexpr unsigned kRenormTurns = 1024;
};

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
  // `count` samples in, as many calls of step(): the magnitude after each
  // to `magnitude`, each mixed sample (re, im pairs, the side channels'
  // input) to `mixed`. The state stays in registers over the block.
  void step_block(const float* x, size_t count, float* magnitude, float* mixed);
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

  // The last input sample mixed down by the tone, before the filter: the
  // input of side channels beside this one.
  std::complex<float> mixed() const { return {mixed_re_, mixed_im_}; }

  void set_tone_hz(double tone_hz);
  // Smooth shape only: a new bandwidth, keeping the filter's state, so that
  // a rematched filter does not start again from silence.
  void set_cutoff_hz(double cutoff_hz);
  double tone_hz() const { return mixer_.tone_hz(); }

  // Time from a tone switched on until the envelope reaches half its final
  // value: the part of a model's latency (line edge after audio edge)
  // that the filter adds.
  static double half_rise_seconds(double cutoff_hz, uint32_t rate_hz, Shape shape = Shape::butterworth);

 private:
  struct Filter;
  ToneMixer mixer_;
  uint32_t rate_hz_;
  std::complex<float> last_{0, 0};
  std::complex<float> prev_{0, 0};
  float mixed_re_ = 0, mixed_im_ = 0;
  Filter* filter_ = nullptr;  // butterworth
  float pole_gain_ = 0;       // smooth: y += gain x (x - y) per pole
  std::complex<float> poles_[kOrder] = {};
};

// A smooth channel beside a ToneChannel, at an offset from its tone: it
// filters that channel's mixed baseband, summed over `decimation` samples
// and filtered once per sum (the sum's nulls fall where the aliases of its
// narrow band would come from), so that guards beside a narrow channel
// cost a fraction of it. The offset moves with the main channel's tone.
class SideChannel {
 public:
  SideChannel(double offset_hz, double cutoff_hz, uint32_t rate_hz, unsigned decimation);

  // One sample of the main channel's mixed() (or of a ToneMixer at its
  // tone); the result changes once per sum.
  void step(std::complex<float> mixed) {
    sum_re_ += mixed.real(), sum_im_ += mixed.imag();
    if (++summed_ == decimation_) filter_sum();
  }
  // `count` mixed samples (re, im pairs) in, as many calls of step(): the
  // magnitude after each to `magnitude`.
  void step_block(const float* mixed, size_t count, float* magnitude);
  float magnitude() const { return magnitude_; }
  // As ToneChannel::phase_step, per result.
  void phase_step(float& re, float& im) const {
    re = last_.real() * prev_.real() + last_.imag() * prev_.imag();
    im = last_.imag() * prev_.real() - last_.real() * prev_.imag();
  }
  double results_per_second() const { return double(rate_hz_) / decimation_; }
  double offset_hz() const { return offset_hz_; }
  void set_offset_hz(double offset_hz);
  void set_cutoff_hz(double cutoff_hz);

 private:
  double offset_hz_;
  uint32_t rate_hz_;
  unsigned decimation_, summed_ = 0, renorm_ = 0;
  float sum_re_ = 0, sum_im_ = 0;  // separate floats: a complex one stalls the store forwarding
  void filter_sum();
  float scale_;
  float rotor_re_ = 1, rotor_im_ = 0, step_re_ = 1, step_im_ = 0;
  std::complex<float> last_{0, 0}, prev_{0, 0};
  float magnitude_ = 0;
  float pole_gain_ = 0;
  std::complex<float> poles_[ToneChannel::kOrder] = {};
};

}  // namespace pc::audio
