#include "tools/picrecv/picture_lines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <tuple>

namespace picrecv {

std::vector<float> render(const std::function<float(int64_t)>& grey, double t0, double period, int count, int width) {
  std::vector<float> out(size_t(count) * size_t(width));
  std::vector<double> prefix;
  const double px = period / width;
  for (int k = 0; k < count; ++k) {
    const double s = t0 + k * period;
    const int64_t n0 = int64_t(std::floor(s)), n1 = int64_t(std::ceil(s + period)) + 1;
    prefix.assign(size_t(n1 - n0 + 1), 0);
    std::vector<float> g(size_t(n1 - n0));
    for (int64_t n = n0; n < n1; ++n) {
      g[size_t(n - n0)] = grey(n);
      prefix[size_t(n - n0 + 1)] = prefix[size_t(n - n0)] + g[size_t(n - n0)];
    }
    // Integral of the sample-and-hold signal from n0 to x.
    auto integral = [&](double x) {
      double rel = x - double(n0);
      size_t i = std::min(size_t(rel), g.size() - 1);
      return prefix[i] + (rel - double(i)) * g[i];
    };
    float* line = &out[size_t(k) * size_t(width)];
    double left = integral(s);
    for (int i = 0; i < width; ++i) {
      double right = integral(s + (i + 1) * px);
      line[i] = float((right - left) / px);
      left = right;
    }
  }
  return out;
}

std::optional<double> measure_drift(const LineAt& line_at, int width, int count, int lag, int reach) {
  if (count < 12 || width < 16 || lag < 1 || lag >= count) return std::nullopt;
  const int pairs = count - lag, step = std::max(1, pairs / 400);
  std::vector<double> corr(size_t(2 * reach + 1), 0);
  double energy_a = 0, energy_b = 0;
  std::vector<float> a(static_cast<size_t>(width)), b(static_cast<size_t>(width));
  auto centred = [&](int k, std::vector<float>& v) {
    const float* line = line_at(k);
    double mean = 0;
    for (int x = 0; x < width; ++x) mean += line[x];
    mean /= width;
    for (int x = 0; x < width; ++x) v[size_t(x)] = float(line[x] - mean);
  };
  for (int k = 0; k < pairs; k += step) {
    centred(k, a);
    centred(k + lag, b);
    for (int x = 0; x < width; ++x) energy_a += double(a[size_t(x)]) * a[size_t(x)], energy_b += double(b[size_t(x)]) * b[size_t(x)];
    for (int s = -reach; s <= reach; ++s) {
      double c = 0;
      for (int x = 0; x < width; ++x) c += a[size_t(x)] * b[size_t(((x + s) % width + width) % width)];
      corr[size_t(s + reach)] += c;
    }
  }
  if (energy_a <= 0 || energy_b <= 0) return std::nullopt;
  size_t peak = 0;
  for (size_t i = 1; i < corr.size(); ++i)
    if (corr[i] > corr[peak]) peak = i;
  if (corr[peak] / std::sqrt(energy_a * energy_b) < 0.25 || peak == 0 || peak + 1 == corr.size()) return std::nullopt;
  double l = corr[peak - 1], c = corr[peak], r = corr[peak + 1], den = l - 2 * c + r;
  double shift = double(peak) - reach + (den < 0 ? 0.5 * (l - r) / den : 0);
  return shift / lag;
}

std::optional<Margin> find_margin(const LineAt& line_at, int width, int count) {
  if (count < 4 || width < 100) return std::nullopt;
  // A column is steady white when it is white in three lines of four or
  // more, steady black likewise; averaged over a few neighbouring columns
  // against the noise. Chart content crosses a column now and then, a
  // margin never. A few hundred lines spread over the picture tell.
  enum Kind : char { other, white, black };
  std::vector<Kind> kind(static_cast<size_t>(width));
  const int half = std::max(1, width / 400), step = std::max(1, count / 400);
  std::vector<const float*> rows;
  for (int k = 0; k < count; k += step) rows.push_back(line_at(k));
  std::vector<float> column;
  for (int x = 0; x < width; ++x) {
    column.clear();
    for (const float* line : rows) {
      double sum = 0;
      for (int d = -half; d <= half; ++d) sum += line[((x + d) % width + width) % width];
      column.push_back(float(sum / (2 * half + 1)));
    }
    auto quantile = [&](int quarter) {
      std::nth_element(column.begin(), column.begin() + long(column.size()) * quarter / 4, column.end());
      return column[column.size() * size_t(quarter) / 4];
    };
    kind[size_t(x)] = quantile(1) > 0.7f ? white : quantile(3) < 0.3f ? black : other;
  }
  auto at = [&](const auto& v, int x) { return v[size_t((x % width + width) % width)]; };
  // Circular runs of one kind: (start, length).
  std::vector<std::tuple<Kind, int, int>> runs;
  int first = 0;
  while (first < width && kind[size_t(first)] == kind[size_t(width - 1)]) ++first;
  if (first == width) return std::nullopt;  // one kind everywhere: nothing to align on
  for (int x = first; x < first + width;) {
    const Kind k = at(kind, x);
    int len = 0;
    while (len < width && at(kind, x + len) == k) ++len;
    runs.push_back({k, x % width, len});
    x += len;
  }
  // The fax margin: a steady white stripe of a few per cent of the line
  // with steady black beside it (the frame of the chart), the line start
  // at its middle. Stripes of other colours (a grey wedge, the spaces of a
  // grid) do not have that pair.
  const int gap = std::max(2, width / 200), min_black = std::max(2, width / 200);
  auto black_beside = [&](size_t i, int dir) {
    // The black run next to run i, across a short transition of other columns.
    for (int hop = 1; hop <= 2; ++hop) {
      const int n = int(runs.size()), j = ((int(i) + dir * hop) % n + n) % n;
      const auto& [k, s, len] = runs[size_t(j)];
      if (k == black) return len >= min_black ? std::min(len, width / 20) : 0;
      if (k != other || len > gap) return 0;
    }
    return 0;
  };
  double best_score = 0, best_at = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const auto& [k, s, len] = runs[i];
    if (k != white || len < width / 50 || len > width / 8) continue;
    const int left = black_beside(i, -1), right = black_beside(i, +1);
    if (left == 0 && right == 0) continue;
    const double score = (left > 0 && right > 0 ? width : 0) + len + left + right;
    if (score > best_score) best_score = score, best_at = s + len / 2.0;
  }
  if (best_score > 0) return Margin{std::fmod(best_at, width), true};
  // No such pair: the middle of the widest steady stripe is a guess.
  int widest = 0;
  for (const auto& [k, s, len] : runs)
    if (k != other && len > widest && len < width) widest = len, best_at = s + len / 2.0;
  if (widest < width / 100) return std::nullopt;
  return Margin{std::fmod(best_at, width), false};
}

}  // namespace picrecv
