// FM discriminator for weather-fax audio: the signal is mixed down to
// complex baseband around the centre of black and white, decimated to a
// working rate of 8 to 16 kHz (the input rate over a whole number),
// band-limited to the deviation plus half the pixel rate, and its
// instantaneous frequency taken from the phase step between samples (a
// limiter-discriminator: flat fading does not move it).
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace picrecv {

class FmDemod {
 public:
  // `bandwidth_hz`: one-sided pre-detection bandwidth around the centre.
  FmDemod(uint32_t rate_hz, double centre_hz, double bandwidth_hz);
  double work_rate_hz() const { return work_rate_hz_; }
  // Appends the frequency in Hz of every working sample the input completes.
  void process(const float* samples, size_t count, std::vector<float>& hz_out);
  // Mean power of the input since the last call, dB relative to full scale.
  double take_level_db();

 private:
  using Complex = std::complex<float>;
  uint32_t decimation_;
  double work_rate_hz_, centre_hz_;
  Complex rotor_{1, 0}, step_;
  uint32_t renorm_ = 0;
  // Decimating low-pass at the input rate, then the band filter at the
  // working rate; both run on delay lines kept twice over so that a window
  // is always contiguous.
  std::vector<float> decim_taps_, band_taps_;
  std::vector<Complex> decim_line_, band_line_;
  size_t decim_pos_ = 0, band_pos_ = 0;
  uint32_t phase_ = 0;
  Complex last_{1, 0};
  double power_sum_ = 0;
  uint64_t power_count_ = 0;
};

}  // namespace picrecv
