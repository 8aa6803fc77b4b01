/*
 * Decodes PNG and PGM/PPM streams into floats 0..1 and encodes 8-bit grey as PNG. The path form of
 * read_image opens the file and hands it to the stream form, which measures the stream, looks at
 * its first bytes and picks a decoder. Both decoders check the claimed size against the limits and
 * the bytes at hand before they allocate the pixels. Failures return false with a message that
 * starts with the path or name.
 */
#include "tools/wpctool/image_io.h"

#include <png.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Deflate packs at most 1032 bytes into one, so a PNG whose data could not
// hold the rows it claims is refused before anything is allocated for them.
constexpr long long kDeflateMaxRatio = 1032;

std::string size_text(unsigned long long w, unsigned long long h) {
  return std::to_string(w) + " x " + std::to_string(h);
}

// The claimed size against the import limit and against the `present` bytes
// of the file, which must be able to hold `least_bytes`.
bool size_is_usable(const std::string& path, unsigned long long w, unsigned long long h, long long least_bytes,
                    long long present, std::string& error) {
  // The side limits are tested before the product, which then stays below 2^32.
  if (w == 0 || h == 0 || w > 65535 || h > 65535 || w * h > kMaxImportPixels) {
    error = path + ": picture size " + size_text(w, h) + " is not usable (at most " +
            std::to_string(kMaxImportPixels) + " pixels, 65535 a side)";
    return false;
  }
  if (present < least_bytes) {
    error = path + ": claims " + size_text(w, h) + " pixels but holds only " + std::to_string(present) +
            " bytes of picture data";
    return false;
  }
  return true;
}

bool read_png(std::FILE* file, long long file_bytes, const std::string& path, GreyImage& image,
              std::string& error) {
  // With null handlers libpng reports an error through its default one, which jumps back to the
  // setjmp below.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = path + ": out of memory";
    return false;
  }
  // Declared ahead of setjmp, since a longjmp must not skip the destructor of a C++ object created
  // after it.
  std::vector<png_bytep> rows;
  std::vector<unsigned char> data;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    error = path + ": not a readable PNG file";
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  {
    const unsigned long long w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Rows as stored: a filter byte and the packed pixels of each.
    const long long stored = (long long)h * ((long long)png_get_rowbytes(png, info) + 1);
    // A 1000 x 1000 picture in 8-bit RGB stores 1000 * 3001 bytes, so the file must have at least
    // 3001000 / 1032 = 2907. The whole file is counted, headers included, so the test errs on the
    // side of accepting.
    if (!size_is_usable(path, w, h, stored / kDeflateMaxRatio, file_bytes, error)) {
      png_destroy_read_struct(&png, &info, nullptr);
      return false;
    }
  }
  png_set_expand(png);  // palette to RGB, low-depth grey to 8 bits, tRNS to alpha
  png_set_strip_alpha(png);
  // Read before the update, this is still the file's own type; a palette type has the colour bit
  // set too, so it is also turned to grey.
  int colour = png_get_color_type(png, info);
  if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);
  // From here the info describes the transformed rows, one grey sample of 8 or 16 bits per pixel,
  // which is what the buffer is sized for.
  png_read_update_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  data.resize(row_bytes * h);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = data.data() + y * row_bytes;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  image.width = int(w);
  image.height = int(h);
  image.value.resize(size_t(w) * h);
  for (png_uint_32 y = 0; y < h; ++y)
    for (png_uint_32 x = 0; x < w; ++x) {
      float v = depth == 16 ? float(rows[y][2 * x] << 8 | rows[y][2 * x + 1]) / 65535.0f : float(rows[y][x]) / 255.0f;
      image.value[size_t(y) * w + x] = v;
    }
  return true;
}

// Next token of a PNM header, skipping white space and # comments.
bool pnm_token(std::FILE* f, long& value) {
  int c = std::fgetc(f);
  while (c != EOF && (std::isspace(c) || c == '#')) {
    if (c == '#')
      while (c != EOF && c != '\n') c = std::fgetc(f);
    c = std::fgetc(f);
  }
  if (c == EOF || !std::isdigit(c)) return false;
  value = 0;
  // The character after the number is consumed too. After the maximum value that is the single
  // white space before binary samples, so reading goes on at the first sample.
  while (c != EOF && std::isdigit(c)) {
    value = value * 10 + (c - '0');
    // Checked at each digit, so the value cannot overflow however many digits follow.
    if (value > 1 << 20) return false;
    c = std::fgetc(f);
  }
  return true;
}

