// Reads a dot printer's byte stream and places its dots on a page, for a
// look at a print before it costs paper. Understood command families:
//
// - 8-pin bit image (9-pin printers): ESC K/L/Y/Z nL nH and ESC * m nL nH
//   with m 0..7, one byte per column, top pin in bit 7; pins 1/72 inch apart,
//   ESC J n feeds n/216 inch.
// - 24-pin bit image: ESC * m nL nH with m 32..40, three bytes per column
//   (top 8 pins first); pins 1/180 inch apart, ESC J n feeds n/180 inch.
// - Raster rows: ESC * b n W and n bytes, 8 dots per byte, leftmost dot in
//   bit 7, each row one dot row lower. Other parameterised ESC & / ESC *
//   commands (resolution, start and end of raster graphics) change no dot.
//
// Also CR, LF (with ESC 0/1/2/3 n/A n line spacing), FF and ESC @. A form
// feed ends a page: a printer file holds one job after another with a form
// feed before each later one (platform/printer_file.h), and
// preview_interpret_pages gives each page, so each job, on its own. Text characters are counted and not drawn. Anything
// else is refused with its byte offset, since a stream the preview cannot
// read is one the printer would misread as well.
//
// The page is a grid of one cell per dot column and dot row; no correction
// for unequal horizontal and vertical dot pitch is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PreviewPage {
  int width = 0;   // dot columns
  int height = 0;  // dot rows
  std::vector<uint8_t> dots;  // width x height, 1 = dot, row by row
  long graphics_commands = 0;
  long text_bytes = 0;
  bool dot(int x, int y) const { return dots[size_t(y) * size_t(width) + size_t(x)] != 0; }
};

inline constexpr double kPreviewMaxDots = 1 << 28;

// Interprets `stream` onto one page (form feeds move nothing). Returns
// false with `error` saying what and where.
bool preview_interpret(const std::vector<uint8_t>& stream, PreviewPage& page, std::string& error);
// Interprets `stream` page by page: each form feed starts a new page with
// the printer's settings as at power-on; pages with nothing printed are
// left out.
bool preview_interpret_pages(const std::vector<uint8_t>& stream, std::vector<PreviewPage>& pages, std::string& error);
