// Reads signals back: zero crossings, tone frequency over time, on/off
// edges of a keyed tone, and checks of PTT logs. Used by the tests and by
// the sigscope tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sigscope {

// Times (s) where the signal changes sign, by linear interpolation between
// the two samples around each change.
std::vector<double> zero_crossings(const std::vector<float>& samples, uint32_t rate_hz);

// Mean frequency of the crossings within [from_s, to_s): half a cycle per
// crossing, first to last. 0 with fewer than three crossings.
double frequency_hz(const std::vector<double>& crossings, double from_s, double to_s);

struct FrequencyPoint {
  double time_s;  // window start
  double hz;      // 0: silent or no tone
};
// Frequency in consecutive windows; windows whose peak is below
// `min_amplitude` count as silent.
std::vector<FrequencyPoint> track(const std::vector<float>& samples, uint32_t rate_hz, double window_s,
                                  double min_amplitude = 0.05);

struct Edge {
  double time_s;
  bool on;
};
// On/off times of a keyed tone: the peak envelope (held over `hold_s`)
// compared with `threshold`; `hold_s` should span a cycle or two.
std::vector<Edge> envelope_edges(const std::vector<float>& samples, uint32_t rate_hz, double threshold, double hold_s);

// The same for a noisy recording, with no threshold to choose: the RMS
// envelope over `window_s` is cut halfway between the noise floor (its 10th
// percentile) and the tone's level (its largest value), with hysteresis (on
// above 60 %, off below 40 % of the way), so that noise peaks do not key it;
// dips and blips shorter than two windows are dropped.
std::vector<Edge> adaptive_edges(const std::vector<float>& samples, uint32_t rate_hz, double window_s);

// Largest difference between neighbouring samples in [from, to).
float max_step(const std::vector<float>& samples, size_t from, size_t to);

// Least-squares line y = a + b x.
struct Line {
  double a = 0, b = 0;
};
Line fit_line(const std::vector<double>& x, const std::vector<double>& y);

struct PttEvent {
  double time_s;
  bool on;
};
// Parses a PTT log ("<seconds> ON|OFF" per line); throws std::runtime_error
// naming the file and line on a bad line.
std::vector<PttEvent> read_ptt_log(const std::string& path);
// Empty when the log is sound (times never decrease, ON and OFF alternate
// starting with ON, the transmitter is released at the end), else the fault.
std::string check_ptt_log(const std::vector<PttEvent>& events);

}  // namespace sigscope
