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
// The text a teleprinter prints from `codes`: starts in letters, LTRS and
// FIGS switch (a space does not unshift), CR is dropped, LF is \n.
std::string baudot_decode(const std::vector<uint8_t>& codes);

// The bit stream as (level, bits) runs: 1 = mark. Includes the lead-in and
// lead-out idle.
std::vector<std::pair<int, double>> rtty_bits(const RttyParams& sig);
// Every signal below may be off frequency: each tone is moved by
// offset_hz + drift_hz_per_s x t (t in seconds from the file's start), a
// mistuned receiver or a sender that drifts as it warms up.
// Phase-continuous FSK of the bit stream.
std::vector<float> rtty_signal(const RttyParams& sig, uint32_t rate_hz, double offset_hz = 0,
                               double drift_hz_per_s = 0);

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
                                std::vector<std::pair<double, double>>* keying = nullptr, double drift_hz_per_s = 0);

struct FaxParams {
  double rpm = 120;            // lines per minute
  int ioc = 576;               // index of cooperation: picks the start tone
  double start_s = 5;          // start: black/white alternation at 300 Hz (IOC 576) or 675 Hz (IOC 288)
  int phasing_lines = 20;      // lines of black with a white pulse of 5 % at the line start
  double stop_s = 5;           // stop: black/white alternation at 450 Hz
  double black_hz = 1500, white_hz = 2300;
  double amplitude = 0.5;
  // Impairments: the sender's clock off by `ppm` (every line and tone lasts
  // 1 + ppm / 1e6 times its nominal length), and slow flat fading, the
  // amplitude following 1 - depth x (1 + sin(2 pi fade_hz t)) / 2.
  double ppm = 0;
  double fade_hz = 0, fade_depth = 0;
};
// The start tone's alternation for an IOC: 300 Hz for 576, 675 Hz for 288.
double fax_start_hz(int ioc);
// A whole transmission: start, phasing, the picture lines (each stretched
// over the line, grey 0..15 at black_hz + grey x (white_hz - black_hz) / 15),
// stop; phase-continuous FM.
std::vector<float> fax_signal(const FaxParams& sig, const std::vector<std::vector<uint8_t>>& lines, uint32_t rate_hz,
                              double offset_hz = 0, double drift_hz_per_s = 0);
// A test chart of `count` lines: a white border (3 % on each side), a grey
// scale of 16 steps, a grid, slanted and curved lines and blocks of every
// level; it has the vertical structure that slant and alignment show.
std::vector<std::vector<uint8_t>> test_chart(int width, int count);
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
std::vector<float> tone_signal(double hz, double seconds, uint32_t rate_hz, double amplitude = 0.5,
                               double drift_hz_per_s = 0);

}  // namespace siggen
