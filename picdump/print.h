// Dithering and printer output: every printed dot row samples one picture
// line through the scale tables, turns its 16 grey levels into dots with a
// 4 x 4 ordered dither, and collects rows into passes of 1, 8 or 24 rows that
// go to the printer as the bit-image sequence, the pass data and the
// linefeed sequence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "picdump/control.h"

inline constexpr int kKeyF10 = 324;

// Bit of dot row r (0 = top) in a pass byte: leftmost dot or top pin in bit 7.
inline constexpr uint8_t bit_masks[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// Row r of a 24-row pass as a little-endian 32-bit column value: bit
// 7 - (r mod 8) of byte r div 8, so the first three bytes of a column are the
// top, middle and bottom 8 pins.
inline constexpr uint32_t band_masks[24] = {
    0x00000080, 0x00000040, 0x00000020, 0x00000010, 0x00000008, 0x00000004, 0x00000002, 0x00000001,
    0x00008000, 0x00004000, 0x00002000, 0x00001000, 0x00000800, 0x00000400, 0x00000200, 0x00000100,
    0x00800000, 0x00400000, 0x00200000, 0x00100000, 0x00080000, 0x00040000, 0x00020000, 0x00010000};

// Threshold per [dot column mod 4][printed row mod 4]; a dot is printed where
// the threshold is above the grey value, so value v prints 15 - v of 16 dots.
inline constexpr uint8_t dither[4][4] = {
    {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Grey value of `column` in a stored line: low nibble for an even column.
inline uint8_t picture_pixel(const uint8_t* linbuf, int32_t column) {
  uint8_t byte = linbuf[column >> 1];
  return (column & 1) ? uint8_t(byte >> 4) : uint8_t(byte & 0x0F);
}

// What the printing loop reaches outside itself: the picture file, the
// printer and the keyboard.
class PrintIo {
 public:
  virtual ~PrintIo() = default;
  // Reads `bytes` bytes of picture line `line` into `buf`; false on a short read.
  virtual bool read_line(int32_t line, uint8_t* buf, int bytes) = 0;
  virtual void print_byte(uint8_t byte) = 0;
  // 0 when no key waits, else the key code (F10 = 324).
  virtual int poll_key() = 0;
};

struct PrintBuffers {
  std::unique_ptr<int32_t[]> xscal;
  std::unique_ptr<int32_t[]> yscal;
  std::unique_ptr<uint8_t[]> linbuf;
  std::unique_ptr<uint8_t[]> prtbuf;
  std::unique_ptr<uint8_t[]> lprtbuf;
  int32_t rows = 0;          // entries of yscal
  int32_t line_bytes = 0;    // bytes read per picture line (width >> 1)
};

// Allocates the five buffers in order and builds the scale tables. Returns
// false with the message for the user in `error` ("out of memory (xscal)",
// ..., or a picture too tall to print).
bool print_prepare(const PrinterControl& control, int16_t width, int16_t height, PrintBuffers& buf,
                   std::string& error);

enum class PrintStop { not_started, end_of_picture, end_of_table, short_read, key_f10 };

struct PrintResult {
  int32_t rows = 0;          // dot rows put into passes
  int32_t full_passes = 0;   // passes sent with the linefeed sequence
  bool partial_pass = false; // a last pass sent without it
  PrintStop stop = PrintStop::not_started;
};

// The printing loop for modes 1, 8 and 24; any other mode prints nothing.
PrintResult print_picture(const PrinterControl& control, int16_t height, PrintBuffers& buf,
                          PrintIo& io);
