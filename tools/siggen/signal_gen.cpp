/*
 * Builds receive-side test material in memory: Baudot, Morse and fax content is turned into tone
 * frequencies and gains, sample by sample. Each signal function owns one oscillator and feeds it a
 * frequency for each output sample, so level, keying or grey changes never break the phase. RTTY
 * goes from text to codes to bit runs to samples, and Morse from text to key-down intervals to a
 * shaped envelope. Fax maps every sample time back to a grey value. Noise is added separately, in
 * place, after a signal has been made. Nothing is shared between calls, and randomness comes from
 * a seed given by the caller.
 */
#include "tools/siggen/signal_gen.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <stdexcept>

namespace siggen {

namespace {

constexpr double kPi = std::numbers::pi;
// Shift codes. Both tables hold 0 at these two positions, so a text character can never be encoded
// as a shift.
constexpr uint8_t kFigs = 27, kLtrs = 31;
// ITA2 letters and figures by code (first bit in bit 4); 0 = no character.
constexpr char kLetters[32] = {0,   'T', '\r', 'O', ' ', 'H', 'N', 'M', '\n', 'L', 'R', 'G', 'I', 'P', 'C', 'V',
                                'E', 'Z', 'D',  'B', 'S', 'Y', 'F', 'X', 'A',  'W', 'J', 0,   'U', 'Q', 'K', 0};
// Same indexing as kLetters. CR, LF and space sit at the same codes in both tables, which is what
// lets them be sent without a shift.
constexpr char kFigures[32] = {0,   '5', '\r', '9', ' ',  0,   ',', '.', '\n', ')', '4', 0, '8', '0', ':', '=',
                                '3', '+', 0,    '?', '\'', '6', 0,   '/', '-',  '2', 0,   0, '7', '1', '(', 0};

// Frequency modulated tone, phase continuous across frequency changes.
class Oscillator {
 public:
  explicit Oscillator(uint32_t rate_hz) : rate_hz_(rate_hz) {}
  // Returns the sample at the current phase and then advances, so a new frequency first shows in
  // the following sample. The phase is wrapped to one turn so that it keeps its precision in long
  // signals.
  float next(double hz, double amplitude) {
    float v = float(amplitude * std::sin(phase_));
    phase_ = std::fmod(phase_ + 2 * kPi * hz / rate_hz_, 2 * kPi);
    return v;
  }

