// The Morse receiver the benchmarks compare DUALTERM with: libcw's
// adaptive receiver behind a plain tone detector (mixed down at the tone,
// four poles matched to the dot length, threshold halfway between the
// tracked noise floor and peak, with hysteresis). Prints the text.
//
//   cw_peer FILE.wav TONE_HZ WPM
#include <libcw.h>
#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

timeval at(double s) {
  timeval t;
  t.tv_sec = long(s);
  t.tv_usec = long((s - double(t.tv_sec)) * 1e6);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: cw_peer FILE.wav TONE_HZ WPM\n");
    return 2;
  }
  SF_INFO info{};
  SNDFILE* f = sf_open(argv[1], SFM_READ, &info);
  if (!f) {
    std::fprintf(stderr, "cw_peer: %s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  const double tone = std::atof(argv[2]), wpm = std::atof(argv[3]), rate = info.samplerate;
  const double dot_s = 1.2 / wpm;
  // Four equal poles with a -3 dB half-width of 0.6 / dot.
  const double fc = 0.6 / dot_s / std::sqrt(std::pow(2.0, 0.25) - 1.0);
  const double g = 1.0 - std::exp(-2 * std::numbers::pi * fc / rate);
  const double peak_fall = 1.0 - std::exp(-1.0 / (2.0 * rate)), floor_rise = 1.0 - std::exp(-1.0 / (0.5 * rate));
  const double attack = 1.0 - std::exp(-1.0 / (0.3 * dot_s * rate));

  cw_set_receive_speed(int(wpm));
  cw_enable_adaptive_receive();
  cw_set_noise_spike_threshold(int(0.3 * dot_s * 1e6));

  std::complex<double> poles[4] = {}, rotor = 1, step = std::polar(1.0, -2 * std::numbers::pi * tone / rate);
  double peak = 0, floor = 1, t = 0;
  bool on = false, pending_space = false;
  std::vector<float> buf(4096 * std::max(1, info.channels));
  long n_total = 0;
  auto poll = [&](double now) {
    timeval tv = at(now);
    char c;
    bool end_of_word = false, error = false;
    // A character is read once its gap has passed; the same call later
    // tells whether the gap grew into a word space.
    if (cw_receive_character(&tv, &c, &end_of_word, &error) == CW_SUCCESS) {
      if (!pending_space) std::putchar(c), pending_space = true;
      if (end_of_word) std::putchar(' '), cw_clear_receive_buffer(), pending_space = false;
    } else if (errno != EAGAIN) {
      cw_clear_receive_buffer(), pending_space = false;
    }
  };
  for (;;) {
    sf_count_t got = sf_readf_float(f, buf.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i, ++n_total) {
      t = double(n_total) / rate;
      std::complex<double> x = double(buf[size_t(i) * size_t(info.channels)]) * rotor;
      rotor *= step;
      if ((n_total & 1023) == 0) rotor /= std::abs(rotor);
      for (auto& p : poles) p += g * (x - p), x = p;
      const double m = 2 * std::abs(x);
      peak += (m > peak ? attack : peak_fall) * (m - peak);
      if (m < floor) floor += attack * (m - floor);
      else if (!on) floor += floor_rise * (m - floor);
      const double threshold = floor + (on ? 0.4 : 0.6) * (peak - floor);
      const bool now_on = peak > 6 * floor && m > threshold;  // noise peaks alone stay below
      if (now_on != on) {
        timeval tv = at(t);
        if (now_on) {
          if (pending_space) cw_clear_receive_buffer(), pending_space = false;
          cw_start_receive_tone(&tv);
        } else if (cw_end_receive_tone(&tv) != CW_SUCCESS) {
          cw_clear_receive_buffer();
        }
        on = now_on;
      }
      if (!on && (n_total % long(rate / 200)) == 0) poll(t);
    }
  }
  sf_close(f);
  for (int k = 0; k < 400 && !on; ++k) poll(t += 0.005);
  std::putchar('\n');
  return 0;
}
