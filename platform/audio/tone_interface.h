// The stand-alone terminal's receive interface: DCD is the signal, CTS
// (dot) and DSR (dash) the paddle. The unit picks its detector by what the
// program receives:
//   RTTY family: the mark/space pair detector of the RTTY interface
//                (RttyDetector); DCD = 1 while the mark tone (the lower one
//                with a positive shift) is decided, so a standard signal
//                decodes with the program's NORMAL polarity.
//   MORSE:       one tone channel matched to the keying (smooth, a
//                half-width of 0.5 / dot, following the program's speed
//                estimate) whose envelope is compared with a threshold
//                halfway between the tracked noise floor and the tracked
//                signal peak (with hysteresis), so the decision adapts to
//                the signal level (AGC) and to the band noise; a guard
//                channel either side keeps keying off the channel (and
//                band noise) from opening the squelch or starting an
//                element, and with --track finds such a tone at once.
// It follows the program's mode, shift and baud rate at every line read
// (the program's keys switch them), unless the options fix them. CTS and
// DSR are the paddle contacts, active low: closed by a key script or the
// keyboard through the machine's PaddleInput, at exact virtual times, and
// by a real serial port's CTS and DSR wired in parallel.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/audio/offset_search.h"
#include "platform/audio/rtty_interface.h"
#include "platform/audio/sampled_lines.h"
#include "platform/audio/tone_channel.h"
#include "platform/paddle.h"

namespace pc::audio {

struct ToneSettings {
  double mark_hz = 1275;
  double shift_hz = 850;  // 0: Morse (a single-tone detector) until the program says otherwise
  double baud = 50;       // RTTY: until the program sets its rate
  double cutoff_hz = 0;   // Morse: 0 to match the dot length
  bool reverse = false;   // DCD = 1 without the (mark) tone
  bool track = false;     // find and follow a tone up to 150 Hz off (250 Hz with a shift)
};

// The Morse filter's half-width for a dot length (0: before the program
// has an estimate).
double tone_cutoff_hz(const ToneSettings& s, double dot_s = 0);
inline constexpr double kMorseCutoffPerDotRate = 0.5;
// Until the first estimate: wide enough for the first signs of a fast
// signal (40 WPM), narrow enough that band noise alone keeps the squelch
// shut.
inline constexpr double kMorseDefaultCutoffHz = 10;
inline constexpr double kMorseDefaultDotSeconds = 0.06;

class ToneInterface : public SampledLines, public PaddleInput {
 public:
  ToneInterface(std::unique_ptr<SampleSource> source, const ToneSettings& settings, uint32_t rate_hz = 8000,
                TuningSource follow = {}, TuningOverrides fixed = {});

  uint8_t lines(VTime at, uint8_t mcr) override;
  void process(float x) override;
  void process_block(const float* x, size_t count) override;
  bool dcd() const { return (rtty_ ? rtty_->upper() == (settings_.shift_hz < 0) : k_.on) != settings_.reverse; }
  bool morse() const { return !rtty_; }
  // Paddle contacts closed (true) pull CTS or DSR low: from now on, or
  // from virtual time `at` on.
  void set_paddle(bool dot, bool dash) { contacts_.reset(dot, dash); }
  void set_paddle(VTime at, bool dot, bool dash) override { contacts_.set(at, dot, dash); }
  // A second paddle on another line source (a real serial port): its CTS
  // and DSR, active low, are wired in parallel with the contacts above.
  void set_paddle_lines(std::shared_ptr<LineModel> paddle) { paddle_ = std::move(paddle); }
  double noise_floor() const { return k_.floor; }
  double peak() const { return k_.peak; }
  double offset_hz() const { return rtty_ ? rtty_->offset_hz() : offset_hz_; }

 protected:
  uint8_t msr(VTime at, uint8_t mcr) override;
  size_t due_samples(size_t count) const override { return rtty_ ? rtty_->due_samples(count) : count; }

 private:
  // What the keying decision carries from sample to sample (the block loop
  // holds a copy of it in registers).
  struct Keying {
    bool on = false, squelch_open = false;
    double floor = 1.0, peak = 0;
    double guard_level[2] = {0, 0};
    uint64_t level_samples = 0;
    double guard_hold = 0;
  };
  void follow_program();
  void use_rtty(bool rtty);
  void retune();
  void morse_step(float x);
  void key(Keying& k, double m, float guard) const;

  ToneSettings settings_;
  TuningSource follow_;
  TuningOverrides fixed_;
  RxTuning last_;  // what the program had set at the last read
  bool followed_ = false;
  void build_morse_filter(double dot_s);

  std::unique_ptr<RttyDetector> rtty_;  // null in Morse
  std::unique_ptr<ToneChannel> mark_;
  std::unique_ptr<SideChannel> guards_[2];  // below and above the tone
  std::unique_ptr<ToneMixer> live_;         // --track: the guards' input, ahead of the channel's
  double guard_spacing_hz_ = 0;
  double guard_offset_hz(int side) const;
  // --track: the guard that hears a tone, its phase steps summed, and the
  // samples to wait after a move.
  void hunt();
  float guard_levels(Keying& k, float lower, float upper) const;
  // heard: the guards heard the tone there.
  void move_to(double offset_hz, bool heard);
  int hunt_side_ = 0;
  unsigned hunt_looks_ = 0, hunt_samples_ = 0, hunt_length_ = 0, hunt_hold_ = 0, hunt_settle_ = 0, unheard_ = 0;
  double hunt_re_ = 0, hunt_im_ = 0;
  std::optional<double> hunt_last_;  // the previous look's offset
  struct Delayed {
    float x = 0, guard = 0;
  };
  std::vector<Delayed> lookahead_;
  size_t lookahead_pos_ = 0;
  double dot_s_ = 0;  // the dot length the filter is matched to
  std::unique_ptr<OffsetSearch> search_;
  PaddleTimeline contacts_;
  std::shared_ptr<LineModel> paddle_;
  double attack_ = 0, acquire_ = 0, on_rate_ = 0, floor_fall_, floor_rise_, peak_fall_;
  double offset_hz_ = 0;
  double track_gain_;
  double noise_rate_;
  double guard_hold_decay_ = 0;
  Keying k_;
};

}  // namespace pc::audio
