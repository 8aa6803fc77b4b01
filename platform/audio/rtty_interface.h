// The RTTY terminal's receive interface. Each tone of the mark/space pair
// is mixed down, decimated to 20 steps a bit and filtered there, matched to
// the keying (0.65 x the baud rate wide, smooth pulse response). A step's
// evidence is the difference of the two envelopes over their slow average,
// positive for the upper tone.
//
// The slicer does not decide sample by sample: a keyed start-stop line
// holds a tone for whole bits, or half bits on the tone it rests on (stop
// bits of 1.5), so noise that tips the evidence for a fraction of a bit is
// not a keying edge, and an edge lies on the bit grid of the start edge.
// Where the program's character length is known, FrameSlicer reads whole
// characters (the data bits decided from the filtered tones summed in
// phase over each run of one tone) eight bits late on a
// weak signal and a bit late on a clean one (the lag follows the signal),
// and a steady tone on the other side as one break;
// otherwise RunSlicer picks the run sequence with the largest summed
// evidence whose runs end only near whole or half bits (or anywhere after
// 7.5 bits), four bits late. The lines show the decision that much late,
// as latency, never reading audio ahead of virtual time; the decided step
// of the level and delay_seconds() follow the slicer's lag as it is. Noise
// within a bit then no longer chatters the lines, the last data bit does
// not spill into the stop bit, and a start bit's edge sits where the
// character's other edges put it.
//
// The MSR shows:
//   RTS low:  a 4-bit level 0..15 on CTS (bit 0), DSR, RI, DCD (bit 3): a
//             discriminator, the frequency of the decided step (from the
//             phase steps of the stronger channel, or of the decided
//             tone's channel where noise made the other tone the stronger
//             one for that step) placed across the pair, 2 on the lower
//             tone and 13 on the upper one, kept on the decided tone's
//             half (0..7, 8..15); a mistuned signal moves both ends, noise
//             spreads them into the terminal's undecided band 5..10, and a
//             step without a steady tone shows the end.
//             Inside the decided step's class (0..4, 5..10, 11..15, as the
//             terminal reads them) the level shows the newest step while
//             that lies on the decided half: a tuning change shows within
//             the filters' delay, and the terminal's decisions from the
//             level stay those of the decided step.
//             During the baud measurement (filters above 150 baud) it is 0
//             or 15 by the decided tone, so that every edge crosses the
//             band within one of its 2000 ticks/s.
//   RTS high: DCD = 1 while the upper tone is decided (the regenerated
//             line: whole bits on the bit grid), other lines 0
// The reverse polarity shows 15 - level and the opposite comparator.
#pragma once

#include <array>
#include <complex>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/audio/line_slicer.h"
#include "platform/audio/offset_search.h"
#include "platform/audio/sampled_lines.h"
#include "platform/rx_interface.h"

namespace pc::audio {

struct RttySettings {
  double mark_hz = 1275;  // the lower tone with a positive shift
  double shift_hz = 850;  // upper tone - lower tone (a negative shift puts mark on top)
  double baud = 0;        // sets the filter bandwidth; 0: from the tick rate
                          // (the RTTY terminal samples at 10 x the baud rate)
  double cutoff_hz = 0;   // 0: from baud and shift
  bool reverse = false;
  bool track = false;     // find and follow a signal up to kRttyTrackRangeHz off frequency
  unsigned data_bits = 0; // of a character; 0: not known (runs, not characters, are regenerated)
};

// The half-width of each tone filter: matched to the keying (0.65 x the
// baud rate, the best of 0.4..1 in the error-rate benchmark), at most 0.25
// x the shift: wider, each channel hears enough of the other tone that
// their beat ripples the evidence across a keying edge (at the 200-baud
// filters of the baud measurement on shift 170).
double rtty_cutoff_hz(const RttySettings& s, double baud);
inline constexpr double kRttyCutoffPerBaud = 0.65;
// A tone's frequency error, in filter half-widths, up to which the
// character reader sums its runs in phase fully, and from which not at
// all.
inline constexpr double kRttyInPhaseOffset[2] = {0.25, 0.5};
// The 4-bit level of a tone on the lower and on the upper filter: inside
// the ends, so that mistuning either way moves the trace.
inline constexpr double kRttyLevelLower = 2, kRttyLevelUpper = 13;
// |sum of a step's phase steps| / its power, above which the step carries
// a frequency (a tone's steps line up: 1; noise's add at random).
inline constexpr float kRttyMinCoherence = 0.7f;

// The slicer's steps per bit of evidence and how long after a step it
// decides it, in bits: long enough to see the whole run a step lies in.
inline constexpr double kRttyStepsPerBit = 20;
inline constexpr double kRttyDecisionLagBits = 4;
// The character reader's full lag: a character (start, five data bits,
// stop) and a bit, so that every step is decided with its whole character
// heard. The best reading may end inside a character, so a shorter lag
// works, but in the error-rate benchmark (10-20 seeds a point, two sets of
// seeds, both terminals) 45.45 baud / 170 Hz reaches 5 % CER 0-0.25 dB
// later at 7 bits, 0-0.25 at 6, 0.15-0.25 at 5, 0.2 at 4, 0.3-0.45 at 3
// and 2; 50 baud / 850 Hz loses nothing down to 2 bits. So the lag is
// full on a weak line and shrinks to a bit only on a clean one (see
// kRttyShrinkAfterBits): at -5 dB (SNR in 3 kHz) it is short 2-3 % of the
// time, from -7 dB down never, and the decoded text from -5 to -9 dB is
// byte for byte the full-lag reader's; from about -2 dB up it is short
// most of the time, and within half a second of a clean signal's idle.
inline constexpr double kRttyFrameLagBits = 8;
// The input a retuned detector hears again.
inline constexpr double kRttyReplaySeconds = 0.3;
// The baud rate assumed until the tick rate is known.
inline constexpr double kRttyDefaultBaud = 50;
inline constexpr double kRttyTrackRangeHz = 250;

// The mark/space pair detector of both terminals' interfaces: two tone
// channels, a line slicer and the optional tracking. It is retuned
// (tones, baud) while it runs, as the program sets them.
class RttyDetector {
 public:
  RttyDetector(const RttySettings& settings, uint32_t rate_hz);
  ~RttyDetector();
  RttyDetector(const RttyDetector&) = delete;
  RttyDetector& operator=(const RttyDetector&) = delete;