bool read_pnm(std::FILE* f, long long file_bytes, int kind, const std::string& path, GreyImage& image,
              std::string& error) {
  long w = 0, h = 0, maxval = 0;
  if (!pnm_token(f, w) || !pnm_token(f, h) || !pnm_token(f, maxval) || maxval <= 0 || maxval > 65535) {
    error = path + ": bad PGM/PPM header";
    return false;
  }
  const bool colour = kind == 3 || kind == 6, binary = kind >= 5;
  const int channels = colour ? 3 : 1;
  // Binary samples take one or two bytes; text samples at least a digit
  // and a separator each, the last one no separator.
  const long long samples = (long long)w * h * channels;
  // A 2 x 2 P2 picture needs 4 digits and 3 separators, 7 bytes; a P6 one with maximum 255 needs
  // 12.
  const long long least = binary ? samples * (maxval > 255 ? 2 : 1) : 2 * samples - 1;
  if (!size_is_usable(path, (unsigned long long)w, (unsigned long long)h, least, file_bytes - std::ftell(f), error))
    return false;
  image.width = int(w);
  image.height = int(h);
  image.value.resize(size_t(w) * size_t(h));
  for (size_t i = 0; i < image.value.size(); ++i) {
    float sum = 0;
    const float weights[3] = {0.299f, 0.587f, 0.114f};
    for (int ch = 0; ch < channels; ++ch) {
      long v = 0;
      if (binary) {
        int hi = std::fgetc(f);
        // A one-byte sample leaves lo at 0, so the end-of-file test then depends on hi alone.
        int lo = maxval > 255 ? std::fgetc(f) : 0;
        if (hi == EOF || lo == EOF) {
          error = path + ": picture data ends early";
          return false;
        }
        v = maxval > 255 ? (hi << 8 | lo) : hi;
      } else if (!pnm_token(f, v)) {
        error = path + ": picture data ends early";
        return false;
      }
      // Samples above the maximum count as the maximum. The weights add up to 1, so full red,
      // green and blue give white.
      float g = float(v > maxval ? maxval : v) / float(maxval);
      sum += colour ? g * weights[ch] : g;
    }
    image.value[i] = sum;
  }
  return true;
}

}  // namespace

bool read_image(const std::string& path, GreyImage& image, std::string& error) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return read_image(file.get(), path, image, error);
}

// The stream stays open and remains the caller's to close.
bool read_image(std::FILE* file, const std::string& name, GreyImage& image, std::string& error) {
  long long file_bytes = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) file_bytes = std::ftell(file);
  if (file_bytes < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    error = name + ": " + std::strerror(errno) + " (import needs a file it can seek in)";
    return false;
  }
  unsigned char magic[8] = {};
  size_t got = std::fread(magic, 1, sizeof magic, file);
  if (got == 8 && png_sig_cmp(magic, 0, 8) == 0) {
    // libpng checks the signature itself, so it must start at byte 0 again.
    std::rewind(file);
    return read_png(file, file_bytes, name, image, error);
  }
  // P1 and P4, the bitmap kinds, fall through to the refusal.
  if (got >= 2 && magic[0] == 'P' && magic[1] >= '2' && magic[1] <= '6' && magic[1] != '4') {
    std::fseek(file, 2, SEEK_SET);
    return read_pnm(file, file_bytes, magic[1] - '0', name, image, error);
  }
  error = name + ": neither PNG nor PGM/PPM";
  return false;
}

bool write_png_grey8(const std::string& path, int width, int height, const std::vector<unsigned char>& pixels,
                     std::string& error) {
  // Our own stream, not png_image_write_to_file: that one removes the path
  // when a write fails, which may be a device or a link the user named.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  png_image out;
  std::memset(&out, 0, sizeof out);
  out.version = PNG_IMAGE_VERSION;
  out.width = png_uint_32(width);
  out.height = png_uint_32(height);
  out.format = PNG_FORMAT_GRAY;
  // Cleared so that an older error is not reported when libpng leaves no message.
  errno = 0;
  bool written = png_image_write_to_stdio(&out, file, 0, pixels.data(), width, nullptr) != 0;
  if (!written) error = path + ": " + (out.message[0] ? out.message : std::strerror(errno));
  png_image_free(&out);
  // Closing flushes what is still buffered, so a full disk may show only here. The close runs in
  // either case, but an earlier message is kept.
  if (std::fclose(file) != 0 && written) {
    error = path + ": " + std::strerror(errno);
    written = false;
  }
  return written;
}
