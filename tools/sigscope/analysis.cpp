/*
 * Measures recorded samples and checks transmitter logs. Frequency work rests on a sorted list of
 * interpolated zero crossings, found once and then searched for each time range. Keying is
 * recovered by reducing the samples to an envelope and reporting where it changes state, either
 * against a given level or against levels taken from the recording itself. Log reading checks only
 * the syntax of each line; order and alternation are judged in a separate step.
 */
#include "tools/sigscope/analysis.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sigscope {

std::vector<double> zero_crossings(const std::vector<float>& s, uint32_t rate_hz) {
  std::vector<double> out;
  for (size_t n = 1; n < s.size(); ++n) {
    // Zero counts as positive, so a sample of exactly 0 cannot produce two crossings on the way
    // through.
    bool a = s[n - 1] >= 0, b = s[n] >= 0;
    if (a == b || s[n - 1] == s[n]) continue;
    // From 0.3 to -0.1 the crossing lies 0.3 / 0.4 = 0.75 of the way to the second sample.
    double frac = double(s[n - 1]) / double(s[n - 1] - s[n]);
    out.push_back((double(n - 1) + frac) / rate_hz);
  }
  return out;
}

// Crossings must be sorted. Five of them spanning 2.5 ms are four half cycles: 4 / (2 x 0.0025) =
// 800 Hz.
double frequency_hz(const std::vector<double>& crossings, double from_s, double to_s) {
  auto first = std::lower_bound(crossings.begin(), crossings.end(), from_s);
  auto last = std::lower_bound(crossings.begin(), crossings.end(), to_s);
  if (last - first < 3) return 0;
  double span = *(last - 1) - *first;
  return double(last - first - 1) / (2 * span);
}

std::vector<FrequencyPoint> track(const std::vector<float>& s, uint32_t rate_hz, double window_s, double min_amplitude) {
  std::vector<FrequencyPoint> out;
  auto crossings = zero_crossings(s, rate_hz);
  size_t window = std::max<size_t>(1, size_t(window_s * rate_hz));
  // A remainder shorter than one window at the end is not reported.
  for (size_t begin = 0; begin + window <= s.size(); begin += window) {
    float peak = 0;
    for (size_t n = begin; n < begin + window; ++n) peak = std::max(peak, std::fabs(s[n]));
    double t = double(begin) / rate_hz;
    out.push_back({t, peak < min_amplitude ? 0.0 : frequency_hz(crossings, t, t + window_s)});
  }
  return out;
}

std::vector<Edge> envelope_edges(const std::vector<float>& s, uint32_t rate_hz, double threshold, double hold_s) {
  std::vector<Edge> out;
  // The deque holds indices with falling magnitudes, so its front is the maximum of the last
  // `hold` samples. The centred maximum stretches a mark by about half a hold at each end: 1 ms
  // for 2 ms.
  size_t hold = std::max<size_t>(1, size_t(hold_s * rate_hz));
  // Centred running maximum of |x| over `hold` samples (monotonic deque).
  std::deque<size_t> q;
  bool on = false;
  // Runs half a hold past the end so that the centre reaches the last sample. A tone still on
  // there gets no closing OFF.
  for (size_t n = 0; n < s.size() + hold / 2; ++n) {
    if (n < s.size()) {
      while (!q.empty() && std::fabs(s[q.back()]) <= std::fabs(s[n])) q.pop_back();
      q.push_back(n);
    }
    if (n < hold / 2) continue;
    size_t centre = n - hold / 2;
    while (!q.empty() && q.front() + hold <= n) q.pop_front();
    float env = q.empty() ? 0.0f : std::fabs(s[q.front()]);
    bool now = env >= threshold;
    if (now != on) out.push_back({double(centre) / rate_hz, now});
    on = now;
  }
  return out;
}

