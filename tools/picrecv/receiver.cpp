#include "tools/picrecv/receiver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <tuple>

namespace picrecv {

namespace {

constexpr double kMinToneS = 1.5;    // a control signal lasts 3 s or more
constexpr double kToneGapS = 4;      // a control signal drowned in a fade
constexpr double kFadedContrast = 20;  // noise alone peaks at about 10 times the median
constexpr double kRpmSearchS = 6;    // phasing folded at each drum speed
constexpr int kMaxSearchLines = 40;  // lines after the start signal to find phasing
constexpr int kMaxLines = 32767;
constexpr double kWideClickFraction = 0.0003;
constexpr double kNoiseSmoothingPx = 0.9;
constexpr double kSignalLostS = 60;     // the WPC header's height is 16 bits, signed
constexpr int64_t kClickBlock = 3 * 1024;

std::string format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Least-squares line through (k, p): p = a + b k.
std::pair<double, double> fit_line(const std::vector<std::pair<int, double>>& points) {
  double n = double(points.size()), sk = 0, sp = 0, skk = 0, skp = 0;
  for (auto [k, p] : points) sk += k, sp += p, skk += double(k) * k, skp += double(k) * p;
  double det = n * skk - sk * sk;
  if (points.size() < 2 || det == 0) return {points.empty() ? 0 : points[0].second, 0};
  double b = (n * skp - sk * sp) / det;
  return {(sp - b * sk) / n, b};
}

// The same without the points more than `reach` samples off the first fit
// (the first phasing line may run into the start signal's last white half).
std::pair<double, double> robust_fit(const std::vector<std::pair<int, double>>& points, double reach = 3) {
  auto [a, b] = fit_line(points);
  std::vector<std::pair<int, double>> kept;
  for (auto [k, p] : points)
    if (std::fabs(p - (a + b * k)) <= reach) kept.push_back({k, p});
  if (kept.size() >= 2 && kept.size() < points.size()) return fit_line(kept);
  return {a, b};
}

// The middle of five without sorting: the middle two of the first four,
// then the middle of those and the fifth.
float median5(float a, float b, float c, float d, float e) {
  const float lo = std::max(std::min(a, b), std::min(c, d)), hi = std::min(std::max(a, b), std::max(c, d));
  return std::max(std::min(lo, hi), std::min(std::max(lo, hi), e));
}

// The median of v[i - 2 .. i + 2], the ends repeated beyond v.
float median5_at(const std::vector<float>& v, int64_t i) {
  const int64_t last = int64_t(v.size()) - 1;
  if (i >= 2 && i + 2 <= last) {
    const float* p = &v[size_t(i)];
    return median5(p[-2], p[-1], p[0], p[1], p[2]);
  }
  auto at = [&](int64_t k) { return v[size_t(std::clamp<int64_t>(k, 0, last))]; };
  return median5(at(i - 2), at(i - 1), at(i), at(i + 1), at(i + 2));
}

double median(std::vector<float>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

int fax_width(int ioc) {
  int w = int(std::lround(std::numbers::pi * ioc));
  return w & ~1;
}

Receiver::Receiver(const ReceiverSettings& settings, double work_rate_hz)
    : settings_(settings), rate_(work_rate_hz), tones_(work_rate_hz), video_(settings.spill_dir) {
  if (settings_.now) {
    ioc_ = settings_.ioc;
    rpm_ = rpm_or_default();
    line_samples_ = 60 / rpm_ * rate_ * (1 + settings_.ppm * 1e-6);
    begin_picture(0, false);
  }
}

double Receiver::rpm_or_default() const { return settings_.rpm > 0 ? settings_.rpm : 120; }

void Receiver::note(const std::string& text) {
  if (on_note) on_note(text);
}

float Receiver::level(float hz) const {
  double g = (hz - offset_hz_ - settings_.black_hz) / (settings_.white_hz - settings_.black_hz);
  // A click of the discriminator in noise may land anywhere; limiting it
  // near the grey range keeps it from spoiling the pixel it falls in.
  return float(std::clamp(g, -0.05, 1.05));
}

float Receiver::grey(int64_t n) const {
  if (hz_.empty()) return 0;
  return level(hz_[size_t(std::clamp<int64_t>(n - base_, 0, int64_t(hz_.size()) - 1))]);
}

void Receiver::trim(int64_t keep_from) {
  if (keep_from <= base_) return;
  size_t drop = size_t(std::min<int64_t>(keep_from - base_, int64_t(hz_.size())));
  hz_.erase(hz_.begin(), hz_.begin() + long(drop));
  wide_.erase(wide_.begin(), wide_.begin() + long(drop));
  base_ += int64_t(drop);
}

RxStatus Receiver::status() const {
  RxStatus s;
  s.state = state_;
  s.rpm = rpm_;
  s.ioc = ioc_;
  s.offset_hz = offset_hz_;
  if (line_samples_ > 0 && rpm_ > 0) s.ppm = (line_samples_ / (60 / rpm_ * rate_) - 1) * 1e6;
  if (state_ == RxState::picture && line_samples_ > 0)
    s.line = std::max(0, int((double(base_ + int64_t(hz_.size())) - first_line_) / line_samples_));
  return s;
}

void Receiver::feed(const float* hz, const float* wide_hz, size_t count) {
  hz_.insert(hz_.end(), hz, hz + count);
  wide_.insert(wide_.end(), wide_hz, wide_hz + count);
  const int64_t end = base_ + int64_t(hz_.size());
  while (next_block_ + int64_t(ToneDetector::kBlock) <= end) {
    track_signal(next_block_, wide_.data() + (next_block_ - base_));
    // (a picture that ended there has trimmed the buffer: index it anew)
    on_block(next_block_, tones_.analyse(wide_.data() + (next_block_ - base_)));
    next_block_ += int64_t(ToneDetector::kBlock);
  }
  if (state_ == RxState::phasing) search_phasing();
  if (state_ == RxState::picture) {
    filter_video(false);
    stream_lines();
  }
  if (state_ == RxState::picture && line_samples_ > 0 && (double(end) - first_line_) / line_samples_ > kMaxLines + 1) {
    note("picture reached the largest height a WPC file holds");
    end_picture(int64_t(first_line_ + kMaxLines * line_samples_), false);
  }
  int64_t keep = next_block_ - int64_t(ToneDetector::kBlock);
  if (state_ == RxState::picture) keep = std::min(keep, filtered_ - int64_t(kernel_.size() / 2) - 2);
  if (state_ != RxState::phasing) trim(keep);
  if (const std::string problem = video_.take_problem(); !problem.empty()) note(problem);
}

void Receiver::on_block(int64_t at, const ToneBlock& block) {
  // A fade may drown a control signal for a few seconds: blocks in which
  // it still stands out of the noise count for it, and a gap of up to
  // kToneGapS leaves the run open. The offset comes from clear blocks only.
  const bool near = run_.blocks > 0 && std::fabs(block.hz - run_.hz()) < 25;
  const bool same = near && (block.tone || block.contrast > kFadedContrast);
  if (same) {
    run_.gap = 0;
    if (state_ == RxState::phasing && pulses_.empty() && run_.announced) state_ = RxState::start;
  } else {
    if (run_.blocks > 0 && state_ == RxState::start) {
      // The start signal has ended within the last tone block; phasing
      // follows (an alternation never passes for a phasing pulse). Should
      // the signal come back out of a fade, the start goes on.
      tone_end_ = at - int64_t(ToneDetector::kBlock);
      state_ = RxState::phasing;
      pulses_.clear();
      misses_ = searched_ = 0;
      rpm_ = settings_.rpm;
      line_samples_ = 0;
      trim(tone_end_);
    }
    const bool open = run_.blocks > 0 && !block.tone && double(++run_.gap * ToneDetector::kBlock) <= kToneGapS * rate_;
    if (open) return;
    run_ = ToneRun{};
    if (!block.tone) return;
    run_.first = at;
  }
  run_.blocks += 1;
  run_.hz_sum += block.hz;
  if (block.tone) run_.clear += 1, run_.mean_sum += block.mean_hz;
  if (run_.blocks != int64_t(std::ceil(kMinToneS * rate_ / double(ToneDetector::kBlock)))) return;
  const double hz = run_.hz();
  const int ioc = std::fabs(hz - 300) < 30 ? 576 : std::fabs(hz - 675) < 35 ? 288 : 0;
  if (ioc) {
    if (state_ == RxState::phasing || state_ == RxState::picture) end_picture(signal_start(), false);
    state_ = RxState::start;
    saw_start_ = true;
    ioc_ = ioc;
    // Black and white alternate evenly: their mean is the centre.
    offset_hz_ = run_.mean_sum / double(run_.clear) - (settings_.black_hz + settings_.white_hz) / 2;
    run_.announced = true;
    note(format("start signal %.0f Hz: IOC %d, carrier offset %+.1f Hz", hz, ioc, offset_hz_));
  } else if (state_ != RxState::waiting) {
    note(format("stop signal %.0f Hz", hz));
    if (state_ == RxState::phasing || state_ == RxState::picture) end_picture(signal_start(), true);
    state_ = RxState::waiting;
  }
}

void Receiver::track_signal(int64_t at, const float* hz) {
  // A fax signal keeps the discriminator within the grey range; noise
  // alone spreads it over the whole working band. A picture whose signal
  // has been gone for a minute (a stop signal missed) ends where it went.
  const double low = std::min(settings_.black_hz, settings_.white_hz) + offset_hz_ - 250;
  const double high = std::max(settings_.black_hz, settings_.white_hz) + offset_hz_ + 250;
  size_t inside = 0;
  for (size_t n = 0; n < ToneDetector::kBlock; ++n) inside += hz[n] >= low && hz[n] <= high;
  if (inside >= ToneDetector::kBlock / 2) {
    lost_since_ = -1;
    return;
  }
  if (lost_since_ < 0) lost_since_ = at;
  if (state_ == RxState::picture && double(at - lost_since_) > kSignalLostS * rate_) {
    note("signal lost: picture ended");
    end_picture(lost_since_, false);
    lost_since_ = -1;
  }
}

int64_t Receiver::signal_start() const {
  // A block counts as tone when the tone fills most of it: the signal
  // began within half a block of the run's first block.
  return run_.first + int64_t(ToneDetector::kBlock / 2);
}

bool Receiver::choose_rpm() {
  // Folded at its own period the phasing shows one sharp white pulse; at
  // twice the period two (nearly as sharp), at other periods a smear. The
  // shortest period whose contrast is close to the best is the speed.
  const int bins = 200, box = 10;
  double best = 0;
  std::vector<double> contrast;
  for (double rpm : kDrumSpeeds) {
    const double period = 60 / rpm * rate_ * (1 + settings_.ppm * 1e-6);
    std::vector<double> sum(bins), n(bins);
    const int64_t stop = tone_end_ + int64_t(kRpmSearchS * rate_);
    for (int64_t s = tone_end_; s < stop; s += 2) {
      double phase = std::fmod(double(s - tone_end_), period) / period;
      int b = std::min(bins - 1, int(phase * bins));
      sum[size_t(b)] += grey(s), n[size_t(b)] += 1;
    }
    double total = 0, count = 0;
    for (int b = 0; b < bins; ++b) total += sum[size_t(b)], count += n[size_t(b)];
    double c = 0;
    for (int b = 0; b < bins; ++b) {
      double bs = 0, bn = 0;
      for (int k = 0; k < box; ++k) bs += sum[size_t((b + k) % bins)], bn += n[size_t((b + k) % bins)];
      if (bn == 0 || count - bn <= 0) continue;
      c = std::max(c, bs / bn - (total - bs) / (count - bn));
    }
    contrast.push_back(c);
    best = std::max(best, c);
  }
  if (best < 0.3) return false;
  double pick = 0;
  for (size_t i = 0; i < contrast.size(); ++i)
    if (contrast[i] >= 0.8 * best) pick = std::max(pick, kDrumSpeeds[i]);
  rpm_ = pick;
  return true;
}

void Receiver::search_phasing() {
  const int64_t end = base_ + int64_t(hz_.size());
  if (rpm_ <= 0) {
    if (end < tone_end_ + int64_t(kRpmSearchS * rate_)) return;
    if (!choose_rpm()) {
      rpm_ = 120;
      note("no phasing signal: 120 rpm assumed");
    }
    line_samples_ = 60 / rpm_ * rate_ * (1 + settings_.ppm * 1e-6);
  }
  if (line_samples_ <= 0) line_samples_ = 60 / rpm_ * rate_ * (1 + settings_.ppm * 1e-6);
  const double period = line_samples_, width = 0.05 * period, guard = 0.01 * period;
  // Best pulse start in [lo, hi): white box against the black rest of the line.
  auto search = [&](double lo, double hi, double& at) {
    const int64_t n0 = int64_t(std::floor(lo)), n1 = int64_t(std::ceil(hi + period));
    std::vector<double> prefix(size_t(n1 - n0 + 1), 0);
    for (int64_t n = n0; n < n1; ++n) prefix[size_t(n - n0 + 1)] = prefix[size_t(n - n0)] + grey(n);
    auto mean = [&](double a, double b) {
      int64_t ia = int64_t(a) - n0, ib = int64_t(b) - n0;
      return (prefix[size_t(ib)] - prefix[size_t(ia)]) / double(std::max<int64_t>(1, ib - ia));
    };
    double best = -1;
    std::vector<double> score;
    for (int64_t p = int64_t(std::ceil(lo)); p < int64_t(hi); ++p) {
      double pulse = mean(double(p), double(p) + width), rest = mean(double(p) + width + guard, double(p) + period - guard);
      double s = pulse > 0.5 && rest < 0.4 ? pulse - rest : -1;
      score.push_back(s);
      if (s > best) best = s, at = double(p);
    }
    if (best < 0.3) return false;
    size_t i = size_t(at - std::ceil(lo));
    if (i > 0 && i + 1 < score.size() && score[i - 1] > 0 && score[i + 1] > 0) {
      double a = score[i - 1], c = score[i], d = score[i + 1], den = a - 2 * c + d;
      if (den < 0) at += 0.5 * (a - d) / den;
    }
    return true;
  };
  for (;;) {
    if (pulses_.empty()) {
      const double lo = double(tone_end_) + searched_ * period;
      if (double(end) < lo + 2.1 * period) return;
      double at = 0;
      if (search(lo, lo + period, at)) {
        pulses_.push_back({0, at});
      } else if (++searched_ > kMaxSearchLines) {
        note("no phasing signal: line start taken from the picture");
        begin_picture(double(tone_end_), false);
        return;
      }
      continue;
    }
    auto [a, b] = pulses_.size() >= 2 ? robust_fit(pulses_, 6) : std::pair{pulses_[0].second, period};
    const int k = pulses_.back().first + 1 + misses_;
    const double predicted = a + b * k;
    if (double(end) < predicted + period / 8 + 1.1 * period) return;
    double at = 0;
    // Once the period is known a pulse must sit where it is expected: a
    // picture line with a white margin and dark content is no phasing line.
    const double tolerance = pulses_.size() >= 3 ? std::max(6.0, 0.003 * period) : period / 8;
    if (search(predicted - period / 8, predicted + period / 8, at) && std::fabs(at - predicted) <= tolerance) {
      pulses_.push_back({k, at});
      misses_ = 0;
      continue;
    }
    // A fade may hide a few phasing lines; the picture's lines do not
    // show a pulse just where it is due, so waiting costs nothing.
    if (++misses_ < std::max(2, int(kToneGapS * rate_ / period))) continue;
    // Phasing is over: fit the pulse starts again without the outliers.
    auto [a1, b1] = robust_fit(pulses_, 6);
    std::vector<double> residual;
    for (auto [kk, p] : pulses_) residual.push_back(std::fabs(p - (a1 + b1 * kk)));
    std::vector<std::pair<int, double>> kept;
    for (size_t i = 0; i < pulses_.size(); ++i)
      if (residual[i] < 3) kept.push_back(pulses_[i]);
    if (kept.size() >= 2) std::tie(a1, b1) = fit_line(kept);
    if (pulses_.size() >= 5 && kept.size() >= 3) line_samples_ = b1;
    // The carrier offset from the phasing's black and white levels.
    std::vector<float> white, black;
    for (auto [kk, p] : kept) {
      for (double x = p + 0.2 * width; x < p + 0.8 * width; x += 2) white.push_back(hz_[size_t(int64_t(x) - base_)]);
      for (double x = p + 0.15 * period; x < p + 0.9 * period; x += 8) black.push_back(hz_[size_t(int64_t(x) - base_)]);
    }
    if (kept.size() >= 3)
      offset_hz_ = (median(white) + median(black)) / 2 - (settings_.black_hz + settings_.white_hz) / 2;
    const int last = pulses_.back().first;
    note(format("phasing: %zu lines at %.0f rpm, line period %+.1f ppm, carrier offset %+.1f Hz", pulses_.size(),
                rpm_, (line_samples_ / (60 / rpm_ * rate_) - 1) * 1e6, offset_hz_));
    begin_picture(a1 + b1 * (last + 1), true);
    return;
  }
}

void Receiver::begin_picture(double first_line, bool aligned) {
  state_ = RxState::picture;
  first_line_ = first_line;
  aligned_ = aligned;
  stream_start_ = aligned ? first_line : -1;
  streamed_ = 0;
  const double sigma = kNoiseSmoothingPx * line_samples_ / fax_width(ioc_);
  const int half = int(std::ceil(3 * sigma));
  kernel_.resize(size_t(2 * half + 1));
  double total = 0;
  for (int j = -half; j <= half; ++j) total += kernel_[size_t(j + half)] = float(std::exp(-0.5 * j * j / (sigma * sigma)));
  for (float& k : kernel_) k = float(k / total);
  filtered_ = int64_t(std::floor(first_line));
  video_.reset(filtered_, (settings_.black_hz + settings_.white_hz) / 2);
  clicks_.clear();
  trim(filtered_ - half - 2);
}

void Receiver::filter_video(bool to_end) {
  // Clicks last a sample or two whatever the pixel rate: a median of five
  // takes them out. In noise a Gaussian of 0.9 pixels then averages the
  // noise left over the pixel and its neighbours. Each output sample waits
  // for the samples after it, unless the picture ends here.
  const int64_t end = base_ + int64_t(hz_.size()), half = int64_t(kernel_.size() / 2);
  const int64_t stop = to_end ? end : end - half - 2;
  if (stop <= filtered_ || hz_.empty()) return;
  medians_.resize(size_t(stop - filtered_ + 2 * half));
  for (int64_t n = filtered_ - half; n < stop + half; ++n) medians_[size_t(n - filtered_ + half)] = median5_at(hz_, n - base_);
  // The wide filter's clicks: noise outside the grey range.
  const double low = std::min(settings_.black_hz, settings_.white_hz) + offset_hz_ - 250;
  const double high = std::max(settings_.black_hz, settings_.white_hz) + offset_hz_ + 250;
  for (int64_t n = filtered_; n < stop; ++n) {
    const float* m = &medians_[size_t(n - filtered_)];
    float sum = 0;
    for (size_t j = 0; j < kernel_.size(); ++j) sum += kernel_[j] * m[j];
    video_.push(sum, median5_at(wide_, n - base_));
    const int64_t i = n - video_.first();
    if (i % 3) continue;
    if (size_t(i / kClickBlock) >= clicks_.size()) clicks_.push_back(0);
    const float f = wide_[size_t(std::clamp<int64_t>(n - base_, 0, int64_t(wide_.size()) - 1))];
    clicks_.back() += f < low || f > high;
  }
  filtered_ = stop;
}

void Receiver::end_picture(int64_t end, bool stopped) {
  const RxState was = state_;
  state_ = RxState::waiting;
  if (was != RxState::picture) return;
  const int width = fax_width(ioc_);
  const double nominal = 60 / rpm_ * rate_;
  double t0 = first_line_, period = line_samples_;
  // The wide filter keeps the finest detail, but in noise its clicks cost
  // more than the detail gains: it is used when it clicks rarely (counted
  // to the picture's end, its last block whole).
  filter_video(true);
  const int64_t checked_to = std::min(end, video_.end()) - video_.first();
  int64_t clicks = 0, checked = 0;
  for (size_t b = 0; b < clicks_.size() && int64_t(b) * kClickBlock < checked_to; ++b) {
    clicks += clicks_[b];
    checked += (std::min(checked_to, int64_t(b + 1) * kClickBlock) - int64_t(b) * kClickBlock + 2) / 3;
  }
  const bool wide = checked > 0 && double(clicks) / double(checked) < kWideClickFraction;
  auto grey_fn = [this, wide](int64_t n) { return level(wide ? video_.wide(n) : video_.narrow(n)); };
  auto lines_in = [&] { return std::clamp(int(std::floor((double(end) - t0) / period)), 0, kMaxLines); };
  int count = lines_in();
  // Lines rendered one by one as the refinement asks for them.
  auto lines_at = [&](double start, double line_period) {
    return [&grey_fn, start, line_period, width, rows = std::map<int, std::vector<float>>()](int k) mutable {
      auto [row, fresh] = rows.try_emplace(k);
      if (fresh) row->second = render(grey_fn, start + k * line_period, line_period, 1, width);
      return static_cast<const float*>(row->second.data());
    };
  };
  // The picture's own line-to-line alignment refines the period.
  // Lines 32 apart catch a large drift; once it is small, lines up to 200
  // apart measure it finely.
  bool fine = false;
  for (int pass = 0; pass < 6 && count >= 12; ++pass) {
    auto drift = fine ? measure_drift(lines_at(t0, period), width, count, std::min(200, count / 2), 8)
                      : measure_drift(lines_at(t0, period), width, count, std::min(32, count / 3), 24);
    if (!drift) break;
    if (std::fabs(*drift) < (fine ? 0.0002 : 0.02)) {
      if (fine) break;
      fine = true;
    }
    period *= 1 + *drift / width;
    count = lines_in();
  }
  if (!aligned_ && count >= 4) {
    if (auto margin = find_margin(lines_at(t0, period), width, count)) {
      t0 += margin->column / width * period;
      count = lines_in();
      if (!margin->paired) note("no white margin beside a black one: the line start is a guess");
    } else {
      note("no margin found: the line start is where reception began");
    }
  }
  if (count <= 0) {
    note("picture ended before its first line");
    return;
  }
  ReceivedPicture p;
  p.width = width;
  p.ioc = ioc_;
  p.rpm = rpm_;
  p.lines = count;
  p.start_s = t0 / rate_;
  p.ppm = (period / nominal - 1) * 1e6;
  p.offset_hz = offset_hz_;
  p.stopped = stopped;
  p.grey.resize(size_t(count) * size_t(width));
  for (int k = 0; k < count; ++k) {
    const std::vector<float> line = render(grey_fn, t0 + k * period, period, 1, width);
    for (int x = 0; x < width; ++x)
      p.grey[size_t(k) * size_t(width) + size_t(x)] = uint8_t(std::clamp(std::lround(line[size_t(x)] * 15), 0L, 15L));
  }
  line_samples_ = period;
  ++pictures_;
  trim(end);
  if (on_picture) on_picture(std::move(p));
}

std::vector<float> Receiver::render_so_far(double start, int count) {
  // The narrow filter's output, as for a picture in noise: whether the wide
  // one is clean enough is only known from the whole picture.
  auto grey_fn = [this](int64_t n) { return level(video_.narrow(n)); };
  return render(grey_fn, start, line_samples_, count, fax_width(ioc_));
}

void Receiver::stream_lines() {
  if (!on_line || line_samples_ <= 0) return;
  const double end = double(base_ + int64_t(hz_.size())), period = line_samples_;
  const int width = fax_width(ioc_);
  if (stream_start_ < 0) {
    // Without phasing, the margins of the first lines give the line start
    // (the whole picture gives it again at the end).
    constexpr int kMarginLines = 16;
    if (end < first_line_ + (kMarginLines + 1) * period) return;
    const auto margin = find_margin(render_so_far(first_line_, kMarginLines), width, kMarginLines);
    stream_start_ = first_line_ + (margin ? margin->column / width * period : 0);
  }
  // A line is rendered once the filters have the samples after it.
  while (streamed_ < kMaxLines && end >= stream_start_ + (streamed_ + 2) * period) {
    const std::vector<float> line = render_so_far(stream_start_ + streamed_ * period, 1);
    std::vector<uint8_t> grey(line.size());
    for (size_t i = 0; i < line.size(); ++i) grey[i] = uint8_t(std::clamp(std::lround(line[i] * 15), 0L, 15L));
    ReceivedPicture head;
    head.width = width;
    head.ioc = ioc_;
    head.rpm = rpm_;
    head.lines = ++streamed_;
    head.start_s = stream_start_ / rate_;
    head.ppm = (period / (60 / rpm_ * rate_) - 1) * 1e6;
    head.offset_hz = offset_hz_;
    on_line(head, grey.data());
  }
}

void Receiver::finish() {
  if (state_ == RxState::picture) end_picture(base_ + int64_t(hz_.size()), false);
  else if (state_ == RxState::phasing && !pulses_.empty()) note("input ended during phasing: no picture lines");
  state_ = RxState::waiting;
}

}  // namespace picrecv
