// The receive benchmark's reference: what a receiver with perfect timing
// makes of a siggen RTTY recording. Each character's start is known from
// the way siggen lays the text out (the lead-in, then start, five data
// bits and the stop bits back to back), and each data bit is the tone
// whose sum over the bit is the larger: the best decision of a bit from
// that bit alone, without a phase reference. Prints the text a
// teleprinter would print from the codes.
//
//   rtty_bound FILE.wav TEXT_FILE BAUD MARK_HZ SHIFT_HZ [STOP_BITS [LEAD_S]]
#include <sndfile.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "tools/siggen/signal_gen.h"

int main(int argc, char** argv) {
  if (argc < 6 || argc > 8) {
    std::fprintf(stderr, "usage: rtty_bound FILE.wav TEXT_FILE BAUD MARK_HZ SHIFT_HZ [STOP_BITS [LEAD_S]]\n");
    return 2;
  }
  SF_INFO info{};
  SNDFILE* f = sf_open(argv[1], SFM_READ, &info);
  if (!f) {
    std::fprintf(stderr, "rtty_bound: %s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  std::vector<float> audio(size_t(info.frames) * size_t(info.channels));
  sf_readf_float(f, audio.data(), info.frames);
  sf_close(f);
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "rtty_bound: cannot read %s\n", argv[2]);
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const double baud = std::atof(argv[3]), mark = std::atof(argv[4]), shift = std::atof(argv[5]);
  const double stop = argc > 6 ? std::atof(argv[6]) : 1.5, lead = argc > 7 ? std::atof(argv[7]) : 0.5;
  const double rate = info.samplerate, per_bit = rate / baud;
  const long frames = long(info.frames), channels = info.channels;
  // The tone sums of bit `b` (in bits from the file's start), first channel.
  auto mark_louder = [&](double b) {
    std::complex<double> m = 0, s = 0;
    for (long n = long(std::ceil(b * per_bit)); n < long(std::ceil((b + 1) * per_bit)) && n < frames; ++n) {
      const double x = audio[size_t(n * channels)], t = double(n) / rate;
      m += x * std::polar(1.0, -2 * std::numbers::pi * mark * t);
      s += x * std::polar(1.0, -2 * std::numbers::pi * (mark + shift) * t);
    }
    return std::abs(m) > std::abs(s);
  };
  const size_t count = siggen::baudot_encode(text).size();
  std::vector<uint8_t> codes;
  for (size_t k = 0; k < count; ++k) {
    const double start = lead * baud + double(k) * (6 + stop);
    unsigned code = 0;
    for (int j = 1; j <= 5; ++j) code = code << 1 | (mark_louder(start + j) ? 1u : 0u);
    codes.push_back(uint8_t(code));
  }
  std::fputs(siggen::baudot_decode(codes).c_str(), stdout);
  return 0;
}
