/*
 * Converts a screen's packed pixels to three-byte RGB and hands them to libpng one row at a time,
 * reusing a single row buffer.
 */
#include "platform/video/png_dump.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pc::video {

bool write_png(const Screen& screen, const std::string& path) {
  if (screen.width <= 0 || screen.height <= 0) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // With no error callbacks installed, libpng reports later failures by jumping back to this
  // setjmp, so they share the cleanup for failed creation.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::fprintf(stderr, "%s: cannot write the PNG image\n", path.c_str());
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(screen.width), png_uint_32(screen.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(size_t(screen.width) * 3);
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      // Red sits in bits 23-16, green in 15-8 and blue in 7-0: 0x123456 becomes the bytes 0x12,
      // 0x34, 0x56.
      uint32_t c = screen.rgb[size_t(y) * screen.width + x];
      row[x * 3] = png_byte(c >> 16);
      row[x * 3 + 1] = png_byte(c >> 8);
      row[x * 3 + 2] = png_byte(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a full disk may only show up here.
  return std::fclose(f) == 0;
}

}  // namespace pc::video
