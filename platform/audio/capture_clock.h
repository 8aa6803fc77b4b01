// A live receive input (sound card, pipe, FIFO) in a realtime run, and the
// clock virtual time follows there. The clock follows the samples
// delivered: it never passes the last one, so the interface never waits for
// audio that has not arrived, and it holds while the source pauses. A sound
// card's own clock is followed as it runs; a pipe may deliver faster than
// real time (a file fed through it), so there the clock also runs no faster
// than the host's, with 0.5 % to spare so that a source whose clock is a
// little fast does not fall behind.
//
// A source that leaves the clock waiting for longer than kHoldSeconds has
// stopped rather than paused (the receiver's audio is gone): from then on the
// interface hears silence at the host's pace, as a terminal unit would,
// so that programs whose every wait counts receive ticks keep running and
// their keys work; samples that come later follow that silence. Once the
// source has ended, time runs on with the host.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "platform/audio/sample_io.h"
#include "platform/clock.h"

namespace pc::audio {

class CaptureClock : public SampleSource {
 public:
  static constexpr double kHoldSeconds = 0.5;

  // `source` must be live (captured() has a value). `host_ns`: the host's
  // steady clock in nanoseconds (tests pass their own).
  explicit CaptureClock(std::unique_ptr<SampleSource> source, std::function<int64_t()> host_ns = {});
  // The virtual time of a realtime run.
  VTime now();

  // The samples delivered, with silence in place of a stopped source;
  // captured() counts them as of the last now().
  size_t read(float* out, size_t count) override;
  uint32_t rate_hz() const override { return source_->rate_hz(); }
  std::optional<uint64_t> captured() override;
  bool closed() const override { return source_->closed() && gaps_.empty(); }
  bool device_clock() const override { return source_->device_clock(); }

 private:
  void update(int64_t host);

  std::unique_ptr<SampleSource> source_;
  std::function<int64_t()> host_ns_;
  // Silence put in after `at` samples of the source.
  struct Gap {
    uint64_t at, count;
  };
  std::deque<Gap> gaps_;
  uint64_t delivered_ = 0;  // by the source
  uint64_t read_ = 0;       // from the source
  uint64_t silence_ = 0;    // put in, in all
  uint64_t stall_silence_ = 0;  // put in since the last delivery
  // The clock has reached the last sample delivered, since this host time.
  bool starved_ = true;
  int64_t starved_since_ns_ = 0;
  bool started_ = false;
  int64_t last_host_ns_ = 0;
  VTime now_ = 0;
};

}  // namespace pc::audio
