// The WPC header codec and the tools' picture loader on any file: the
// header encodes back byte for byte, and a loaded picture holds exactly
// the grey values its line count and width promise.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/wpc_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= kWpcHeaderBytes) {
    WpcHeader h;
    wpc_decode(data, h);
    uint8_t out[kWpcHeaderBytes];
    wpc_encode(h, out);
    if (std::memcmp(out, data, kWpcHeaderBytes) != 0) std::abort();
  }
  static int fd = memfd_create("wpc", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) std::abort();
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  WpcPicture p;
  std::string error;
  if (wpc_load(path, p, error)) {
    if (p.lines_present > p.header.height || p.trailing_bytes < 0) std::abort();
    if (p.grey.size() != size_t(p.lines_present) * size_t(p.header.width)) std::abort();
    for (uint8_t v : p.grey)
      if (v > 15) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
