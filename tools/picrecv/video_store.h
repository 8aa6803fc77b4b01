// The picture's grey source, kept for its final rendering: the filtered
// discriminator output of both filters (narrow and wide) from the picture's
// first line on, one pair of 16-bit values per working sample (a quarter
// hertz a step, around the centre). A picture may run for hours: all but
// the last few seconds go to an unnamed temporary file, so that memory
// stays the same however long the picture is. When the file cannot be
// made or written (a full disk), the rest stays in memory and nothing is
// lost; problem() says so once.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace picrecv {

class VideoStore {
 public:
  // `spill_dir`: where the temporary file goes; empty keeps all in memory.
  explicit VideoStore(std::string spill_dir = {});
  ~VideoStore();
  VideoStore(const VideoStore&) = delete;
  VideoStore& operator=(const VideoStore&) = delete;

  // Empties the store for a picture whose first sample is `first`.
  void reset(int64_t first, double centre_hz);
  void push(float narrow_hz, float wide_hz);
  int64_t first() const { return first_; }
  int64_t end() const { return first_ + count_; }
  // The values at sample n, clamped to the samples stored (the centre when
  // none is).
  float narrow(int64_t n) { return at(n).narrow * kStep + float(centre_hz_); }
  float wide(int64_t n) { return at(n).wide * kStep + float(centre_hz_); }
  // A spill that failed, once, then empty.
  std::string take_problem();
  // Bytes held in memory (the tests check that the rest went to the file).
  size_t resident_bytes() const;

  static constexpr float kStep = 0.25f;
  static constexpr size_t kChunk = size_t(1) << 15;  // samples; 128 KiB a chunk

 private:
  struct Pair {
    int16_t narrow, wide;
  };
  using Chunk = std::vector<Pair>;
  const Pair& at(int64_t n);
  void spill();
  bool open_file();

  std::string dir_;
  int fd_ = -1;
  bool spill_failed_ = false;
  std::string problem_;
  int64_t first_ = 0, count_ = 0;
  double centre_hz_ = 0;
  // Chunks spilled_ and on are in memory, the ones before in the file.
  std::deque<Chunk> resident_;
  int64_t spilled_ = 0;
  Chunk cache_;
  int64_t cached_ = -1;
  Pair zero_{0, 0};
};

}  // namespace picrecv
