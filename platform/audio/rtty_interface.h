// The RTTY terminal's receive interface. Two tone channels at the lower and
// the upper tone of the mark/space pair, each matched to the keying (about
// half the baud rate wide, smooth pulse response); p = upper / (lower +
// upper) places the received frequency across the pair (0 on the lower
// tone, 1/2 at the centre, 1 on the upper tone) whatever the signal level,
// so the ratio is its own AGC. The MSR shows:
//   RTS low:  a 4-bit level 0..15 on CTS (bit 0), DSR, RI, DCD (bit 3):
//             8 + 8 G (2p - 1), clamped. The terminal reads 0..4 as one
//             tone, 11..15 as the other and 5..10 as undecided; with the
//             gain G = 8 the undecided band is p = 0.477..0.523, so a noisy
//             sample near the centre abstains from the bit vote while a
//             keying edge crosses the band within one tick even at the
//             2000 ticks/s of the baud measurement.
//   RTS high: DCD = 1 above the centre frequency (p > 1/2), other lines 0
// The reverse polarity shows 15 - level and the opposite comparator.
#pragma once

#include <memory>
#include <vector>

#include "platform/audio/offset_search.h"
#include "platform/audio/sampled_lines.h"
#include "platform/audio/tone_channel.h"

namespace pc::audio {

struct RttySettings {
  double mark_hz = 1275;  // the lower tone with a positive shift
  double shift_hz = 850;  // upper tone - lower tone (a negative shift puts mark on top)
  double baud = 0;        // sets the filter bandwidth; 0: from the tick rate
                          // (the RTTY terminal samples at 10 x the baud rate)
  double cutoff_hz = 0;   // 0: from baud and shift
  bool reverse = false;
  bool track = false;     // find and follow a signal up to kRttyTrackRangeHz off frequency
};

// The half-width of each tone filter: matched to the keying (0.5 x the
// baud rate), at most 0.25 x the shift: wider, each channel hears enough of
// the other tone that their beat ripples p across a keying edge (at the
// 200-baud filters of the baud measurement on shift 170).
double rtty_cutoff_hz(const RttySettings& s, double baud);
inline constexpr double kRttyCutoffPerBaud = 0.5;
inline constexpr double kRttyLevelGain = 8;

// The baud rate assumed until the tick rate is known.
inline constexpr double kRttyDefaultBaud = 50;
inline constexpr double kRttyTrackRangeHz = 250;

class RttyInterface : public SampledLines {
 public:
  RttyInterface(std::unique_ptr<SampleSource> source, const RttySettings& settings, uint32_t rate_hz = 8000);

  uint8_t lines(VTime at, uint8_t mcr) override;

  void process(float x) override;
  int level() const;       // 0..15 as seen with RTS low
  bool comparator() const;  // DCD as seen with RTS high
  double offset_hz() const { return offset_hz_; }
  double filter_baud() const { return filter_baud_; }

 protected:
  uint8_t msr(VTime at, uint8_t mcr) override;

 private:
  void build_filters(double baud);
  void retune();
  void observe_tick(VTime at, uint8_t mcr);

  RttySettings settings_;
  std::unique_ptr<ToneChannel> low_;
  std::unique_ptr<ToneChannel> high_;
  std::unique_ptr<OffsetSearch> search_;
  double low_hz_, high_hz_;
  float p_ = 0.5f;
  double offset_hz_ = 0;
  static constexpr unsigned kTrackEvery = 8;
  double track_gain_;
  unsigned track_count_ = 0;
  double filter_baud_ = 0;
  // Tick-rate estimate: the start of each RTS-low group of MSR reads.
  bool last_rts_high_ = true;
  VTime last_group_ = 0;
  std::vector<VTime> periods_;
  size_t period_next_ = 0;
};

}  // namespace pc::audio
