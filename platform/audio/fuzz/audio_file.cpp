// The receive path's audio file reader on any file: it opens with a rate
// the interfaces can use, or is refused with a message naming the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/audio/sample_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("audio", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) std::abort();
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  try {
    auto source = pc::audio::open_source(path, 8000);
    const uint32_t rate = source->rate_hz();
    if (rate < pc::audio::kMinRateHz || rate > pc::audio::kMaxRateHz) std::abort();
    float buf[1024];
    // Compressed formats expand: a bounded read is enough to reach every
    // decoder path of the file.
    for (size_t total = 0; total < (1u << 20);) {
      const size_t n = source->read(buf, 1024);
      if (n == 0) break;
      total += n;
    }
  } catch (const pc::audio::AudioError& e) {
    if (std::string(e.what()).find(path) == std::string::npos) std::abort();
  }
  return 0;
}
