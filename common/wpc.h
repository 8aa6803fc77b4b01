// WPC picture file: a 36-byte little-endian header, then `height` line
// records of width / 2 bytes, two 4-bit grey values per byte (low nibble
// first, 15 brightest). Written by the fax receiver; read by the sender, the
// viewer and the printer program; the viewer rewrites the header in place to
// keep its marked point and crop rectangle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc { struct File; }

inline constexpr size_t kWpcHeaderBytes = 36;

struct WpcHeader {
  int16_t width = 0;     // pixels per line
  int16_t height = 0;    // lines
  int16_t reserved4 = 0;  // bytes 4..5, kept as read
  int16_t mark_x = 0;
  int16_t mark_y = 0;
  int16_t crop_x0 = 0;
  int16_t crop_y0 = 0;
  int16_t rpm = 0;         // drum speed, lines per minute
  int32_t recv_time = 0;   // seconds since 1970-01-01 00:00:00 UTC
  int16_t crop_x1 = 0;
  int16_t crop_y1 = 0;
  uint8_t reserved24[12] = {};  // bytes 24..35, kept as read
};

void wpc_decode(const uint8_t bytes[kWpcHeaderBytes], WpcHeader& header);
void wpc_encode(const WpcHeader& header, uint8_t bytes[kWpcHeaderBytes]);

// "%s.WPC" from the name given on the command line.
std::string wpc_path(const char* name);

// Reads the 36 header bytes at offset 0. Returns 0, or -1 when fewer than 36
// bytes could be read.
int wpc_read_header(pc::File* file, WpcHeader& header);

// Opens the existing file read/write (binary), writes the 36-byte header at
// offset 0 and closes it. Returns 0, or -1 with errno set when the file
// cannot be opened or fewer than 36 bytes were written.
int wpc_write_header(const char* path, const WpcHeader& header);

// Bytes per line record: width / 2, truncated toward zero. Negative for a
// negative width; callers refuse such pictures (see wpc_header_problem).
inline int wpc_line_bytes(const WpcHeader& header) { return header.width / 2; }

// Grey value 0..15 of `column`: low nibble for even columns, high for odd.
inline uint8_t wpc_pixel(const uint8_t* line, int column) {
  uint8_t byte = line[column >> 1];
  return (column & 1) ? uint8_t(byte >> 4) : uint8_t(byte & 0x0F);
}

// Positions the file at the start of line n: 36 + n x (width / 2).
int wpc_seek_line(pc::File* file, const WpcHeader& header, int32_t n);

// A plain-words reason why a picture cannot be shown, sent or printed (a
// width below 2 or a negative height), or nullptr when it can. Readers use
// it where they would otherwise work on an unusable size.
const char* wpc_header_problem(const WpcHeader& header);

// Crop rectangle in use: x0 != x1 and y0 != y1.
inline bool wpc_has_crop(const WpcHeader& header) {
  return header.crop_x0 != header.crop_x1 && header.crop_y0 != header.crop_y1;
}