std::vector<Edge> adaptive_edges(const std::vector<float>& s, uint32_t rate_hz, double window_s) {
  std::vector<Edge> out;
  size_t window = std::max<size_t>(2, size_t(window_s * rate_hz));
  if (s.size() < window) return out;
  // Running mean square over `window` samples, centred.
  std::vector<float> env(s.size() - window + 1);
  double sum = 0;
  for (size_t n = 0; n < s.size(); ++n) {
    sum += double(s[n]) * s[n];
    if (n >= window) sum -= double(s[n - window]) * s[n - window];
    // Rounding in the running sum can leave it slightly below zero, which the square root must not
    // see.
    if (n + 1 >= window) env[n + 1 - window] = float(std::sqrt(std::max(0.0, sum) / double(window)));
  }
  // The floor is the 10th percentile (keying leaves gaps at least that
  // often, or the recording has lead-in silence); the level the largest
  // envelope, so a single short element still counts. Without that much
  // contrast the tone is steady and the floor is silence.
  std::vector<float> sorted = env;
  const size_t k = (sorted.size() - 1) / 10;
  // Works on a copy because it reorders, while the edge search needs the envelope in time order.
  std::nth_element(sorted.begin(), sorted.begin() + long(k), sorted.end());
  float low = sorted[k];
  const float high = *std::max_element(env.begin(), env.end());
  if (high < 1.5f * low) low = 0;
  if (high <= 0) return out;
  // With a floor of 0.1 and a level of 0.5, the tone switches on at 0.34 and off below 0.26.
  const float on_level = low + 0.6f * (high - low), off_level = low + 0.4f * (high - low);
  bool on = false;
  for (size_t i = 0; i < env.size(); ++i) {
    bool now = on ? env[i] >= off_level : env[i] >= on_level;
    if (now != on) out.push_back({double(i + window / 2) / rate_hz, now});
    on = now;
  }
  // A dip or a blip shorter than two windows is noise, not keying.
  std::vector<Edge> kept;
  // Removes both edges of a short interval, so ON and OFF still alternate. With 5 ms windows, ON
  // 1.000, OFF 1.100, ON 1.104, OFF 1.200 becomes ON 1.000, OFF 1.200.
  for (const Edge& e : out) {
    if (!kept.empty() && e.time_s - kept.back().time_s < 2 * window_s)
      kept.pop_back();
    else
      kept.push_back(e);
  }
  return kept;
}

float max_step(const std::vector<float>& s, size_t from, size_t to) {
  float m = 0;
  // Starts at 1 at the earliest, since each sample is compared with the one before it.
  for (size_t n = std::max<size_t>(from, 1); n < std::min(to, s.size()); ++n) m = std::max(m, std::fabs(s[n] - s[n - 1]));
  return m;
}

Line fit_line(const std::vector<double>& x, const std::vector<double>& y) {
  double n = double(x.size()), sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < x.size(); ++i) sx += x[i], sy += y[i], sxx += x[i] * x[i], sxy += x[i] * y[i];
  Line l;
  double d = n * sxx - sx * sx;
  // Zero when there are no points or all x are 0, for instance; the line then stays y = 0. `y`
  // needs at least as many values as `x`.
  if (d == 0) return l;
  l.b = (n * sxy - sx * sy) / d;
  l.a = (sy - l.b * sx) / n;
  return l;
}

std::vector<PttEvent> read_ptt_log(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot open");
  std::vector<PttEvent> out;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    double t;
    std::string state, extra;
    // Blank lines and trailing words are rejected too.
    if (!(words >> t >> state) || (state != "ON" && state != "OFF") || (words >> extra))
      throw std::runtime_error(path + ":" + std::to_string(number) + ": expected \"<seconds> ON|OFF\"");
    out.push_back({t, state == "ON"});
  }
  return out;
}

std::string check_ptt_log(const std::vector<PttEvent>& events) {
  for (size_t i = 0; i < events.size(); ++i) {
    if (i > 0 && events[i].time_s < events[i - 1].time_s) return "time goes back at entry " + std::to_string(i + 1);
    // Even indices must be ON. Equal times pass, and so does an empty log.
    if (events[i].on != (i % 2 == 0)) return "ON and OFF do not alternate at entry " + std::to_string(i + 1);
  }
  if (!events.empty() && events.back().on) return "the transmitter is not released at the end";
  return "";
}

}  // namespace sigscope
