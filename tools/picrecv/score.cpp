/*
 * Brings the sent lines to the received width, then tries whole-pixel shifts on a band of rows and
 * keeps the one with the lowest mean squared error. That shift gives the error over the whole
 * picture, and blocks of 32 rows are shifted again around it to fit the slant. Without a full
 * received row or a sent line, the score keeps its defaults.
 */
#include "tools/picrecv/score.h"

#include <algorithm>
#include <cmath>

namespace picrecv {

Score score_picture(const std::vector<std::vector<float>>& sent, const std::vector<uint8_t>& received, int width) {
  Score best;
  const int rows = width > 0 ? int(received.size() / size_t(width)) : 0;
  if (rows == 0 || sent.empty()) return best;
  // The sent lines averaged over each received pixel's share of the line.
  std::vector<std::vector<float>> ref;
  for (const auto& line : sent) {
    std::vector<float> r(static_cast<size_t>(width));
    const double n = double(line.size());
    for (int x = 0; x < width; ++x) {
      double a = x * n / width, b = (x + 1) * n / width, sum = 0;
      // Each step ends at the next sent pixel's edge: with 3 sent pixels for 2 received, x = 0
      // takes pixel 0 whole and half of pixel 1, divided by 1.5.
      for (double p = a; p < b - 1e-9;) {
        double next = std::min(b, std::floor(p) + 1);
        sum += (next - p) * line[std::min(line.size() - 1, size_t(p))];
        p = next;
      }
      r[size_t(x)] = float(sum / (b - a));
    }
    ref.push_back(std::move(r));
  }
  auto at = [&](int x, int y) { return float(received[size_t(y) * size_t(width) + size_t(x)]); };
  auto error = [&](int dx, int dy, int y0, int y1, long& n) {
    double e = 0;
    n = 0;
    for (int y = y0; y < y1; ++y) {
      int sy = y + dy;
      if (sy < 0 || sy >= int(ref.size())) continue;
      const auto& r = ref[size_t(sy)];
      for (int x = 0; x < width; ++x) {
        // The remainder of a negative number is negative in C++, hence the added width: x = 0, dx
        // = -3 at width 1810 reads column 1807.
        double d = at(x, y) - r[size_t(((x + dx) % width + width) % width)];
        e += d * d;
      }
      n += width;
    }
    return e;
  };
  const int reach_x = width / 10;
  double lowest = -1;
  // Coarse search on a band of lines, then the whole picture at the best.
  const int band0 = rows / 4, band1 = std::min(rows, band0 + 40);
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -reach_x; dx <= reach_x; ++dx) {
      long n = 0;
      double e = error(dx, dy, band0, band1, n);
      // Means are compared, not sums, since a vertical shift past the sent lines leaves fewer
      // pixels to count.
      if (n > 0 && (lowest < 0 || e / double(n) < lowest)) lowest = e / double(n), best.shift_x = dx, best.shift_y = dy;
    }
  long n = 0;
  double e = error(best.shift_x, best.shift_y, 0, rows, n);
  best.rms_levels = n ? std::sqrt(e / double(n)) : 0;
  best.lines = int(n / width);
  // Slant: the best sub-pixel shift of blocks of 32 lines, fitted over the picture.
  std::vector<std::pair<double, double>> points;
  for (int y0 = 0; y0 + 32 <= rows; y0 += 32) {
    double err[9];
    for (int k = 0; k < 9; ++k) {
      long m = 0;
      err[k] = error(best.shift_x + k - 4, best.shift_y, y0, y0 + 32, m);
      if (m == 0) err[k] = 1e30;
    }
    int kmin = int(std::min_element(err, err + 9) - err);
    // A minimum at either end has no neighbour on one side for the parabola below.
    if (err[kmin] >= 1e30 || kmin == 0 || kmin == 8) continue;
    double den = err[kmin - 1] - 2 * err[kmin] + err[kmin + 1];
    // Vertex of the parabola through three errors: 4, 1, 2 give den 4 and sub 0.25, towards the
    // smaller neighbour.
    double sub = den > 0 ? 0.5 * (err[kmin - 1] - err[kmin + 1]) / den : 0;
    points.push_back({y0 + 16.0, kmin - 4 + sub});
  }
  if (points.size() >= 2) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0, m = double(points.size());
    for (auto [y, s] : points) sx += y, sy += s, sxx += y * y, sxy += y * s;
    double det = m * sxx - sx * sx;
    if (det > 0) best.slant_px_per_1000 = 1000 * (m * sxy - sx * sy) / det;
  }
  return best;
}

}  // namespace picrecv
