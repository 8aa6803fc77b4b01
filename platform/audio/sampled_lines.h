// Base of the interface models that turn received audio into modem-status
// lines: pulls samples from the source up to the virtual time of each MSR
// read, plus the model's detector delay, so that line edges fall where the
// edges of the audio are (for live audio this is a fixed extra latency).
#pragma once

#include <functional>
#include <memory>

#include "platform/audio/sample_io.h"
#include "platform/clock.h"
#include "platform/machine.h"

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

  // Processes the input up to virtual time `at` (plus the delay).
  void advance_to(VTime at);
  // Runs one sample through the detector (tests and benchmarks).
  virtual void process(float x) = 0;
  uint32_t rate_hz() const { return rate_hz_; }

 protected:
  // MSR bits 4..7 from the detector state and the MCR outputs.
  virtual uint8_t msr(VTime at, uint8_t mcr) = 0;
  void set_delay_seconds(double s) { delay_ = seconds_to_units(s); }

 private:
  std::unique_ptr<SampleSource> source_;
  uint32_t rate_hz_;
  VTime delay_ = 0;
  uint64_t next_sample_ = 0;
  std::function<void(VTime)> on_end_;
  bool ended_ = false;
  uint64_t silent_samples_ = 0;
  std::vector<float> buf_;
  size_t buf_pos_ = 0;
};

}  // namespace pc::audio
