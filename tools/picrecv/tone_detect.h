// Finds the fax control signals in the discriminator output: the start and
// stop signals are black/white alternations, so the demodulated frequency
// swings at the alternation rate (300 Hz starts IOC 576, 675 Hz IOC 288,
// 450 Hz stops). Blocks of 1024 working samples are searched for one
// strong spectral line between 150 and 900 Hz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <fftw3.h>

namespace picrecv {

struct ToneBlock {
  bool tone = false;      // one steady alternation holds most of the swing
  double hz = 0;          // its rate
  double mean_hz = 0;     // mean discriminator frequency over the block
  double contrast = 0;    // power of the strongest line over the median bin
};

class ToneDetector {
 public:
  static constexpr size_t kBlock = 1024;
  explicit ToneDetector(double work_rate_hz);
  ~ToneDetector();
  ToneDetector(const ToneDetector&) = delete;
  ToneDetector& operator=(const ToneDetector&) = delete;
  ToneBlock analyse(const float* hz) const;

 private:
  double rate_hz_;
  std::vector<float> window_;
  float* in_;
  fftwf_complex* out_;
  fftwf_plan plan_;
};

}  // namespace picrecv
