// Grey images in and out of the host formats the tools handle: PNG of any
// depth and colour type, and PGM/PPM (P2, P3, P5, P6, any maximum value).
#pragma once

#include <string>
#include <vector>

struct GreyImage {
  int width = 0, height = 0;
  std::vector<float> value;  // 0 (black) .. 1 (white), row by row
  float at(int x, int y) const { return value[size_t(y) * size_t(width) + size_t(x)]; }
};

bool read_image(const std::string& path, GreyImage& image, std::string& error);
// Writes an 8-bit greyscale PNG.
bool write_png_grey8(const std::string& path, int width, int height, const std::vector<unsigned char>& pixels,
                     std::string& error);
