// The fax receiver behind the discriminator on any signal: the first byte
// sets the options (bit 0 --now, bits 1..3 the drum speed, 0 for auto,
// bit 4 IOC 288), then each pair of bytes is a stretch of the
// discriminator's output (a frequency from 1000 to 2800 Hz, 1 to 256
// samples at 8000 Hz), so that start, phasing, picture and stop signals
// are a few kilobytes. Every line handed on and every picture must be
// whole and in range.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/picrecv/receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  picrecv::ReceiverSettings settings;
  settings.now = data[0] & 1;
  const int speed = (data[0] >> 1) & 7;
  settings.rpm = speed > 0 && speed <= 5 ? picrecv::kDrumSpeeds[speed - 1] : 0;
  settings.ioc = (data[0] & 0x10) ? 288 : 576;
  picrecv::Receiver receiver(settings, 8000);
  int lines = 0;
  receiver.on_line = [&](const picrecv::ReceivedPicture& head, const uint8_t* line) {
    if (head.lines != (head.lines == 1 ? 1 : lines + 1)) std::abort();
    lines = head.lines;
    if (head.width != picrecv::fax_width(head.ioc) || head.lines > 32767) std::abort();
    for (int x = 0; x < head.width; ++x)
      if (line[x] > 15) std::abort();
  };
  receiver.on_picture = [&](picrecv::ReceivedPicture&& p) {
    if (p.lines < 1 || p.lines > 32767 || p.width != picrecv::fax_width(p.ioc)) std::abort();
    if (p.grey.size() != size_t(p.lines) * size_t(p.width)) std::abort();
    for (uint8_t g : p.grey)
      if (g > 15) std::abort();
    lines = 0;
  };
  std::vector<float> hz;
  for (size_t i = 1; i + 1 < size; i += 2) {
    hz.insert(hz.end(), size_t(data[i + 1]) + 1, float(1000 + data[i] * (1800.0 / 255)));
    if (hz.size() >= 4096) {
      receiver.feed(hz.data(), hz.data(), hz.size());
      hz.clear();
    }
  }
  receiver.feed(hz.data(), hz.data(), hz.size());
  receiver.finish();
  return 0;
}
