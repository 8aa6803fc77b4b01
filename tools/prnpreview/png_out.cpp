/*
 * Writes a page's dot grid through libpng, packing each row into bits just before it is written,
 * so only one packed row is held at a time.
 */
#include "tools/prnpreview/png_out.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

bool preview_write_png(const std::string& path, const PreviewPage& page, std::string& error) {
  // Tested before the file is opened, so an empty page neither creates nor truncates one.
  if (page.width <= 0 || page.height <= 0) {
    error = path + ": the stream prints no dots";
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so the cleanup below also serves
  // failures in the later png calls.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    error = path + ": cannot write PNG";
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(page.width), png_uint_32(page.height), 1, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rounded up to whole bytes: 10 pixels take 2.
  std::vector<png_byte> row((size_t(page.width) + 7) / 8);
  for (int y = 0; y < page.height; ++y) {
    // In 1-bit grey, bit 1 is white; the leftmost pixel is the high bit.
    std::fill(row.begin(), row.end(), png_byte(0xFF));
    for (int x = 0; x < page.width; ++x)
      if (page.dot(x, y)) row[size_t(x) >> 3] &= png_byte(~(0x80 >> (x & 7)));
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only on closing, so a full disk can show up here.
  if (std::fclose(file) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
