#include "tools/wpctool/demo_chart.h"

#include <cmath>

// White paper with a border, a latitude/longitude grid, two pressure
// systems drawn as isobars, a coastline-like band and a 16-step grey scale
// along the bottom: every grey level and sharp edges in both directions.
WpcPicture make_demo_chart(int width, int height) {
  WpcPicture p;
  p.header.width = int16_t(width);
  p.header.height = int16_t(height);
  p.header.rpm = 120;
  p.lines_present = height;
  p.grey.assign(size_t(width) * size_t(height), 15);
  const double lows[2][3] = {{0.32, 0.40, 1.0}, {0.70, 0.55, -1.0}};
  const int ramp_top = height - height / 10;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t v = 15;
      const double u = double(x) / width, w = double(y) / height;
      double pressure = 0;
      for (const auto& c : lows) {
        const double d = std::hypot((u - c[0]) * width, (w - c[1]) * height) / (0.12 * height);
        pressure += c[2] * std::exp(-d * d / 2);
      }
      // Isobars only where a system stands out of the flat background.
      const double iso = std::fabs(std::remainder(pressure * 8, 1.0));
      if (std::fabs(pressure) > 0.06 && iso < 0.06) v = 0;
      if (x % (width / 8) == 0 || y % (height / 6) == 0) v = 6;
      if (std::fabs(w - 0.78 - 0.05 * std::sin(u * 9)) < 0.01) v = 3;
      if (y >= ramp_top) v = uint8_t(16 * x / width);
      if (x < 4 || y < 4 || x >= width - 4 || y >= height - 4) v = 0;
      p.grey[size_t(y) * size_t(width) + size_t(x)] = v;
    }
  return p;
}
