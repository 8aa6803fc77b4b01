/*
 * Writes the drawn screen to a dump file and loads palette entries from a text file. The dump is a
 * 56-byte header, four words and 16 grey triples, followed by raw screen memory in the layout of
 * the adapter class. Memory is copied out in pieces of at most 32 KB, and larger screens are
 * reached by switching banks or planes between the pieces. The colour side reads line by line and
 * passes on only what parse_colour_line accepts.
 */
#include "picview/dump_files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "picview/display.h"
#include "picview/fatal.h"
#include "picview/viewer_state.h"
#include "platform/pc.h"

namespace {

constexpr unsigned kHalfWindow = 32768;
constexpr int kWordRoom = 80;

// Writes `count` bytes of segment `seg` from `offset`, read through the
// adapter as the CPU would; fatal on a short write.
void write_memory(int handle, const char* path, uint16_t seg, uint16_t offset, unsigned count) {
  static uint8_t buf[kHalfWindow];
  while (count > 0) {
    unsigned n = count < kHalfWindow ? count : kHalfWindow;
    for (unsigned i = 0; i < n; ++i) buf[i] = pc::peekb(seg, uint16_t(offset + i));
    int wrote = pc::dos_write(handle, buf, n);
    if (wrote != int(n)) {
      // A short count sets no errno, so a full disk is assumed; errno is taken before the close
      // can change it.
      int e = wrote < 0 ? errno : ENOSPC;
      pc::dos_close(handle);
      fatal(path, e);
    }
    count -= n;
    offset = uint16_t(offset + n);
  }
}

void put_word(int handle, uint16_t v) {
  // Low byte first, whatever the host's own byte order.
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  pc::dos_write(handle, b, 2);
}

}  // namespace

void save_screen_dump() {
  char path[kPathRoom];
  std::snprintf(path, sizeof path, "%s.PIC", vw.fax_name);
  int handle = pc::dos_creat(path);
  if (handle < 0) fatal(path, errno);
  put_word(handle, 0);
  put_word(handle, uint16_t(disp_w));
  put_word(handle, uint16_t(vw.rows_drawn));
  put_word(handle, 16);
  for (int i = 0; i < 16; ++i) {
    uint8_t v = uint8_t(4 * i);
    for (int k = 0; k < 3; ++k) pc::dos_write(handle, &v, 1);
  }
  int ny = vw.rows_drawn;
  switch (vw.config.adapter_class) {
    case 0:
      write_memory(handle, path, kWindowSeg, 0, kHalfWindow);
      write_memory(handle, path, kWindowSeg, uint16_t(kHalfWindow), kHalfWindow);
      break;
    case 1: {
      // A 640 x 480 screen has 307200 bytes: nine full chunks and one of 12288. Chunk k = 9 lies
      // in bank 4 at offset 32768, since each 64 KB bank holds two chunks.
      uint32_t remaining = uint32_t(uint16_t(disp_w)) * uint32_t(ny);
      for (unsigned k = 0; remaining > 0; ++k) {
        drv.select_bank(uint16_t(k / 2));
        unsigned chunk = remaining < kHalfWindow ? unsigned(remaining) : kHalfWindow;
        write_memory(handle, path, kWindowSeg, uint16_t(k % 2 ? kHalfWindow : 0), chunk);
        remaining -= chunk;
      }
      break;
    }
    case 2:
    case 3: {
      // Eight pixels share a byte in each plane, so 640 x 480 gives 38400 bytes per plane, and the
      // four planes follow one another.
      unsigned plane_bytes = unsigned(disp_w / 8) * unsigned(ny);
      for (uint8_t p = 0; p < 4; ++p) {
        select_read_plane(p);
        write_memory(handle, path, kWindowSeg, 0, plane_bytes);
      }
      break;
    }
    case 4:
      write_memory(handle, path, kHerculesSeg, 0, kHalfWindow);
      break;
    default:
      break;
  }
  pc::dos_close(handle);
}

bool parse_colour_line(const char* line, int& index, int& red, int& green, int& blue) {
  char upper[256];
  std::snprintf(upper, sizeof upper, "%s", line);
  for (char* p = upper; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
  // Five blank-separated words, each cut at 79 characters (the rest of a
  // longer word is dropped, not taken as the next word); a line of fewer
  // than five words is skipped.
  char words[5][kWordRoom];
  const char* p = upper;
  for (char* word : words) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) return false;
    int n = 0;
    for (; *p && !std::isspace(static_cast<unsigned char>(*p)); ++p)
      if (n < kWordRoom - 1) word[n++] = *p;
    word[n] = 0;
  }
  // Only the first three letters count, so "colour" in either case passes too.
  if (std::strncmp(words[0], "COL", 3) != 0) return false;
  index = std::atoi(words[1]);
  red = std::atoi(words[2]);
  green = std::atoi(words[3]);
  blue = std::atoi(words[4]);
  // Negative indexes would select no entry of 0..31: they change nothing.
  return index >= 0 && index < 16;
}

void load_colour_file(const char* name) {
  char path[kPathRoom];
  std::snprintf(path, sizeof path, "%s.PAR", name);
  pc::File* f = pc::fopen(path, "r");
  if (!f) fatal(path, errno);
  char line[256];
  // A line over 255 characters arrives in pieces, each parsed as a line of its own.
  while (pc::fgets(line, sizeof line, f)) {
    int index, red, green, blue;
    if (parse_colour_line(line, index, red, green, blue))
      drv.set_palette_entry(int16_t(index), uint8_t(red), uint8_t(green), uint8_t(blue));
  }
  pc::fclose(f);
}
