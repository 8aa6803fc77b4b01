// Renders a square-wave line (the UART's TxD sending 0x55 back to back, or
// the speaker cone) as audio. Every edge is a zero crossing of the output:
// between two edges the phase advances by exactly half a cycle, so the
// output is phase continuous and each half period has the length the edges
// give it, a divisor change included. Rising edges sit at phase 0, falling
// edges at phase pi (the line at 1 gives the positive half wave).
//
// The output waits for the edge that closes each half period. A half
// period more than kGapRatio times the last one (or longer than
// kMaxHalfPeriodSeconds) means the tone stopped: break, the frames stopped,
// or the speaker gate closed. The line then goes silent after finishing the
// half cycle in progress.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio/sample_io.h"
#include "platform/clock.h"

namespace pc::audio {

enum class Waveform {
  fundamental,  // the tone's sine, as the interface's low-pass filter passes it
  square,       // band-limited square: the odd harmonics below 0.45 x rate
};

class EdgeRenderer {
 public:
  static constexpr double kGapRatio = 3.0;
  static constexpr double kMaxHalfPeriodSeconds = 0.01;  // tones above 50 Hz

  EdgeRenderer(SampleWriter& out, Waveform waveform, float amplitude = 0.5f);
  ~EdgeRenderer();

  // A level change of the line at `at` (times never decrease).
  void edge(VTime at, int level);
  // Renders everything that is certain by `at`: silence while the line is
  // quiet, the end of a tone that has stopped.
  void advance(VTime at);
  // Renders up to `at` and flushes the writer's buffer.
  void finish(VTime at);

  uint64_t samples_written() const { return next_sample_; }

 private:
  void render_half(VTime begin, VTime end, double phase0);
  void render_silence(VTime end);
  void close_burst();
  void push(float v);
  void flush();

  SampleWriter& out_;
  Waveform waveform_;
  float amplitude_;
  uint32_t rate_hz_;
  int level_ = 1;
  bool in_burst_ = false;  // an edge has started a half period
  VTime half_start_ = 0;   // time of the last edge
  double half_phase_ = 0;  // phase at the last edge
  VTime last_half_ = 0;    // length of the last closed half period, 0: none yet
  uint64_t next_sample_ = 0;
  std::vector<float> buf_;
};

}  // namespace pc::audio
