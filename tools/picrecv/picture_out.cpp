#include "tools/picrecv/picture_out.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/wpc.h"
#include "tools/wpctool/image_io.h"

namespace picrecv {

namespace {

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == "." || (!name.empty() && name[0] == '/')) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Writes all of `bytes` at `offset`; false with errno set when the file
// takes fewer.
bool pwrite_all(int fd, const uint8_t* bytes, size_t count, off_t offset) {
  while (count > 0) {
    ssize_t n = ::pwrite(fd, bytes, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n, count -= size_t(n), offset += n;
  }
  return true;
}

}  // namespace

bool check_folder(const std::string& dir, std::string& problem) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    problem = dir + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    problem = dir + ": not a folder";
    return false;
  }
  if (::access(dir.c_str(), W_OK) != 0) {
    problem = dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

PictureWriter::~PictureWriter() { close_quietly(); }

void PictureWriter::close_quietly() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool PictureWriter::open(int32_t recv_time, std::string& message) {
  close_quietly();
  ++count_;
  lines_ = 0;
  failed_ = false;
  error_ = 0;
  if (!name_.empty()) {
    base_ = join(dir_, count_ == 1 ? name_ : name_ + "_" + std::to_string(count_));
    fd_ = ::open((base_ + ".WPC").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    std::time_t t = recv_time;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%y%m%d_%H%M", &tm);
    // Two pictures in one minute, or an earlier run's picture: a suffix.
    for (int k = 1; fd_ < 0 && k < 1000; ++k) {
      base_ = join(dir_, k == 1 ? stamp : std::string(stamp) + "_" + std::to_string(k));
      fd_ = ::open((base_ + ".WPC").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd_ < 0 && errno != EEXIST) break;
    }
  }
  if (fd_ < 0) {
    error_ = errno;
    message = base_ + ".WPC: " + std::strerror(error_) + "; the picture is lost";
    return false;
  }
  return true;
}

namespace {

WpcHeader header_of(const ReceivedPicture& picture, int lines, int32_t recv_time) {
  WpcHeader h;
  h.width = int16_t(picture.width);
  h.height = int16_t(lines);
  h.rpm = int16_t(std::lround(picture.rpm));
  h.recv_time = recv_time;
  return h;
}

bool write_header(int fd, const WpcHeader& h) {
  uint8_t bytes[kWpcHeaderBytes];
  wpc_encode(h, bytes);
  return pwrite_all(fd, bytes, sizeof bytes, 0);
}

// Line `y` of `width` pixels 0..15 as its WPC record, at its place.
bool write_record(int fd, const uint8_t* grey, int width, int y) {
  std::vector<uint8_t> record(size_t(width / 2));
  for (size_t k = 0; k < record.size(); ++k) record[k] = uint8_t((grey[2 * k] & 0x0F) | (grey[2 * k + 1] & 0x0F) << 4);
  return pwrite_all(fd, record.data(), record.size(), off_t(kWpcHeaderBytes + size_t(y) * record.size()));
}

}  // namespace

bool PictureWriter::line(const ReceivedPicture& head, const uint8_t* grey, int32_t recv_time, std::string& message) {
  if (head.lines == 1 && !open(recv_time, message)) {
    failed_ = true;
    return false;
  }
  if (fd_ < 0 || failed_) return true;
  // The line first, then the header that counts it: the header never
  // claims a line the file does not hold.
  if ((lines_ == 0 && !write_header(fd_, header_of(head, 0, recv_time))) || !write_record(fd_, grey, head.width, lines_) ||
      !write_header(fd_, header_of(head, lines_ + 1, recv_time))) {
    error_ = errno;
    failed_ = true;
    // A partial line or header cut away needs no space: the file stays a
    // sound picture of the whole lines it holds.
    [[maybe_unused]] const int cut = ::ftruncate(fd_, off_t(kWpcHeaderBytes + size_t(lines_) * size_t(head.width / 2)));
    message = base_ + ".WPC: " + std::strerror(error_) + "; the file keeps the " + std::to_string(lines_) +
              " lines written so far";
    return false;
  }
  ++lines_;
  return true;
}

std::string PictureWriter::write(const ReceivedPicture& picture, int32_t recv_time, std::string& message) {
  if (fd_ < 0 && !failed_ && !open(recv_time, message)) return "";
  if (fd_ < 0) {
    failed_ = false;
    message = base_ + ".WPC: " + std::strerror(error_) + "; the picture is lost";
    return "";
  }
  const std::string path = base_ + ".WPC";
  const size_t record_bytes = size_t(picture.width / 2);
  // Over the lines written as they came, and on past them unless a write
  // has failed already (the disk is full: only the space held is used).
  const int reach = failed_ ? std::min(lines_, picture.lines) : picture.lines;
  int written = 0;
  bool ok = !failed_;
  int err = error_;
  if (lines_ == 0 && reach > 0 && !write_header(fd_, header_of(picture, 0, recv_time))) ok = false, err = errno;
  for (int y = 0; y < reach && (ok || y < lines_); ++y) {
    if (!write_record(fd_, &picture.grey[size_t(y) * size_t(picture.width)], picture.width, y)) {
      ok = false, err = errno;
      break;
    }
    ++written;
  }
  // Whole lines the file holds: the final ones, then any of the first
  // rendering a failed write left in place.
  const int kept = std::min(std::max(written, lines_), picture.lines);
  if (!write_header(fd_, header_of(picture, ok ? picture.lines : kept, recv_time)) && ok) ok = false, err = errno;
  const off_t size = off_t(kWpcHeaderBytes + size_t(ok ? picture.lines : kept) * record_bytes);
  if (::ftruncate(fd_, size) != 0 && ok && errno != EINVAL) ok = false, err = errno;
  if (ok && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) ok = false, err = errno;
  if (::close(fd_) != 0 && ok) ok = false, err = errno;
  fd_ = -1;
  failed_ = false;
  lines_ = 0;
  if (!ok) {
    message = path + ": " + std::strerror(err) + "; " + std::to_string(kept) + " of " +
              std::to_string(picture.lines) + " lines written, the file keeps them";
    return "";
  }
  if (png_) {
    std::vector<unsigned char> pixels(picture.grey.size());
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(picture.grey[i] * 17);
    std::string error;
    if (!write_png_grey8(base_ + ".png", picture.width, picture.lines, pixels, error)) {
      message = error + " (" + path + " was written)";
      return "";
    }
  }
  return path;
}

}  // namespace picrecv
