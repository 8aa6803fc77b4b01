/*
 * Turns timed level changes into samples, one half cycle at a time. An edge renders the half
 * period it closes, while advance() ends a tone whose next edge is overdue; quiet stretches become
 * zeros. next_sample_ is the shared position: both render loops start there and stop before their
 * end time, so successive spans join without gaps or repeats.
 */
#include "platform/audio/edge_renderer.h"

#include <cmath>
#include <numbers>

namespace pc::audio {

namespace {
constexpr double kPi = std::numbers::pi;
}

EdgeRenderer::EdgeRenderer(SampleWriter& out, Waveform waveform, float amplitude)
    : out_(out), waveform_(waveform), amplitude_(amplitude), rate_hz_(out.rate_hz()) {
  buf_.reserve(4096);
}

EdgeRenderer::~EdgeRenderer() = default;

void EdgeRenderer::push(float v) {
  buf_.push_back(v);
  ++next_sample_;
  if (buf_.size() == 4096) flush();
}

void EdgeRenderer::flush() {
  if (!buf_.empty()) out_.write(buf_.data(), buf_.size());
  buf_.clear();
}

void EdgeRenderer::render_silence(VTime end) {
  while (sample_time(next_sample_, rate_hz_) < end) push(0.0f);
}

void EdgeRenderer::render_half(VTime begin, VTime end, double phase0) {
  double length = double(end - begin);
  double half_hz = double(kUnitsPerSecond) / (2.0 * length);
  int harmonics = 1;
  // At 8000 Hz, a 1000 Hz tone gives int(3.6) = 3, so harmonics 1 and 3 are summed.
  if (waveform_ == Waveform::square) harmonics = std::max(1, int(0.45 * rate_hz_ / half_hz));
  for (VTime t; (t = sample_time(next_sample_, rate_hz_)) < end;) {
    double phase = phase0 + kPi * double(t - begin) / length;
    double v = std::sin(phase);
    if (harmonics > 1) {
      // 4/pi x sum of sin(k x phase) / k over odd k: peak about 1.1.
      for (int k = 3; k <= harmonics; k += 2) v += std::sin(k * phase) / k;
      v *= 4 / kPi * 0.85;
    }
    push(float(amplitude_ * v));
  }
}

void EdgeRenderer::close_burst() {
  // A lone edge has no closed half period to lend its length, so it leaves only silence.
  if (in_burst_ && last_half_ != 0) {
    render_half(half_start_, half_start_ + last_half_, half_phase_);
  }
  in_burst_ = false;
  last_half_ = 0;
}

void EdgeRenderer::edge(VTime at, int level) {
  level = level ? 1 : 0;
  if (level == level_) return;
  level_ = level;
  // Silence may already be written past this edge; the burst then starts at the next unwritten
  // sample.
  if (at < sample_time(next_sample_, rate_hz_) && !in_burst_) at = sample_time(next_sample_, rate_hz_);
  if (in_burst_) {
    VTime half = at - half_start_;
    bool gap = double(half) > kMaxHalfPeriodSeconds * double(kUnitsPerSecond) ||
               (last_half_ != 0 && double(half) > kGapRatio * double(last_half_));
    if (!gap) {
      render_half(half_start_, at, half_phase_);
      last_half_ = half;
      half_start_ = at;
      half_phase_ = std::fmod(half_phase_ + kPi, 2 * kPi);
      return;
    }
    close_burst();
  }
  render_silence(at);
  in_burst_ = true;
  half_start_ = at;
  half_phase_ = level ? 0.0 : kPi;
  last_half_ = 0;
}

void EdgeRenderer::advance(VTime at) {
  if (in_burst_) {
    // After a half period of 100 units, the tone is held open through 300 units.
    VTime limit = last_half_ != 0 ? VTime(kGapRatio * double(last_half_))
                                  : seconds_to_units(kMaxHalfPeriodSeconds);
    if (at - half_start_ <= limit) return;
    close_burst();
  }
  render_silence(at);
}

void EdgeRenderer::finish(VTime at) {
  if (in_burst_) {
    close_burst();
  }
  render_silence(at);
  flush();
}

}  // namespace pc::audio
