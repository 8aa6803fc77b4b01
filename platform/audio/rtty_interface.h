// The RTTY terminal's receive interface. Two tone channels at the lower and
// the upper tone of the mark/space pair; p = upper / (lower + upper) places
// the received frequency across the pair (0 on the lower tone, 1/2 at the
// centre, 1 on the upper tone) whatever the signal level. The MSR shows:
//   RTS low:  a 4-bit level 0..15 = p x 16 on CTS (bit 0), DSR, RI, DCD (bit 3)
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

// The half-width of each tone filter: wide enough for the keying (0.65 x
// the baud rate), at most 0.4 x the shift so the channels stay apart.
double rtty_cutoff_hz(const RttySettings& s, double baud);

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
  double track_gain_;
  double filter_baud_ = 0;
  // Tick-rate estimate: the start of each RTS-low group of MSR reads.
  bool last_rts_high_ = true;
  VTime last_group_ = 0;
  std::vector<VTime> periods_;
  size_t period_next_ = 0;
};

}  // namespace pc::audio
