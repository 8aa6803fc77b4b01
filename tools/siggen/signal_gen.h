// Test signals for the receive side: RTTY AFSK, keyed Morse, weather-fax
// tones and white Gaussian noise, as float samples. Used by the siggen tool
// and directly by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace siggen {

enum class Code { baudot, ascii7, ascii8 };

struct RttyParams {
  std::string text;
  double baud = 45.45;
  double mark_hz = 1275;
  double shift_hz = 850;   // space = mark + shift
  double stop_bits = 1.5;
  Code code = Code::baudot;
  double lead_s = 0.5;     // idle mark before and after the text
  double amplitude = 0.5;
};

// Baudot codes (first bit sent in bit 4) for `text`, with LTRS and FIGS
// inserted where the shift changes; starts in letters with one LTRS.
// Characters without a Baudot code are dropped; \n becomes CR LF.
std::vector<uint8_t> baudot_encode(const std::string& text);

// The bit stream as (level, bits) runs: 1 = mark. Includes the lead-in and
// lead-out idle.
std::vector<std::pair<int, double>> rtty_bits(const RttyParams& sig);
// Phase-continuous FSK of the bit stream.
std::vector<float> rtty_signal(const RttyParams& sig, uint32_t rate_hz, double offset_hz = 0);

struct MorseParams {
  std::string text;
  double wpm = 20;         // PARIS timing: a dot lasts 1.2 / wpm s
  double tone_hz = 800;
  double rise_ms = 5;      // raised-cosine keying edges; half amplitude at the edge time
  double jitter = 0;       // each element and gap varies by up to this fraction of its length
  double lead_s = 0.5;
  double amplitude = 0.5;
  uint32_t seed = 1;
};
// Key-down intervals in seconds.
std::vector<std::pair<double, double>> morse_keying(const MorseParams& sig);
std::vector<float> morse_signal(const MorseParams& sig, uint32_t rate_hz, double offset_hz = 0,
                                std::vector<std::pair<double, double>>* keying = nullptr);

struct FaxParams {
  double rpm = 120;        // lines per minute
  int width = 1104;        // pixels per line
  double start_s = 5;      // start tone (300 Hz) before the picture
  double stop_s = 5;       // stop tone (450 Hz) after it
  double amplitude = 0.5;
};
// Grey 0..15 is sent at 1500 + grey x 800 / 15 Hz, one line every 60 / rpm s.
std::vector<float> fax_signal(const FaxParams& sig, const std::vector<std::vector<uint8_t>>& lines, uint32_t rate_hz,
                              double offset_hz = 0);
// A picture of `count` lines, each a ramp from 0 (left) to 15 (right).
std::vector<std::vector<uint8_t>> grey_ramp(int width, int count);
// The grey values of a WPC picture file; throws std::runtime_error naming it.
std::vector<std::vector<uint8_t>> read_wpc(const std::string& path);

// Adds white Gaussian noise so that the power of a tone of `amplitude`
// (amplitude^2 / 2) over the noise power in a 3 kHz bandwidth is `snr_db`.
// Needs rate_hz >= 6000.
inline constexpr double kNoiseBandwidthHz = 3000;
void add_noise(std::vector<float>& samples, uint32_t rate_hz, double snr_db, double amplitude, uint32_t seed = 1);

// A steady tone.
std::vector<float> tone_signal(double hz, double seconds, uint32_t rate_hz, double amplitude = 0.5);

}  // namespace siggen
