// The stand-alone terminal's receive interface: DCD is the signal, 1 while
// the mark tone is present (an RTTY mark, or a Morse tone at that
// frequency). Without a shift (Morse) the tone channel's envelope is
// compared with a threshold halfway between the tracked noise floor and the
// tracked signal peak (with hysteresis), so the decision adapts to the
// signal level (AGC) and to the band noise. With a shift (RTTY) DCD is
// mark > space, squelched while neither tone stands out of the noise. CTS
// (dot) and DSR (dash) are the paddle contacts, active low: closed by a key
// script or the keyboard through the machine's PaddleInput, at exact
// virtual times, and by a real serial port's CTS and DSR wired in parallel.
#pragma once

#include <memory>

#include "platform/audio/offset_search.h"
#include "platform/audio/sampled_lines.h"
#include "platform/audio/tone_channel.h"
#include "platform/paddle.h"

namespace pc::audio {

struct ToneSettings {
  double mark_hz = 1275;
  double shift_hz = 850;  // 0: a single-tone (Morse) detector
  double cutoff_hz = 0;   // 0: 0.4 x shift, at most 60 Hz; 60 Hz without shift
  bool reverse = false;   // DCD = 1 without the tone
  bool track = false;     // find and follow a tone up to 150 Hz off (250 Hz with a shift)
};

double tone_cutoff_hz(const ToneSettings& s);

class ToneInterface : public SampledLines, public PaddleInput {
 public:
  ToneInterface(std::unique_ptr<SampleSource> source, const ToneSettings& settings, uint32_t rate_hz = 8000);

  void process(float x) override;
  bool dcd() const { return on_ != settings_.reverse; }
  // Paddle contacts closed (true) pull CTS or DSR low: from now on, or
  // from virtual time `at` on.
  void set_paddle(bool dot, bool dash) { contacts_.reset(dot, dash); }
  void set_paddle(VTime at, bool dot, bool dash) override { contacts_.set(at, dot, dash); }
  // A second paddle on another line source (a real serial port): its CTS
  // and DSR, active low, are wired in parallel with the contacts above.
  void set_paddle_lines(std::shared_ptr<LineModel> paddle) { paddle_ = std::move(paddle); }
  double noise_floor() const { return floor_; }
  double peak() const { return peak_; }
  double offset_hz() const { return offset_hz_; }

 protected:
  uint8_t msr(VTime at, uint8_t mcr) override;

 private:
  void retune();
  ToneSettings settings_;
  ToneChannel mark_;
  std::unique_ptr<ToneChannel> space_;
  std::unique_ptr<OffsetSearch> search_;
  double track_range_hz_;
  double mark_hz_;
  bool on_ = false;
  PaddleTimeline contacts_;
  std::shared_ptr<LineModel> paddle_;
  double floor_ = 1.0, peak_ = 0;
  double attack_, floor_fall_, floor_rise_, fsk_floor_fall_, peak_fall_;
  double offset_hz_ = 0;
  double track_gain_;
};

}  // namespace pc::audio
