#include "tools/picrecv/video_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace picrecv {

namespace {

// Chunks kept in memory behind the one being filled: the lines handed on
// as they come are rendered from the last two lines' samples.
constexpr size_t kResident = 2;

int16_t quantise(float hz, double centre) {
  const double q = std::round((double(hz) - centre) / VideoStore::kStep);
  return int16_t(std::clamp(q, -32767.0, 32767.0));
}

}  // namespace

VideoStore::VideoStore(std::string spill_dir) : dir_(std::move(spill_dir)) {}

VideoStore::~VideoStore() {
  if (fd_ >= 0) ::close(fd_);
}

void VideoStore::reset(int64_t first, double centre_hz) {
  first_ = first;
  count_ = 0;
  centre_hz_ = centre_hz;
  resident_.clear();
  spilled_ = 0;
  cached_ = -1;
  spill_failed_ = false;
  // The last picture's samples give their disk space back.
  if (fd_ >= 0) {
    [[maybe_unused]] const int r = ::ftruncate(fd_, 0);
  }
}

bool VideoStore::open_file() {
  if (fd_ >= 0) return true;
  // An unnamed file is gone with the process, however it ends.
  fd_ = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // A file system without unnamed files: a named one, removed at once.
    std::string name = dir_ + "/.picrecv-XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  if (fd_ < 0) {
    problem_ = "cannot make a temporary file in " + dir_ + ": " + std::strerror(errno) +
               "; the picture's signal stays in memory";
    return false;
  }
  return true;
}

void VideoStore::spill() {
  if (dir_.empty() || spill_failed_) return;
  while (resident_.size() > kResident + 1) {
    if (!open_file()) {
      spill_failed_ = true;
      return;
    }
    const Chunk& c = resident_.front();
    const char* data = reinterpret_cast<const char*>(c.data());
    size_t left = c.size() * sizeof(Pair);
    off_t at = off_t(spilled_) * off_t(kChunk * sizeof(Pair));
    while (left > 0) {
      const ssize_t n = ::pwrite(fd_, data, left, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        problem_ = "temporary file in " + dir_ + ": " + (n < 0 ? std::strerror(errno) : "nothing written") +
                   "; the picture's signal stays in memory";
        spill_failed_ = true;
        return;
      }
      data += n, left -= size_t(n), at += n;
    }
    resident_.pop_front();
    ++spilled_;
  }
}

void VideoStore::push(float narrow_hz, float wide_hz) {
  if (resident_.empty() || resident_.back().size() == kChunk) {
    resident_.emplace_back();
    resident_.back().reserve(kChunk);
    spill();
  }
  resident_.back().push_back({quantise(narrow_hz, centre_hz_), quantise(wide_hz, centre_hz_)});
  ++count_;
}

const VideoStore::Pair& VideoStore::at(int64_t n) {
  if (count_ == 0) return zero_;
  const int64_t i = std::clamp<int64_t>(n - first_, 0, count_ - 1);
  const int64_t c = i / int64_t(kChunk), k = i % int64_t(kChunk);
  if (c >= spilled_) return resident_[size_t(c - spilled_)][size_t(k)];
  if (c != cached_) {
    // Read back in order by the rendering: one chunk at a time.
    cache_.resize(kChunk);
    char* data = reinterpret_cast<char*>(cache_.data());
    size_t left = kChunk * sizeof(Pair);
    off_t from = off_t(c) * off_t(left);
    while (left > 0) {
      const ssize_t got = ::pread(fd_, data, left, from);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // (the file was written in full; a read that fails leaves mid grey)
        std::memset(data, 0, left);
        if (problem_.empty()) problem_ = "temporary file in " + dir_ + ": " + std::strerror(got < 0 ? errno : EIO);
        break;
      }
      data += got, left -= size_t(got), from += got;
    }
    cached_ = c;
  }
  return cache_[size_t(k)];
}

std::string VideoStore::take_problem() {
  std::string p;
  std::swap(p, problem_);
  return p;
}

size_t VideoStore::resident_bytes() const {
  return (resident_.size() * kChunk + cache_.capacity()) * sizeof(Pair);
}

}  // namespace picrecv
