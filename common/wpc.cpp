/*
 * Maps the WPC header to and from its 36 bytes, one field at a time at fixed offsets, so neither
 * struct padding nor host byte order affects the layout. An offset changed in one direction must
 * change in the other. Decoding refuses nothing; unusable sizes are found by the separate check.
 */
#include "common/wpc.h"

#include <cstring>

namespace {

int16_t word_at(const uint8_t* b, size_t at) { return int16_t(uint16_t(b[at] | (b[at + 1] << 8))); }

void put_word(uint8_t* b, size_t at, int16_t v) {
  b[at] = uint8_t(uint16_t(v));
  b[at + 1] = uint8_t(uint16_t(v) >> 8);
}

}  // namespace

void wpc_decode(const uint8_t bytes[kWpcHeaderBytes], WpcHeader& h) {
  h.width = word_at(bytes, 0);
  h.height = word_at(bytes, 2);
  h.reserved4 = word_at(bytes, 4);
  h.mark_x = word_at(bytes, 6);
  h.mark_y = word_at(bytes, 8);
  h.crop_x0 = word_at(bytes, 10);
  h.crop_y0 = word_at(bytes, 12);
  h.rpm = word_at(bytes, 14);
  // Each byte is widened to unsigned 32 bits before it is shifted, so a top byte of 0x80 or more
  // never shifts into the sign of an int.
  h.recv_time = int32_t(uint32_t(bytes[16]) | uint32_t(bytes[17]) << 8 | uint32_t(bytes[18]) << 16 |
                        uint32_t(bytes[19]) << 24);
  h.crop_x1 = word_at(bytes, 20);
  h.crop_y1 = word_at(bytes, 22);
  std::memcpy(h.reserved24, bytes + 24, sizeof h.reserved24);
}

void wpc_encode(const WpcHeader& h, uint8_t bytes[kWpcHeaderBytes]) {
  put_word(bytes, 0, h.width);
  put_word(bytes, 2, h.height);
  put_word(bytes, 4, h.reserved4);
  put_word(bytes, 6, h.mark_x);
  put_word(bytes, 8, h.mark_y);
  put_word(bytes, 10, h.crop_x0);
  put_word(bytes, 12, h.crop_y0);
  put_word(bytes, 14, h.rpm);
  uint32_t t = uint32_t(h.recv_time);
  for (int i = 0; i < 4; ++i) bytes[16 + i] = uint8_t(t >> (8 * i));
  put_word(bytes, 20, h.crop_x1);
  put_word(bytes, 22, h.crop_y1);
  std::memcpy(bytes + 24, h.reserved24, sizeof h.reserved24);
}

std::string wpc_path(const char* name) { return std::string(name) + ".WPC"; }

const char* wpc_header_problem(const WpcHeader& header) {
  // Width 2 is the smallest that gives a non-empty line record, as 1 / 2 is 0. Height 0 passes as
  // an empty picture.
  if (header.width < 2) return "picture width below 2 pixels";
  if (header.height < 0) return "negative picture height";
  return nullptr;
}