  void process(float x);
  void process(const float* x, size_t count);
  // Of the next `count` samples, those up to the end of the last step they
  // complete: the lines change only there (with tracking every sample
  // counts, the search may retune after any of them).
  size_t due_samples(size_t count) const {
    if (settings_.track) return count;
    const size_t rest = (step_count_ + count) % step_samples_;
    return count > rest ? count - rest : 0;
  }
  // New tones (mark and space - mark); the filters follow at once.
  void set_tones(double mark_hz, double shift_hz);
  // The bit rate the filters and the slicer's grid are matched to.
  void set_baud(double baud);
  // The program's character length (0: not known).
  void set_data_bits(unsigned bits);
  // The tone the program takes for its idle line (1: upper; -1: the mark
  // tone of the settings).
  void set_idle_tone(int tone);
  int level() const;        // 0..15 as seen with RTS low
  bool upper() const { return upper_; }  // the decided tone is the upper one
  bool comparator() const { return upper_ != settings_.reverse; }
  const RttySettings& settings() const { return settings_; }
  double offset_hz() const { return offset_hz_; }
  double filter_baud() const { return filter_baud_; }
  // From an audio edge to the decided edge, as the slicer's lag is now.
  double delay_seconds() const;

 private:
  // One tone of the pair: mixed down, decimated to the step rate by a
  // triangle over the last two steps (a boxcar's images at multiples of
  // the step rate would alias far tones, or the mixing's image, into the
  // channel), then filtered at the step rate.
  struct Tone {
    double hz = 0;
    double rot_re = 1, rot_im = 0, step_re = 1, step_im = 0;
    void set_hz(double tone_hz, uint32_t rate_hz);
  };
  // Both tones' sums and filters side by side, in lanes (lower re, lower
  // im, upper re, upper im) as they are worked out together.
  struct Filters {
    float s0[4] = {}, s1[4] = {};  // this step: sum, sum weighted by index
    float p0[4] = {}, p1[4] = {};  // the step before
    float pole[4][4] = {};
    float y[4] = {}, prev[4] = {};
    std::complex<float> out(unsigned tone) const { return {y[2 * tone], y[2 * tone + 1]}; }
    float magnitude(unsigned tone) const {
      const float re = y[2 * tone], im = y[2 * tone + 1];
      return std::sqrt(re * re + im * im);
    }
    // y x conj(previous y): its argument is the phase step of one step
    void phase_step(unsigned tone, float& re, float& im) const {
      const float yr = y[2 * tone], yi = y[2 * tone + 1], pr = prev[2 * tone], pi = prev[2 * tone + 1];
      re = yr * pr + yi * pi;
      im = yi * pr - yr * pi;
    }
    float power(unsigned tone) const {
      const float yr = y[2 * tone], yi = y[2 * tone + 1], pr = prev[2 * tone], pi = prev[2 * tone + 1];
      return yr * yr + yi * yi + pr * pr + pi * pi;
    }
  };
  void build_filters(double baud);
  void retune();
  // `count` samples, inside one step and one renormalisation period (with
  // tracking one sample: the search may retune after any of them).
  void run(const float* x, size_t count, bool track);
  void mix(const float* x, size_t count);
  void mix_avx(const float* x, size_t count);
  // Ends the step of both tones: the decimating triangle, then the poles.
  static void filter(Filters& f, float gain, unsigned step_samples);
  void step(bool track);
  bool mark_upper() const { return (settings_.shift_hz < 0) != settings_.reverse; }
  // The tone the line idles on, as the settings and the program have it.
  unsigned rest_tone() const { return idle_tone_ >= 0 ? unsigned(idle_tone_) : unsigned(mark_upper()); }
  double phase_hz(float re, float im) const;
  // Where a channel's phase sum over two steps puts its tone across the
  // pair (0: the lower tone, 1: the upper), kNoTone without a steady tone.
  float place(const Tone& t, float re, float im, float power) const;
  void replay();

