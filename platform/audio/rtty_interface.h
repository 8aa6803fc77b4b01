// The RTTY terminal's receive interface. Two tone channels at the lower and
// the upper tone of the mark/space pair, each matched to the keying (about
// half the baud rate wide, smooth pulse response); p = upper / (lower +
// upper) places the received frequency across the pair (0 on the lower
// tone, 1/2 at the centre, 1 on the upper tone) whatever the signal level,
// so the ratio is its own AGC.
//
// The slicer does not decide sample by sample: a keyed line never holds a
// tone for less than about one bit, so noise that tips p across the centre
// for a fraction of a bit is not a keying edge. A sequence detector picks
// the tone sequence with the largest summed evidence (1 - 2p, 20 steps per
// bit) whose runs last at least 0.8 bit, and decides each step two bits
// after it was heard (the line delay compensates that, so edges stay where
// the audio edges are). Noise within a bit then no longer chatters the
// lines, and an edge sits where the evidence on both sides changes.
//
// The MSR shows:
//   RTS low:  a 4-bit level 0..15 on CTS (bit 0), DSR, RI, DCD (bit 3):
//             8 + 8 G (2p - 1) of the decided step, clamped to 0..4 on the
//             lower tone and 11..15 on the upper tone (G = 8: a clean tone
//             gives 0 or 15, a weak one 4 or 11 for the tuning indicator).
//             The terminal reads 0..4 as one tone and 11..15 as the other;
//             a decided step is never in the undecided band 5..10, so every
//             edge crosses it within one tick, even at the 2000 ticks/s of
//             the baud measurement.
//   RTS high: DCD = 1 while the upper tone is decided, other lines 0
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

// The shortest run the slicer accepts, and how long after a step it
// decides it, in bits; the steps per bit of its evidence.
inline constexpr double kRttyMinRunBits = 0.8;
inline constexpr double kRttyDecisionLagBits = 2;
inline constexpr double kRttyStepsPerBit = 20;

// Maximum-evidence two-tone sequence with runs of at least `min_run` steps
// (a Viterbi search over the tone and the length of its run so far, capped
// at `min_run`), decided `lag` steps late.
class RunSlicer {
 public:
  RunSlicer(unsigned min_run, unsigned lag);
  // One step's evidence, positive for the upper tone; returns the decision
  // for the step `lag` - 1 steps before this one: true for the upper tone.
  bool push(float evidence);

 private:
  unsigned min_run_, lag_;
  std::vector<float> score_, next_;  // [tone * min_run + run - 1]
  std::vector<uint8_t> stayed_;      // [slot][tone]: the capped run came from itself
  unsigned slot_ = 0;                // this step's slot in the ring of the last lag steps
};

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
  std::unique_ptr<RunSlicer> slicer_;
  double low_hz_, high_hz_;
  unsigned step_samples_ = 1, step_count_ = 0;
  float evidence_ = 0;
  std::vector<float> step_p_;  // p of the last steps, to show the decided one's level
  size_t step_next_ = 0;
  float p_ = 0.5f;  // of the decided step
  bool upper_ = false;  // the decided tone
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