 private:
  uint32_t rate_hz_;
  double phase_ = 0;
};

}  // namespace

// "A1" gives 31, 24, 27, 29: the opening LTRS, A, FIGS, then 1. The receiver's shift is tracked in
// `letters`, and a shift code goes out only when the next character needs the other table.
std::vector<uint8_t> baudot_encode(const std::string& text) {
  std::vector<uint8_t> codes = {kLtrs};
  bool letters = true;
  auto put = [&](char c) {
    c = char(std::toupper(static_cast<unsigned char>(c)));
    // Code 0 is left out of the search. A character found in neither table falls out of the loop
    // and adds nothing, not even a shift.
    for (uint8_t code = 1; code < 32; ++code) {
      bool in_letters = kLetters[code] == c && c != 0;
      bool in_figures = kFigures[code] == c && c != 0;
      if (!in_letters && !in_figures) continue;
      if (in_letters && in_figures) {  // CR, LF, space: both shifts
        codes.push_back(code);
      } else if (in_letters) {
        if (!letters) codes.push_back(kLtrs), letters = true;
        codes.push_back(code);
      } else {
        if (letters) codes.push_back(kFigs), letters = false;
        codes.push_back(code);
      }
      return;
    }
  };
  for (char c : text) {
    if (c == '\n') {
      put('\r');
      put('\n');
    } else {
      put(c);
    }
  }
  return codes;
}

std::string baudot_decode(const std::vector<uint8_t>& codes) {
  std::string text;
  bool letters = true;
  for (uint8_t code : codes) {
    // Only the low five bits count, which also keeps the table index within 0..31.
    code &= 31;
    if (code == kLtrs || code == kFigs) {
      letters = code == kLtrs;
      continue;
    }
    const char c = letters ? kLetters[code] : kFigures[code];
    if (c != 0 && c != '\r') text += c;
  }
  return text;
}

std::vector<std::pair<int, double>> rtty_bits(const RttyParams& sig) {
  std::vector<std::pair<int, double>> runs;
  // Idle time is converted to bits because runs are measured in bits: 0.5 s at 45.45 baud is
  // 22.725 bits. Lengths need not be whole.
  double lead_bits = sig.lead_s * sig.baud;
  runs.push_back({1, lead_bits});
  // One character: a space start bit, the data bits, then mark for the stop length. Baudot E is
  // code 16, so bit 4 goes first and the data reads 1 0 0 0 0; with 1.5 stop bits the frame lasts
  // 7.5 bits. ASCII is sent lowest bit first, without parity.
  auto frame = [&](unsigned code, int bits, bool msb_first) {
    runs.push_back({0, 1});
    for (int i = 0; i < bits; ++i) {
      int bit = msb_first ? (code >> (bits - 1 - i)) & 1 : (code >> i) & 1;
      runs.push_back({bit, 1});
    }
    runs.push_back({1, sig.stop_bits});
  };
  if (sig.code == Code::baudot) {
    for (uint8_t c : baudot_encode(sig.text)) frame(c, 5, true);
  } else {
    int bits = sig.code == Code::ascii7 ? 7 : 8;
    for (char c : sig.text) {
      // Baudot gets its CR inside baudot_encode; ASCII needs it added here, so that \n ends a line
      // the same way in both.
      if (c == '\n') frame('\r', bits, false);
      frame(static_cast<unsigned char>(c), bits, false);
    }
  }
  runs.push_back({1, lead_bits});
  return runs;
}

std::vector<float> rtty_signal(const RttyParams& sig, uint32_t rate_hz, double offset_hz, double drift_hz_per_s) {
  std::vector<float> out;
  const double drift_per_sample = drift_hz_per_s / rate_hz;
  Oscillator osc(rate_hz);
  // Run ends are summed in bits and each sample is tested against the total, so rounding does not
  // build up. At 8000 Hz and 45.45 baud a bit is about 176.02 samples; the fraction carries over
  // into later bits instead of being lost at each one.
  double t_bits = 0;  // time in bits at the end of the runs so far
  size_t n = 0;
  for (auto [level, length] : rtty_bits(sig)) {
    t_bits += length;
    double hz = (level ? sig.mark_hz : sig.mark_hz + sig.shift_hz) + offset_hz;
    for (; double(n) * sig.baud / rate_hz < t_bits; ++n)
      out.push_back(osc.next(hz + drift_per_sample * double(n), sig.amplitude));
  }
  return out;
}

std::vector<std::pair<double, double>> morse_keying(const MorseParams& sig) {
  static const std::map<char, const char*> table = {
      {'A', ".-"},    {'B', "-..."},  {'C', "-.-."},  {'D', "-.."},   {'E', "."},     {'F', "..-."},
      {'G', "--."},   {'H', "...."},  {'I', ".."},    {'J', ".---"},  {'K', "-.-"},   {'L', ".-.."},
      {'M', "--"},    {'N', "-."},    {'O', "---"},   {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},
      {'S', "..."},   {'T', "-"},     {'U', "..-"},   {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},
      {'Y', "-.--"},  {'Z', "--.."},  {'0', "-----"}, {'1', ".----"}, {'2', "..---"}, {'3', "...--"},
      {'4', "....-"}, {'5', "....."}, {'6', "-...."}, {'7', "--..."}, {'8', "---.."}, {'9', "----."},
      {'.', ".-.-.-"}, {',', "--..--"}, {'?', "..--.."}, {'/', "-..-."}, {'=', "-...-"}, {'+', ".-.-."},
  };
  // The generator is local, so the same parameters give the same keying on every call. With jitter
  // 0 every factor is exactly 1.
  std::mt19937 rng(sig.seed);
  std::uniform_real_distribution<double> spread(-sig.jitter, sig.jitter);
  // Scales a length by a random factor within 1 - jitter to 1 + jitter. Jitter must stay below 1
  // to keep lengths positive and the intervals in time order, which morse_signal relies on.
  auto vary = [&](double s) { return s * (1 + spread(rng)); };
  // At 20 wpm a dot is 0.06 s and a dash 0.18 s.
  double dot = 1.2 / sig.wpm;
  double t = sig.lead_s;
  std::vector<std::pair<double, double>> keying;
  bool first_in_word = true;
  for (char raw : sig.text) {
    char c = char(std::toupper(static_cast<unsigned char>(raw)));
    if (c == ' ') {
      t += vary(4 * dot);  // with the 3-dot letter gap: 7 dots
      continue;
    }
    auto it = table.find(c);
    // An unknown character is skipped before any gap is added, so it leaves no trace in the
    // timing.
    if (it == table.end()) continue;
    // The flag is cleared at the first letter and stays so. The first letter after a space
    // therefore still adds its 3 dots to the 4 of the space.
    if (!first_in_word) t += vary(3 * dot);
    first_in_word = false;
    for (const char* e = it->second; *e; ++e) {
      if (e != it->second) t += vary(dot);
      double length = vary(*e == '.' ? dot : 3 * dot);
      keying.push_back({t, t + length});
      t += length;
    }
  }
  return keying;
}

std::vector<float> morse_signal(const MorseParams& sig, uint32_t rate_hz, double offset_hz,
                                std::vector<std::pair<double, double>>* keying_out, double drift_hz_per_s) {
  auto keying = morse_keying(sig);
  // The lead time is repeated after the last element; text with nothing to key gives two lead
  // times of silence.
  double end = (keying.empty() ? sig.lead_s : keying.back().second) + sig.lead_s;
  size_t count = size_t(end * rate_hz);
  std::vector<float> out(count);
  double rise = sig.rise_ms / 1000;
  Oscillator osc(rate_hz);
  // Index of the element that shapes the current sample; it only moves forward. It moves on one
  // rise time after key-up, when the falling ramp is over. The next ramp starts half a rise before
  // its key-down, so gaps need at least 1.5 rise times: 7.5 ms for a 5 ms rise.
  size_t k = 0;
  for (size_t n = 0; n < count; ++n) {
    double t = double(n) / rate_hz;
    while (k < keying.size() && t > keying[k].second + rise) ++k;
    double gain = 0;
    if (k < keying.size()) {
      auto [on, off] = keying[k];
      auto ramp = [&](double x) {  // 0 -> 1 over the rise time, 1/2 at x = 0
        // With a rise of 0 these two tests catch every x, so the division below is never reached.
        if (x <= -rise / 2) return 0.0;
        if (x >= rise / 2) return 1.0;
        return 0.5 - 0.5 * std::cos(kPi * (x + rise / 2) / rise);
      };
      // The falling edge is the rising one mirrored in time. Taking the smaller ramp also covers
      // an element shorter than the rise time, which then never reaches full amplitude.
      gain = std::min(ramp(t - on), ramp(off - t));
    }
    // The oscillator also runs through the gaps at gain 0, so all elements are cut from one
    // continuous tone.
    out[n] = osc.next(sig.tone_hz + offset_hz + drift_hz_per_s * t, sig.amplitude * gain);
  }
  if (keying_out) *keying_out = keying;
  return out;
}

// Every index other than 288 gets 300 Hz.
double fax_start_hz(int ioc) { return ioc == 288 ? 675 : 300; }

std::vector<float> fax_signal(const FaxParams& sig, const std::vector<std::vector<uint8_t>>& lines, uint32_t rate_hz,
                              double offset_hz, double drift_hz_per_s) {
  // Sample n sits at sender time n / rate / (1 + ppm): the sender's clock
  // runs slow by ppm, so each of its seconds lasts longer at the receiver.
  const double stretch = 1 + sig.ppm * 1e-6, line_s = 60.0 / sig.rpm;
  const double span_hz = sig.white_hz - sig.black_hz;
  const int phasing_width = 1000;
  const std::vector<uint8_t> phasing = [&] {
    std::vector<uint8_t> line(size_t(phasing_width * 20), 0);
    std::fill(line.begin(), line.begin() + phasing_width, uint8_t(15));
    return line;
  }();
  // Half periods, as the grey flips twice per cycle: 300 Hz flips every 1.67 ms.
  const double alternation_s = 1.0 / fax_start_hz(sig.ioc) / 2, stop_alternation_s = 1.0 / 450 / 2;
  // With the defaults the picture begins at 5 + 20 x 0.5 = 15 s of sender time.
  const double picture_s = sig.start_s + sig.phasing_lines * line_s;
  const double end_s = picture_s + double(lines.size()) * line_s + sig.stop_s;
  // Grey 0..15 at sender time t.
  auto grey_at = [&](double t) -> double {
    if (t < sig.start_s) return (long(t / alternation_s) & 1) ? 15 : 0;
    if (t < picture_s) {
      double x = std::fmod(t - sig.start_s, line_s) / line_s;
      // The position is capped at the last entry in case rounding brings x up to 1; the picture
      // lines below do the same.
      return phasing[std::min(phasing.size() - 1, size_t(x * double(phasing.size())))];
    }
    double row = (t - picture_s) / line_s;
    if (row < double(lines.size())) {
      // Each line is spread over the full line time by its own width, so widths may differ. An
      // empty line is sent as black.
      const auto& line = lines[size_t(row)];
      if (line.empty()) return 0;
      return line[std::min(line.size() - 1, size_t((row - std::floor(row)) * double(line.size())))];
    }
    return (long((t - picture_s - double(lines.size()) * line_s) / stop_alternation_s) & 1) ? 15 : 0;
  };
  std::vector<float> out(size_t(end_s * stretch * rate_hz));
  Oscillator osc(rate_hz);
  for (size_t n = 0; n < out.size(); ++n) {
    double t = double(n) / rate_hz;
    // Only the grey lookup uses sender time; drift and fading run on receiver time. At 100 ppm and
    // 8000 Hz, a 4000-sample line grows by 0.4 samples, which is what slants the picture. Grey 0
    // gives 1500 Hz and grey 15 gives 2300 Hz by default.
    double hz = sig.black_hz + grey_at(t / stretch) * span_hz / 15 + offset_hz + drift_hz_per_s * t;
    double gain = 1 - sig.fade_depth * (1 + std::sin(2 * kPi * sig.fade_hz * t)) / 2;
    out[n] = osc.next(hz, sig.amplitude * gain);
  }
  return out;
}

std::vector<std::vector<uint8_t>> test_chart(int width, int count) {
  // Negative counts give no lines, and widths below 2 are raised to 2.
  std::vector<std::vector<uint8_t>> lines(size_t(std::max(count, 0)), std::vector<uint8_t>(size_t(std::max(width, 2))));
  const double w = double(lines.empty() ? 1 : lines[0].size());
  for (size_t y = 0; y < lines.size(); ++y) {
    for (size_t x = 0; x < lines[y].size(); ++x) {
      // The first matching test below sets the pixel, so their order is the painting order: border
      // and frame cover everything, and the grid shows through the blocks. Slanted lines shift
      // right by 0.7 pixels per line and repeat every 300 pixels; adding 4000 keeps the fmod
      // argument positive for about 5700 lines.
      double u = double(x) / w, v = double(y);
      int grey = 13;
      if (u < 0.03 || u >= 0.97) grey = 15;  // border
      else if (u < 0.05 || u >= 0.95) grey = 0;  // frame
      else if (u < 0.25) grey = int((u - 0.05) / 0.2 * 16);  // grey scale
      else if (std::fmod(u * 20, 1.0) < 0.09) grey = 2;  // grid columns
      else if (std::fmod(v, 50) < 3) grey = 4;  // grid rows
      else if (std::fabs(std::fmod(u * w - 0.7 * v + 4000, 300) - 150) < 4) grey = 1;  // slanted lines
      else if (std::fabs(0.6 + 0.1 * std::sin(v / 40) - u) < 0.006) grey = 0;  // a curve
      else if (u > 0.75 && u < 0.9) grey = (int(v / 20) + int(u * 60)) % 16;  // blocks of every level
      lines[y][x] = uint8_t(std::clamp(grey, 0, 15));
    }
  }
  return lines;
}

std::vector<std::vector<uint8_t>> grey_ramp(int width, int count) {
  std::vector<uint8_t> line(size_t(std::max(width, 1)));
  // Integer scaling to 16 equal steps: at width 32 each level takes two pixels, and x = 31 gives
  // 15.
  for (size_t x = 0; x < line.size(); ++x) line[x] = uint8_t(x * 16 / line.size());
  return std::vector<std::vector<uint8_t>>(size_t(std::max(count, 0)), line);
}

std::vector<std::vector<uint8_t>> read_wpc(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open");
  unsigned char header[36];
  if (!in.read(reinterpret_cast<char*>(header), 36)) throw std::runtime_error(path + ": shorter than a WPC header");
  // Little-endian 16-bit sizes, read as signed, so 0xFFFF becomes -1 and is rejected below.
  int width = int16_t(header[0] | header[1] << 8), height = int16_t(header[2] | header[3] << 8);
  if (width < 2 || height < 0) throw std::runtime_error(path + ": bad picture size");
  std::vector<std::vector<uint8_t>> lines;
  // Two pixels per byte. An odd width is rounded down to an even one, here and in the line length.
  std::vector<char> record(size_t(width / 2));
  // A file that ends early is no error: the complete lines read so far are returned.
  for (int y = 0; y < height && in.read(record.data(), std::streamsize(record.size())); ++y) {
    std::vector<uint8_t> line(size_t(width / 2 * 2));
    for (size_t x = 0; x < line.size(); ++x) {
      uint8_t byte = uint8_t(record[x / 2]);
      // Byte 0xA3 gives 3, then 10.
      line[x] = (x & 1) ? byte >> 4 : byte & 0x0F;  // low nibble first
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void add_noise(std::vector<float>& samples, uint32_t rate_hz, double snr_db, double amplitude, uint32_t seed) {
  // Below this rate the sampled band is narrower than the 3 kHz in which the ratio is defined.
  if (rate_hz < 2 * kNoiseBandwidthHz) throw std::invalid_argument("noise needs a sample rate of 6000 Hz or more");
  double tone_power = amplitude * amplitude / 2;
  double band_noise = tone_power / std::pow(10.0, snr_db / 10);
  // White noise spreads evenly up to half the sample rate, so its total power is the 3 kHz share
  // scaled up. For amplitude 0.5 and 10 dB at 8000 Hz: 0.125 / 10 x 4000 / 3000 = 0.0167, a sigma
  // of about 0.129. The sums are not clipped and may pass full scale.
  double sigma = std::sqrt(band_noise * (rate_hz / 2.0) / kNoiseBandwidthHz);
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0, sigma);
  for (float& s : samples) s = float(s + gauss(rng));
}

std::vector<float> tone_signal(double hz, double seconds, uint32_t rate_hz, double amplitude, double drift_hz_per_s) {
  std::vector<float> out(size_t(seconds * rate_hz));
  Oscillator osc(rate_hz);
  for (size_t n = 0; n < out.size(); ++n) out[n] = osc.next(hz + drift_hz_per_s * double(n) / rate_hz, amplitude);
  return out;
}

}  // namespace siggen