  RttySettings settings_;
  uint32_t rate_hz_;
  // The last kRttyReplaySeconds of input: a new set of filters hears them
  // again, so a retune or a new rate loses no bit heard before it.
  std::vector<float> history_;
  size_t history_next_ = 0;
  Tone low_, high_;
  Filters filters_;
  unsigned renorm_ = 0;
  static constexpr unsigned kRenormSamples = 1024;
  float pole_gain_ = 0;
  std::unique_ptr<OffsetSearch> search_;
  std::unique_ptr<LineSlicer> slicer_;
  double low_hz_, high_hz_;
  unsigned step_samples_ = 1, step_count_ = 0;
  float level_avg_ = 0;  // slow average of the two envelopes: the evidence's scale
  float level_steps_ = 0;
  float low_re_ = 0, low_im_ = 0, high_re_ = 0, high_im_ = 0;  // the last two phase steps
  // where the last steps' frequency lies across the pair: in the lower,
  // the upper and the stronger channel
  // A step without a steady tone: the level shows the decided end.
  static constexpr float kNoTone = -1e9f;
  static constexpr float kUnplaced = -2e9f;  // not placed yet
  struct Placed {
    float q[3];           // lower, upper, the louder channel (kUnplaced: not yet)
    float re, im, power;  // the quieter channel's phase sum and power, to place it later
  };
  std::vector<Placed> step_q_;
  size_t step_next_ = 0;
  float q_ = kNoTone;  // of the decided step
  float q_now_ = kNoTone;  // of the newest step
  struct LevelMemo {
    float q, q_now;
    bool upper;
    double baud;
    int level;  // -1: none yet
  };
  mutable LevelMemo level_memo_{0, 0, false, 0, -1};
  bool upper_ = false;  // the decided tone
  int idle_tone_ = -1;
  // The tones' frequency error as the channels hear it, for the character
  // reader's sums: the mean phase step of the louder channel (a unit value
  // per step), and the turn the sums are given back, so that a bit's sum
  // adds up in phase off tune too (30 Hz turns it by two thirds of a turn
  // over a 45.45-baud bit).
  bool frame_reader_ = false;
  std::complex<double> drift_ = 0;
  std::complex<float> back_ = 1;
  double drift_gain_ = 0;
  float drift_cos_ = 1;  // of the largest phase step taken
  double offset_hz_ = 0;
  double track_gain_ = 0;
  double filter_baud_ = 0;
  double cutoff_hz_ = 0;
  double rise_s_ = 0, step_s_ = 0;  // the filters' half rise, a step
};

// What the running program has set, read by the interfaces at every line
// read; empty: the settings stand as given.
using TuningSource = std::function<RxTuning()>;
// The settings an option fixed: the program's are not followed there.
struct TuningOverrides {
  bool mark = false, shift = false, baud = false;
};

class RttyInterface : public SampledLines {
 public:
  // `follow`: the program's tones, taken over where no option fixed them.
  // The baud rate comes from the tick rate unless the settings give one.
  RttyInterface(std::unique_ptr<SampleSource> source, const RttySettings& settings, uint32_t rate_hz = 8000,
                TuningSource follow = {}, TuningOverrides fixed = {});

  uint8_t lines(VTime at, uint8_t mcr) override;

  void process(float x) override { detector_.process(x); }
  void process_block(const float* x, size_t count) override { detector_.process(x, count); }
  int level() const { return detector_.level(); }
  bool comparator() const { return detector_.comparator(); }
  double offset_hz() const { return detector_.offset_hz(); }
  double filter_baud() const { return detector_.filter_baud(); }
  double mark_hz() const { return detector_.settings().mark_hz; }
  double shift_hz() const { return detector_.settings().shift_hz; }

 protected:
  uint8_t msr(VTime at, uint8_t mcr) override;
  size_t due_samples(size_t count) const override { return detector_.due_samples(count); }

 private:
  void observe_tick(VTime at, uint8_t mcr);
  void follow_program();

  RttyDetector detector_;
  TuningSource follow_;
  TuningOverrides fixed_;
  RxTuning last_;  // what the program had set at the last read
  bool followed_ = false;
  struct {
    bool valid = false;
    uint8_t mcr = 0, msr = 0;
    VTime at = 0;
  } memo_;  // the last read
  // Tick-rate estimate: the start of each RTS-low group of MSR reads.
  bool last_rts_high_ = true;
  VTime last_group_ = 0;
  std::vector<VTime> periods_;
  size_t period_next_ = 0;
};

}  // namespace pc::audio
