// What a print must look like, computed straight from the rules (scale by
// truncation, 4 x 4 ordered dither) without the program's code, and a test
// picture with every grey level in it.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace picdump_test {

struct Grey {
  int width = 0, height = 0;
  std::vector<uint8_t> v;  // width x height, 0..15
  uint8_t at(int x, int y) const { return v[size_t(y) * size_t(width) + size_t(x)]; }
};

// Bands of all 16 levels across, a diagonal and a frame, so that scaling or
// dither errors move visible edges.
inline Grey test_picture(int width, int height) {
  Grey g{width, height, std::vector<uint8_t>(size_t(width) * size_t(height))};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int v = (x * 16 / width + y / 7) % 16;
      if (x == y || x == 0 || y == 0 || x == width - 1 || y == height - 1) v = 0;
      g.v[size_t(y) * size_t(width) + size_t(x)] = uint8_t(v);
    }
  return g;
}

// The WPC file of a picture: 36-byte header (width, height), then line
// records of width / 2 bytes, low nibble first.
inline std::string wpc_bytes(const Grey& g) {
  std::string out(36, '\0');
  out[0] = char(g.width & 0xFF), out[1] = char(g.width >> 8);
  out[2] = char(g.height & 0xFF), out[3] = char(g.height >> 8);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x + 1 < g.width; x += 2) out += char(g.at(x, y) | g.at(x + 1, y) << 4);
  return out;
}

struct ExpectedPrint {
  int columns = 0;  // dots per row sent
  int rows = 0;     // printed rows
  std::vector<uint8_t> dots;
  bool dot(int x, int y) const {
    return x < columns && y < rows && dots[size_t(y) * size_t(columns) + size_t(x)];
  }
};

inline ExpectedPrint expected_print(const Grey& g, int dots, double y_correction, int mode) {
  static const int threshold[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  ExpectedPrint e;
  e.columns = mode == 1 ? dots / 8 * 8 : dots;
  double s = double(g.width) / dots, t = s / y_correction;
  while (int(std::trunc(e.rows * t)) < g.height) ++e.rows;
  e.dots.assign(size_t(e.columns) * size_t(e.rows), 0);
  for (int r = 0; r < e.rows; ++r) {
    int line = int(std::trunc(r * t));
    for (int x = 0; x < e.columns; ++x)
      e.dots[size_t(r) * size_t(e.columns) + size_t(x)] =
          threshold[x % 4][r % 4] > g.at(int(std::trunc(x * s)), line);
  }
  return e;
}

// The five lines of a control file as the program reads them.
inline std::vector<std::string> control_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() < 5 && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

inline const char* const kControlFiles[] = {"9pin-120dpi.ctl", "24pin-180dpi.ctl", "raster-75dpi.ctl"};

}  // namespace picdump_test
