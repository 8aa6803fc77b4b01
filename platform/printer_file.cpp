#include "platform/printer_file.h"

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
  if (!file_) file_ = std::fopen(path_.c_str(), "ab");
  if (!file_ || std::fputc(byte, file_) == EOF) {
    std::fprintf(stderr, "printer %s: %s\n", path_.c_str(), std::strerror(errno));
    failed_ = true;
    return kIoError;
  }
  return kPrinted;
}

uint8_t FilePrinter::status(int) { return failed_ ? kIoError : kPrinted; }

bool FilePrinter::close() {
  if (!file_) return !failed_;
  // The buffered bytes of a full disk fail only here.
  if (std::fclose(file_) != 0 && !failed_) {
    std::fprintf(stderr, "printer %s: %s\n", path_.c_str(), std::strerror(errno));
    failed_ = true;
  }
  file_ = nullptr;
  return !failed_;
}

void FilePrinter::flush() {
  if (file_) std::fflush(file_);
}

bool FilePrinter::file_target(const std::string& target, std::string& path) {
  if (target.rfind("file:", 0) == 0) {
    path = target.substr(5);
    return !path.empty();
  }
  size_t colon = target.find(':');
  size_t slash = target.find('/');
  // "dev:..." or "pipe:..." name other target kinds; a colon after a slash
  // is part of a path.
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) return false;
  path = target;
  return !path.empty();
}

}  // namespace pc
