/*
 * Appends printed bytes to a file opened on the first print, and turns a write error into a
 * lasting error status. The check of the file's last byte comes before the opening, and close()
 * catches errors that buffering held back until the end.
 */
#include "platform/printer_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {
namespace {
constexpr uint8_t kPrinted = 0x90;  // not busy, selected
constexpr uint8_t kIoError = 0x08;
}  // namespace

FilePrinter::~FilePrinter() { close(); }

uint8_t FilePrinter::print(int, uint8_t byte) {
  if (failed_) return kIoError;
  if (!file_) {
    bool job_break = needs_job_break(path_);
    file_ = std::fopen(path_.c_str(), "ab");
    if (file_ && job_break) std::fputc(kFormFeed, file_);
  }
  if (!file_ || std::fputc(byte, file_) == EOF) {
    fail();
    return kIoError;
  }
  return kPrinted;
}

uint8_t FilePrinter::status(int) { return failed_ ? kIoError : kPrinted; }

void FilePrinter::close() {
  if (!file_) return;
  // The buffered bytes of a full disk fail only here.
  if (std::fclose(file_) != 0 && !failed_) fail();
  // Lets the destructor call close() again after an explicit one; fclose gives up the stream even
  // when it fails.
  file_ = nullptr;
}

void FilePrinter::fail() {
  failure_ = "printer " + path_ + ": " + std::strerror(errno);
  std::fprintf(stderr, "%s\n", failure_.c_str());
  failed_ = true;
}

void FilePrinter::flush() {
  if (file_) std::fflush(file_);
}

bool FilePrinter::needs_job_break(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  uint8_t last = 0;
  bool earlier_job = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
                     pread(fd, &last, 1, st.st_size - 1) == 1 && last != kFormFeed;
  ::close(fd);
  return earlier_job;
}

bool FilePrinter::file_target(const std::string& target, std::string& path) {
  if (target.rfind("file:", 0) == 0) {
    path = target.substr(5);
    return !path.empty();
  }
  // In dev:/dev/x the colon at 3 comes before the slash at 4, so it is refused; out/a:b is taken
  // as a path.
  size_t colon = target.find(':');
  size_t slash = target.find('/');
  // "dev:..." or "pipe:..." name other target kinds; a colon after a slash
  // is part of a path.
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return false;
  path = target;
  return !path.empty();
}

}  // namespace pc
