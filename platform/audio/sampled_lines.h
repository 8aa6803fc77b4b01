// Base of the interface models that turn received audio into modem-status
// lines: pulls samples from the source up to the virtual time of each MSR
// read and no further, as a terminal unit on a live receiver can. The
// detectors' fixed delay shows as latency: a line edge comes that much
// after the audio edge, and a live source is never waited for.
#pragma once

#include <functional>
#include <memory>

#include "platform/audio/sample_io.h"
#include "platform/clock.h"
#include "platform/line_model.h"

namespace pc::audio {

class SampledLines : public LineModel {
 public:
  // `source` may be null: then the model hears silence.
  SampledLines(std::unique_ptr<SampleSource> source, uint32_t rate_hz);

  uint8_t lines(VTime at, uint8_t mcr) override;

  // Called once with the time of the end of the input (after its last
  // sample); key scripts count their eof times from there.
  void on_input_end(std::function<void(VTime)> callback) { on_end_ = std::move(callback); }
  bool input_ended() const { return ended_; }

  // Processes the input up to virtual time `at`.
  void advance_to(VTime at);
  // A live source in a realtime run: the detector goes only as far as the
  // samples already delivered and never waits for more.
  void use_delivered_only(bool on) { delivered_only_ = on; }
  // Runs one sample through the detector (tests and benchmarks).
  virtual void process(float x) = 0;
  // Runs `count` samples through it, as as many calls of process(float) do.
  virtual void process_block(const float* x, size_t count) {
    for (size_t k = 0; k < count; ++k) process(x[k]);
  }
  uint32_t rate_hz() const { return rate_hz_; }
  // The detector's delay from an audio edge to its line edge: latency.
  double delay_seconds() const { return delay_s_; }

 protected:
  // MSR bits 4..7 from the detector state and the MCR outputs.
  virtual uint8_t msr(VTime at, uint8_t mcr) = 0;
  void set_delay_seconds(double s) { delay_s_ = s; }
  // Of the next `count` samples, how many the detector must hear now for
  // its lines to be those of all of them: a detector whose lines change
  // only at the end of a step of several samples takes the rest with the
  // samples that end the step (one call a step, not one a read; the same
  // arithmetic in the same order). All of them by default.
  virtual size_t due_samples(size_t count) const { return count; }
  // Runs the samples held back: before the detector is retuned or
  // replaced, so that they reach it as they would have at their read.
  void flush_held();
  // Every sample up to `at` has been taken in: a read at `at` hears
  // nothing new.
  bool caught_up(VTime at) const { return done_ && at <= done_at_; }

 private:
  std::unique_ptr<SampleSource> source_;
  uint32_t rate_hz_;
  double delay_s_ = 0;
  uint64_t next_sample_ = 0;
  // The last read time all samples up to which were processed: a program
  // reads the MSR several times at one virtual time.
  VTime done_at_ = 0;
  bool done_ = false;
  std::function<void(VTime)> on_end_;
  bool ended_ = false;
  uint64_t silent_samples_ = 0;
  bool delivered_only_ = false;
  std::vector<float> buf_;
  size_t buf_pos_ = 0, buf_len_ = 0;
  size_t held_ = 0;  // after buf_pos_: read (up to next_sample_), not yet processed
};

}  // namespace pc::audio
