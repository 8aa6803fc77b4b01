/*
 * Scales a picture to the printer's dot line, dithers it to black and white and sends it in passes
 * of 1, 8 or 24 dot rows. print_prepare must succeed first: it allocates the buffers and fills the
 * tables that map printer columns and rows to picture columns and lines. print_picture then walks
 * the rows, reads the mapped line through PrintIo, sets dots in the pass buffer and sends that
 * buffer when the pass is full.
 */
#include "picdump/print.h"

#include <cstring>
#include <new>

#include "picdump/scales.h"

namespace {

// Returns null instead of throwing, so the caller can name the buffer that failed. The trailing ()
// zeroes the elements, and a count of 0 still yields a valid pointer.
template <typename T>
std::unique_ptr<T[]> allocate(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]());
}

void print_bytes(PrintIo& io, const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) io.print_byte(bytes[i]);
}

void print_seq(PrintIo& io, const CtlSequence& seq) { print_bytes(io, seq.bytes, seq.length); }

// Mode 1 packs eight dots of a row into a byte, so 20 dots send 2 bytes and the last 4 dots are
// dropped. Mode 8 sends one byte per column, and mode 24 three, skipping the fourth byte of each
// column's cell.
void send_pass_data(PrintIo& io, int16_t mode, int16_t dots, const PrintBuffers& buf) {
  switch (mode) {
    case 1:
      print_bytes(io, buf.prtbuf.get(), dots >> 3);
      break;
    case 8:
      print_bytes(io, buf.prtbuf.get(), dots);
      break;
    case 24:
      for (int32_t x = 0; x < dots; ++x) print_bytes(io, buf.lprtbuf.get() + 4 * x, 3);
      break;
  }
}

}  // namespace

bool print_prepare(const PrinterControl& control, int16_t width, int16_t height, PrintBuffers& buf,
                   std::string& error) {
  const int16_t dots = control.pixels_per_line;
  int32_t rows = scale_row_count(width, height, dots, control.y_correction, error);
  // A negative row count means the scaling was refused, so no buffer is allocated.
  if (rows < 0) return false;
  buf.rows = rows;
  // Two pixels share a byte.
  buf.line_bytes = width >> 1;
  // The comma expression sets the error text and then returns false.
  if (!(buf.xscal = allocate<int32_t>(size_t(dots)))) return error = "out of memory (xscal)", false;
  if (!(buf.yscal = allocate<int32_t>(size_t(rows)))) return error = "out of memory (yscal)", false;
  // One byte more than a line record holds: with an odd width the last
  // column's low nibble lies there, kept white (15) so that it prints nothing.
  if (!(buf.linbuf = allocate<uint8_t>(size_t(buf.line_bytes) + 1)))
    return error = "out of memory (linbuf)", false;
  if (!(buf.prtbuf = allocate<uint8_t>(size_t(dots)))) return error = "out of memory (prtbuf)", false;
  if (!(buf.lprtbuf = allocate<uint8_t>(4 * size_t(dots))))
    return error = "out of memory (lprtbuf)", false;
  build_scales(width, dots, control.y_correction, buf.xscal.get(), buf.yscal.get(), rows);
  return true;
}

PrintResult print_picture(const PrinterControl& control, int16_t height, PrintBuffers& buf,
                          PrintIo& io) {
  PrintResult result;
  const int16_t mode = control.print_mode;
  // An unknown mode returns before any key poll, read or printed byte.
  if (mode != 1 && mode != 8 && mode != 24) return result;
  const int16_t dots = control.pixels_per_line;
  uint8_t* linbuf = buf.linbuf.get();
  uint8_t* prtbuf = buf.prtbuf.get();
  uint8_t* lprtbuf = buf.lprtbuf.get();
  int32_t row = 0;
  int rows_in_pass = 0;

  for (;;) {
    if (row >= buf.rows) {
      result.stop = PrintStop::end_of_table;
      break;
    }
    if (io.poll_key() == kKeyF10) {
      result.stop = PrintStop::key_f10;
      break;
    }
    // A row whose line lies at or past the picture's height ends the
    // picture, even when the file holds more lines.
    int32_t src_line = buf.yscal[row];
    if (src_line >= height) {
      result.stop = PrintStop::end_of_picture;
      break;
    }
    if (!io.read_line(src_line, linbuf, buf.line_bytes)) {
      result.stop = PrintStop::short_read;
      break;
    }
    linbuf[buf.line_bytes] = 0xFF;

    // Rows are OR-ed into the pass buffer, so it is cleared just once per pass. In a pass that
    // ends early the missing rows stay 0 and print nothing.
    if (rows_in_pass == 0) {
      if (mode == 24)
        std::memset(lprtbuf, 0, 4 * size_t(dots));
      else
        std::memset(prtbuf, 0, size_t(dots));
    }
    // The dither pattern repeats every four rows and columns: row 6 uses index 2.
    const int dither_row = row & 3;
    const int32_t* xscal = buf.xscal.get();
    if (mode == 1) {
      for (int32_t x = 0; x < dots; ++x)
        if (dither[x & 3][dither_row] > picture_pixel(linbuf, xscal[x])) prtbuf[x >> 3] |= bit_masks[x & 7];
    } else if (mode == 8) {
      // All dots of one row share a bit position; the row's place in the pass selects it.
      const uint8_t bit = bit_masks[rows_in_pass];
      for (int32_t x = 0; x < dots; ++x)
        if (dither[x & 3][dither_row] > picture_pixel(linbuf, xscal[x])) prtbuf[x] |= bit;
    } else {
      // The band mask has exactly one byte set; OR-ing that byte into the
      // little-endian column value is OR-ing the whole mask.
      const uint32_t mask = band_masks[rows_in_pass];
      // Row 13 of a pass falls in byte 1 of the cell, so for column 5 the bit goes into
      // lprtbuf[21].
      const int byte = rows_in_pass >> 3;
      const uint8_t bit = uint8_t(mask >> (8 * byte));
      for (int32_t x = 0; x < dots; ++x)
        if (dither[x & 3][dither_row] > picture_pixel(linbuf, xscal[x])) lprtbuf[4 * x + byte] |= bit;
    }
    ++result.rows;

    if (++rows_in_pass == mode) {
      print_seq(io, control.bit_image_seq);
      send_pass_data(io, mode, dots, buf);
      print_seq(io, control.linefeed_seq);
      ++result.full_passes;
      rows_in_pass = 0;
    }
    ++row;
  }

  // Rows dithered before any kind of stop are still sent, but without the linefeed sequence. Ten
  // rows in mode 8 make one full pass and a partial one of two rows; mode 1 never gets here, as
  // each row fills its pass.
  if (rows_in_pass > 0) {
    print_seq(io, control.bit_image_seq);
    send_pass_data(io, mode, dots, buf);
    result.partial_pass = true;
  }
  return result;
}
