// Coarse acquisition for the interface models' tracking: every quarter
// second a spectrum of the input is searched for the offset at which the
// expected tones (both tones of a mark/space pair, or one Morse tone)
// stand strongest.
// The fine frequency-error loop of the models only pulls in a signal that
// is already inside the filters; this finds one that is up to the search
// range away.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace pc::audio {

class OffsetSearch {
 public:
  // Tones relative to which offsets are searched (one or two), the range
  // (+-Hz) and the input rate.
  OffsetSearch(std::vector<double> tones_hz, double range_hz, uint32_t rate_hz);
  ~OffsetSearch();
  OffsetSearch(const OffsetSearch&) = delete;
  OffsetSearch& operator=(const OffsetSearch&) = delete;

  // Adds a sample; at the end of each block returns a better offset when
  // the tones at it carry twice the power they carry at `current_hz` and
  // stand well out of the noise, two blocks running, else nothing.
  std::optional<double> push(float x, double current_hz);
  // The last block showed the tones clearly at the current offset: the
  // fine loop may follow them (an idle line's single tone is not a pair).
  bool locked() const { return locked_; }

 private:
  double score(double offset_hz) const;
  std::vector<double> tones_hz_;
  double range_hz_;
  uint32_t rate_hz_;
  size_t size_;
  std::vector<float> window_, block_, power_;
  size_t fill_ = 0;
  bool locked_ = false;
  std::optional<double> pending_;
  struct Plan;
  Plan* plan_;
};

}  // namespace pc::audio
