// Grey images in and out of the host formats the tools handle: PNG of any
// depth and colour type, and PGM/PPM (P2, P3, P5, P6, any maximum value).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct GreyImage {
  int width = 0, height = 0;
  std::vector<float> value;  // 0 (black) .. 1 (white), row by row
  float at(int x, int y) const { return value[size_t(y) * size_t(width) + size_t(x)]; }
};

// A picture of more pixels is refused before anything is allocated: far
// beyond any fax chart (8192 x 8192), and its float buffer alone would take
// 256 MB.
inline constexpr long long kMaxImportPixels = 1LL << 26;

// Reads a PNG, PGM or PPM picture. Refuses, with `error` naming the file, a
// claimed size beyond kMaxImportPixels or beyond what the file's bytes can
// hold, before allocating for it.
bool read_image(const std::string& path, GreyImage& image, std::string& error);
// The same on an open seekable stream; `name` goes into the messages.
bool read_image(std::FILE* file, const std::string& name, GreyImage& image, std::string& error);
// Writes an 8-bit greyscale PNG.
bool write_png_grey8(const std::string& path, int width, int height, const std::vector<unsigned char>& pixels,
                     std::string& error);
