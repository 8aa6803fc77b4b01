// Coarse acquisition for the interface models' tracking: a spectrum of the
// last 0.37 s of input is searched for the offset at which the expected
// tones (both tones of a mark/space pair, or one Morse tone) stand out.
// The fine frequency-error loop of the models only pulls in a signal that
// is already inside the filters; this finds one that is up to the search
// range away.
//
// A pair is looked at every half block (every block once locked) and
// moved to only where a keyed pair fits: both tones present at the known
// shift, each on its own for most of the time in sub-blocks of half a bit
// (the keying alternates them), each for a fair share of it (an idle tone
// is not a pair), and the spectrum peaking at them (a strong signal's
// keying sidebands stand out beside its tones, well below them). An idle
// line at the current offset is kept, and so is a keyed pair: a louder
// neighbour does not capture it; a pair off the nominal tones is left
// only for another station nearer them that fits for several looks.
// Otherwise the fitting offset nearest the nominal tones wins, two looks
// running.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace pc::audio {

class OffsetSearch {
 public:
  // Tones relative to which offsets are searched (one or two), the range
  // (+-Hz) and the input rate; `baud`: the keying rate of a pair.
  OffsetSearch(std::vector<double> tones_hz, double range_hz, uint32_t rate_hz, double baud = 50);
  ~OffsetSearch();
  OffsetSearch(const OffsetSearch&) = delete;
  OffsetSearch& operator=(const OffsetSearch&) = delete;

  // Adds a sample; at the end of each block returns a better offset, else
  // nothing. One tone: where it carries twice the power it carries at
  // `current_hz` and stands well out of the noise, two blocks running.
  std::optional<double> push(float x, double current_hz);
  // The last block showed the tones at the current offset (a pair keyed
  // or holding a steady tone): the fine loop may follow them.
  bool locked() const { return locked_; }
  // A pair: nothing has fitted at the current offset for a while (or
  // ever), and the filters hear no tone even a little off them: noise.
  bool quiet() const { return misses_ >= kHoldBlocks && quiet_; }
  // The keying rate a pair's sub-blocks are matched to.
  void set_baud(double baud);

  // Half blocks (about 0.19 s each) a locked pair may miss before the
  // search looks elsewhere.
  static constexpr unsigned kHoldBlocks = 8;
  // What a pair's sub-blocks show at an offset.
  enum class Fit { none, keyed, steady };

 private:
  double score(double offset_hz) const;
  std::optional<double> tone_block(double current_hz);
  std::optional<double> pair_block(double current_hz);
  // heard_fraction: of the sub-blocks that hear a tone.
  Fit pair_fit(double offset_hz, double* heard_fraction = nullptr) const;
  bool peak_near(double offset_hz, size_t tone) const;
  std::vector<double> tones_hz_;
  double range_hz_;
  uint32_t rate_hz_;
  size_t size_, hop_, sub_block_ = 1;
  std::vector<float> window_, block_, power_, input_;
  size_t fill_ = 0;
  double noise_per_sample_ = 0;  // noise power per sample, from the spectrum's median
  bool locked_ = false, quiet_ = true, skipped_ = false;
  unsigned misses_ = ~0u >> 1;  // half blocks since the pair last fitted (never: many)
  std::optional<double> pending_;
  unsigned agreed_ = 0;  // looks in a row that found pending_
  struct Plan;
  Plan* plan_;
};

}  // namespace pc::audio
