/*
 * Loads and saves a whole WPC picture with host files, unpacking the 4-bit pixels to one byte each
 * in `grey` and packing them again. Both directions use the shared header codec and size check,
 * and report failure through `error`. The file is closed on every return path by its owning
 * pointer.
 */
#include "common/wpc_picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool wpc_load(const std::string& path, WpcPicture& picture, std::string& error) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t bytes[kWpcHeaderBytes];
  if (std::fread(bytes, 1, sizeof bytes, file.get()) != sizeof bytes) {
    error = path + ": shorter than the 36-byte picture header";
    return false;
  }
  wpc_decode(bytes, picture.header);
  // By now the header has been overwritten, while `grey` and `lines_present` still hold their
  // earlier contents when the size is refused.
  if (const char* problem = wpc_header_problem(picture.header)) {
    error = path + ": " + problem + " (width " + std::to_string(picture.header.width) + ", height " +
            std::to_string(picture.header.height) + ")";
    return false;
  }
  const int width = picture.header.width;
  const size_t line_bytes = size_t(wpc_line_bytes(picture.header));
  std::vector<uint8_t> line(line_bytes);
  picture.grey.clear();
  picture.lines_present = 0;
  while (picture.lines_present < picture.header.height) {
    size_t got = std::fread(line.data(), 1, line_bytes, file.get());
    if (got != line_bytes) break;
    // An odd width leaves the last pixel without a nibble: width 5 gives 2 bytes per line, so x =
    // 4 would need byte 2 and becomes 0 instead.
    for (int x = 0; x < width; ++x)
      picture.grey.push_back(x / 2 < int(line_bytes) ? wpc_pixel(line.data(), x) : 0);
    ++picture.lines_present;
  }
  std::fseek(file.get(), 0, SEEK_END);
  // A partial last line counts as trailing. For width 4 and height 3, a 41-byte file holds two
  // whole lines, and 41 - (36 + 2 x 2) leaves 1.
  picture.trailing_bytes =
      std::ftell(file.get()) - long(kWpcHeaderBytes + size_t(picture.lines_present) * line_bytes);
  return true;
}

bool wpc_save(const std::string& path, const WpcPicture& picture, std::string& error) {
  const WpcHeader& h = picture.header;
  if (const char* problem = wpc_header_problem(h)) {
    error = path + ": " + problem;
    return false;
  }
  if (picture.grey.size() < size_t(h.width) * size_t(h.height)) {
    error = path + ": fewer grey values than width x height";
    return false;
  }
  // Opened only after both checks, because mode "wb" empties an existing file at once.
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t bytes[kWpcHeaderBytes];
  wpc_encode(h, bytes);
  bool ok = std::fwrite(bytes, 1, sizeof bytes, file.get()) == sizeof bytes;
  std::vector<uint8_t> line(size_t(wpc_line_bytes(h)));
  for (int y = 0; ok && y < h.height; ++y) {
    for (size_t k = 0; k < line.size(); ++k) {
      // The even column goes into the low nibble: values 3 and 12 pack to 0xC3. The last column of
      // an odd width is not stored.
      uint8_t lo = picture.at(int(2 * k), y) & 0x0F, hi = picture.at(int(2 * k + 1), y) & 0x0F;
      line[k] = uint8_t(lo | hi << 4);
    }
    ok = std::fwrite(line.data(), 1, line.size(), file.get()) == line.size();
  }
  // The flush brings out errors in buffered writes while they can still be reported, since
  // FileCloser ignores the result of fclose.
  if (!ok || std::fflush(file.get()) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
