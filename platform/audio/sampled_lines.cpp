#include "platform/audio/sampled_lines.h"

#include <algorithm>

namespace pc::audio {

namespace {
constexpr size_t kReadBlock = 16384;
}

SampledLines::SampledLines(std::unique_ptr<SampleSource> source, uint32_t rate_hz)
    : source_(std::move(source)), rate_hz_(source_ ? source_->rate_hz() : rate_hz) {
  if (rate_hz_ == 0) throw AudioError("receive input with a sample rate of 0");
  if (!source_) ended_ = true;
}

uint8_t SampledLines::lines(VTime at, uint8_t mcr) {
  advance_to(at);
  return msr(at, mcr);
}

void SampledLines::advance_to(VTime at) {
  if (caught_up(at)) return;
  // After the input ends the detector hears silence for a while, then holds
  // its (silent) state without further work.
  constexpr uint64_t kSilenceSeconds = 2;
  // Samples 0 .. end-1 lie at or before `at`: sample_time(n) <= at exactly
  // when n x units < (at + 1) x rate (one division per read, not per sample).
  const uint64_t end =
      uint64_t((((unsigned __int128)at + 1) * rate_hz_ + kUnitsPerSecond - 1) / kUnitsPerSecond);
  while (next_sample_ < end) {
    if (!ended_) {
      if (buf_pos_ + held_ == buf_len_) {
        flush_held();
        // Files are read in large blocks; a live source gives what it has.
        size_t want = kReadBlock;
        if (delivered_only_ && !source_->closed()) {
          uint64_t delivered = source_->captured().value_or(0);
          if (delivered <= next_sample_) break;
          want = size_t(std::min<uint64_t>(want, delivered - next_sample_));
        }
        if (buf_.size() < kReadBlock) buf_.resize(kReadBlock);
        size_t n = source_->read(buf_.data(), want);
        buf_len_ = n;
        buf_pos_ = 0;
        if (n == 0) {
          ended_ = true;
          if (on_end_) on_end_(sample_time(next_sample_, rate_hz_));
          continue;
        }
      }
      const size_t n = size_t(std::min<uint64_t>(end - next_sample_, buf_len_ - buf_pos_ - held_));
      held_ += n;
      next_sample_ += n;
      if (const size_t due = due_samples(held_)) {
        process_block(buf_.data() + buf_pos_, due);
        buf_pos_ += due;
        held_ -= due;
      }
      continue;
    }
    flush_held();
    if (silent_samples_ >= kSilenceSeconds * rate_hz_) {
      next_sample_ = uint64_t((unsigned __int128)at * rate_hz_ / kUnitsPerSecond) + 1;
      break;
    }
    ++silent_samples_;
    process(0.0f);
    ++next_sample_;
  }
  if (next_sample_ >= end) done_ = true, done_at_ = at;
}

void SampledLines::flush_held() {
  if (held_ == 0) return;
  process_block(buf_.data() + buf_pos_, held_);
  buf_pos_ += held_;
  held_ = 0;
}

}  // namespace pc::audio
