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

// Writes all of `bytes`; false with errno set when the file takes fewer.
bool write_all(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n, count -= size_t(n);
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

std::string PictureWriter::write(const ReceivedPicture& picture, int32_t recv_time, std::string& message) {
  ++count_;
  std::string base;
  int fd = -1;
  if (!name_.empty()) {
    base = join(dir_, count_ == 1 ? name_ : name_ + "_" + std::to_string(count_));
    fd = ::open((base + ".WPC").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    std::time_t t = recv_time;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%y%m%d_%H%M", &tm);
    // Two pictures in one minute, or an earlier run's picture: a suffix.
    for (int k = 1; fd < 0 && k < 1000; ++k) {
      base = join(dir_, k == 1 ? stamp : std::string(stamp) + "_" + std::to_string(k));
      fd = ::open((base + ".WPC").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  const std::string path = base + ".WPC";
  if (fd < 0) {
    message = path + ": " + std::strerror(errno) + "; the picture is lost";
    return "";
  }
  WpcHeader h;
  h.width = int16_t(picture.width);
  h.height = int16_t(picture.lines);
  h.rpm = int16_t(std::lround(picture.rpm));
  h.recv_time = recv_time;
  uint8_t header[kWpcHeaderBytes];
  wpc_encode(h, header);
  bool ok = write_all(fd, header, sizeof header);
  int written = 0;
  std::vector<uint8_t> record(size_t(picture.width / 2));
  for (int y = 0; ok && y < picture.lines; ++y) {
    const uint8_t* line = &picture.grey[size_t(y) * size_t(picture.width)];
    for (size_t k = 0; k < record.size(); ++k) record[k] = uint8_t((line[2 * k] & 0x0F) | (line[2 * k + 1] & 0x0F) << 4);
    ok = write_all(fd, record.data(), record.size());
    if (ok) ++written;
  }
  int err = errno;
  if (!ok && written < picture.lines) {
    // The header is already on disk, so putting the lines kept into it and
    // cutting a partial line need no space: the file stays a sound picture
    // of what it holds.
    h.height = int16_t(written);
    wpc_encode(h, header);
    ssize_t n = ::pwrite(fd, header, sizeof header, 0);
    int cut = ::ftruncate(fd, off_t(sizeof header + size_t(written) * record.size()));
    (void)n, (void)cut;
  }
  if (ok && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) ok = false, err = errno;
  if (::close(fd) != 0 && ok) ok = false, err = errno;
  if (!ok) {
    message = path + ": " + std::strerror(err) + "; " + std::to_string(written) + " of " +
              std::to_string(picture.lines) + " lines written, the file keeps them";
    return "";
  }
  if (png_) {
    std::vector<unsigned char> pixels(picture.grey.size());
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(picture.grey[i] * 17);
    std::string error;
    if (!write_png_grey8(base + ".png", picture.width, picture.lines, pixels, error)) {
      message = error + " (" + path + " was written)";
      return "";
    }
  }
  return path;
}

}  // namespace picrecv
