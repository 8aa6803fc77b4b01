/*
 * Resamples a grey picture by weighted averages, rounds grey values 0..1 to the levels 0..15 and
 * turns such levels back into 8-bit grey, each step returning a new result without shared state.
 */
#include "tools/wpctool/convert.h"

#include <algorithm>
#include <cmath>

GreyImage resize_area(const GreyImage& in, int width, int height) {
  GreyImage out;
  out.width = width;
  out.height = height;
  out.value.assign(size_t(width) * size_t(height), 0.0f);
  // Shrinking 5 columns to 2 gives sx = 2.5: output 0 covers 0..2.5 and weighs columns 0, 1 and 2
  // by 1, 1 and 0.5.
  const double sx = double(in.width) / width, sy = double(in.height) / height;
  for (int y = 0; y < height; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (int x = 0; x < width; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double sum = 0, area = 0;
      for (int iy = int(y0); iy < std::min(in.height, int(std::ceil(y1))); ++iy) {
        const double wy = std::min<double>(iy + 1, y1) - std::max<double>(iy, y0);
        for (int ix = int(x0); ix < std::min(in.width, int(std::ceil(x1))); ++ix) {
          const double w = wy * (std::min<double>(ix + 1, x1) - std::max<double>(ix, x0));
          sum += w * in.at(ix, iy);
          area += w;
        }
      }
      out.value[size_t(y) * size_t(width) + size_t(x)] = area > 0 ? float(sum / area) : 0.0f;
    }
  }
  return out;
}

std::vector<uint8_t> quantise16(const GreyImage& in, bool dither) {
  std::vector<uint8_t> out(in.value.size());
  std::vector<float> work(in.value.begin(), in.value.end());
  for (float& v : work) v *= 15.0f;
  const int w = in.width;
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      // Diffused error can push a value outside 0..15, so it is clamped before rounding. 7.4
      // becomes 7 and leaves 0.4, of which the right neighbour gets 0.175.
      const float v = std::clamp(work[i], 0.0f, 15.0f);
      const uint8_t q = uint8_t(std::lround(v));
      out[i] = q;
      if (!dither) continue;
      const float e = v - float(q);
      if (x + 1 < w) work[i + 1] += e * 7 / 16;
      if (y + 1 < in.height) {
        if (x > 0) work[i + w - 1] += e * 3 / 16;
        work[i + w] += e * 5 / 16;
        if (x + 1 < w) work[i + w + 1] += e * 1 / 16;
      }
    }
  return out;
}

// Level 5 gives 85 on the grey17 scale, and 20 of 63, so 81, on the viewer scale.
unsigned char export_level(uint8_t v, ExportScale scale) {
  v &= 0x0F;
  if (scale == ExportScale::grey17) return static_cast<unsigned char>(17 * v);
  return static_cast<unsigned char>(std::lround(4.0 * v * 255.0 / 63.0));
}
