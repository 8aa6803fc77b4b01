/*
 * Turns a printer byte stream into a dot grid. An Interpreter walks the stream, keeping the read
 * position, the head's position and the graphics family whose feed unit applies, and collects dots
 * in a sparse map of rows. run handles control bytes and hands ESC to escape, which passes image
 * data to bit_image or, through parameterised, to raster_row. Once a run has succeeded and the
 * size is known, lay_out copies the map into the page's dense grid. A failure travels back as
 * false with the error text set.
 */
#include "tools/prnpreview/interpret.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kFf = 0x0C;
// No page of kPreviewMaxDots dots has more rows.
constexpr long kMaxRows = long(kPreviewMaxDots);

// Vertical units: a 9-pin printer counts feeds in 1/216 inch (3 per dot
// row at 72 dpi), a 24-pin one in 1/180 inch (1 per dot row); raster rows
// count 1 per row.
enum class Family { none, pin8, pin24, raster };

// Holds references to the stream, page and error text, so all three must outlive it. One instance
// reads one page, or the whole stream when form feeds are ignored.
struct Interpreter {
  const std::vector<uint8_t>& in;
  size_t at = 0;
  Family family = Family::none;
  // The unit depends on family: 36 units are 12 dot rows for 8-pin graphics but 36 rows for the
  // other families.
  long y_units = 0;
  long x = 0;
  long line_spacing_216 = 36;  // 1/6 inch
  std::map<long, std::vector<uint8_t>> rows;  // dot row -> dots
  PreviewPage& page;
  std::string& error;

  // Stops after a form feed when set (at then points past it).
  bool page_per_form_feed = false;

  Interpreter(const std::vector<uint8_t>& stream, PreviewPage& p, std::string& e)
      : in(stream), page(p), error(e) {}

  // Returns false so that callers can return its result directly. Callers pass the offset where
  // the command began, not the byte that broke it.
  bool fail(const std::string& what, size_t offset) {
    char where[48];
    std::snprintf(where, sizeof where, " at byte %zu", offset);
    error = what + where;
    return false;
  }

  int units_per_row() const { return family == Family::pin8 ? 3 : 1; }
  // 1/216-inch spacing in this family's feed unit.
  long from_216(long n) const { return family == Family::pin24 ? n * 180 / 216 : n; }

  // Must come before each read of operands or data. The subtraction cannot wrap, because at never
  // passes the end of the stream.
  bool need(size_t count, size_t offset, const char* what) {
    if (in.size() - at < count) return fail(std::string("stream ends inside ") + what, offset);
    return true;
  }

  // The first graphics command fixes the family for the page. A later change is refused because
  // y_units already counts in the first family's unit.
  bool set_family(Family f, size_t offset) {
    if (family != Family::none && family != f)
      return fail("stream mixes 8-pin, 24-pin and raster graphics", offset);
    family = f;
    return true;
  }

  // Rows grow only as far as their rightmost dot, so they differ in length; lay_out pads the short
  // ones with blanks.
  void set_dot(long col, long row) {
    std::vector<uint8_t>& line = rows[row];
    if (line.size() <= size_t(col)) line.resize(size_t(col) + 1, 0);
    line[size_t(col)] = 1;
  }

  // Bit image of `columns` columns of `bytes_per_column` bytes at the print
  // head's row; the head moves right by the columns.
  bool bit_image(long columns, int bytes_per_column, size_t offset) {
    if (!need(size_t(columns) * size_t(bytes_per_column), offset, "bit-image data")) return false;
    // Division drops feeds smaller than a row: with 8-pin graphics, 37 units still give row 12.
    long top = y_units / units_per_row();
    // The pass covers its whole band even where its lowest pins print nothing.
    if (columns > 0) rows[top + 8 * bytes_per_column - 1];
    // x is a member and is not reset here, so a second image before a CR or LF continues to the
    // right of the first.
    for (long c = 0; c < columns; ++c, ++x)
      for (int b = 0; b < bytes_per_column; ++b) {
        uint8_t v = in[at++];
        for (int bit = 0; bit < 8; ++bit)
          if (v & (0x80 >> bit)) set_dot(x, top + 8 * b + bit);
      }
    ++page.graphics_commands;
    return true;
  }

  bool raster_row(long bytes, size_t offset) {
    if (!set_family(Family::raster, offset)) return false;
    if (!need(size_t(bytes), offset, "raster data")) return false;
    for (long i = 0; i < bytes; ++i) {
      uint8_t v = in[at++];
      for (int bit = 0; bit < 8; ++bit)
        if (v & (0x80 >> bit)) set_dot(8 * i + bit, y_units);
    }
    // Creates the row even when it has no dots, so that a blank row at the bottom still counts
    // towards the page height.
    rows[y_units];
    ++y_units;
    ++page.graphics_commands;
    return true;
  }

  // ESC, a group character 0x21..0x2F, then a parameter character
  // 0x60..0x7E and value/letter pairs up to an upper-case letter.
  bool parameterised(uint8_t group, size_t offset) {
    // The group character is already consumed and at stands on the parameter character. In ESC * b
    // 0 m 2 W the loop reads the pair 0m, goes on because m is lower case, then takes 2W as a
    // two-byte row and ends.
    if (!need(1, offset, "command")) return false;
    uint8_t parameter = in[at++];
    for (;;) {
      std::string number;
      while (at < in.size() && (std::isdigit(in[at]) || in[at] == '+' || in[at] == '-' || in[at] == '.'))
        number += char(in[at++]);
      if (!need(1, offset, "command")) return false;
      uint8_t letter = in[at++];
      if (!std::isalpha(letter)) return fail("malformed parameterised command", offset);
      // A letter without a number counts as 0, so a bare W adds one blank row. Decimals are cut
      // off: 1.5 becomes 1.
      long value = number.empty() ? 0 : std::strtol(number.c_str(), nullptr, 10);
      bool last = std::isupper(letter);
      char key = char(std::tolower(letter));
      if (group == '*' && parameter == 'b') {
        if (key == 'w') {
          if (value < 0) return fail("negative raster byte count", offset);
          if (!raster_row(value, offset)) return false;
        } else if (key == 'm' && value != 0) {
          return fail("compressed raster rows are not understood", offset);
        } else if (key == 'y') {
          if (!set_family(Family::raster, offset)) return false;
          // strtol saturates at LONG_MAX; a move off the largest page is
          // refused before it is added.
          if (value > kMaxRows - y_units) return fail("vertical move beyond the page", offset);
          // An upward move stops at row 0: from row 5, a move of -20 gives 0, which keeps row
          // numbers usable as grid indexes.
          y_units = std::max(0L, y_units + std::max(value, -kMaxRows));
        }
      }
      if (last) return true;
    }
  }

  bool escape(size_t offset) {
    if (!need(1, offset, "ESC command")) return false;
    uint8_t c = in[at++];
    switch (c) {
      case 'K': case 'L': case 'Y': case 'Z': {
        if (!need(2, offset, "bit-image command") || !set_family(Family::pin8, offset)) return false;
        // The low byte comes first: 0x2C 0x01 is 44 + 256 = 300 columns.
        long n = in[at] | in[at + 1] << 8;
        at += 2;
        return bit_image(n, 1, offset);
      }
      case 'J':
        if (!need(1, offset, "ESC J")) return false;
        y_units += in[at++];
        return true;
      case '0': line_spacing_216 = 27; return true;
      case '1': line_spacing_216 = 21; return true;
      case '2': line_spacing_216 = 36; return true;
      case '3':
        if (!need(1, offset, "ESC 3")) return false;
        line_spacing_216 = in[at++];
        if (family == Family::pin24) line_spacing_216 = line_spacing_216 * 216 / 180;
        return true;
      case 'A':
        if (!need(1, offset, "ESC A")) return false;
        // n counts 1/72 inch, which is three units of 1/216 inch: 12 gives 36.
        line_spacing_216 = 3 * long(in[at++]);
        return true;
      case '@': line_spacing_216 = 36; return true;
      case '*':
        if (!need(1, offset, "ESC *")) return false;
        // ESC * serves both raster and bit-image printers, and the next byte decides. It is only
        // looked at here, since parameterised reads it again as its parameter character.
        if (in[at] >= 0x60 && in[at] <= 0x7E) return parameterised('*', offset);
        {
          uint8_t m = in[at];
          // The three bytes are the density and the two count bytes; the density has not been
          // consumed yet.
          if (!need(3, offset, "bit-image command")) return false;
          long n = in[at + 1] | in[at + 2] << 8;
          at += 3;
          if (m <= 7) return set_family(Family::pin8, offset) && bit_image(n, 1, offset);
          if (m >= 32 && m <= 40) return set_family(Family::pin24, offset) && bit_image(n, 3, offset);
          char text[48];
          std::snprintf(text, sizeof text, "bit-image density %u is not understood", m);
          return fail(text, offset);
        }
      default:
        if (c >= 0x21 && c <= 0x2F) return parameterised(c, offset);
        if (c == 'E') return true;  // reset (raster printers) or bold (dot printers): no dots
        char text[64];
        std::snprintf(text, sizeof text, "unknown command ESC 0x%02X", c);
        return fail(text, offset);
    }
  }

  bool run() {
    while (at < in.size()) {
      size_t offset = at;
      uint8_t c = in[at++];
      if (c == kEsc) {
        if (!escape(offset)) return false;
      } else if (c == kCr) {
        x = 0;
      } else if (c == kLf) {
        // A raster row has already moved down by itself, so a line feed adds nothing in that
        // family.
        y_units += family == Family::raster ? 0 : from_216(line_spacing_216);
        x = 0;
      } else if (c == kFf && page_per_form_feed) {
        // at is already past the form feed, which is where the next page starts.
        return true;
      } else if (c == kFf || c == 0x00) {
      } else if (c >= 0x20) {
        ++page.text_bytes;
      } else {
        char text[48];
        std::snprintf(text, sizeof text, "unknown control byte 0x%02X", c);
        return fail(text, offset);
      }
    }
    return true;
  }
};

// The rows the interpreter collected, as the page's dot grid.
bool lay_out(const Interpreter& it, PreviewPage& page, std::string& error) {
  long width = 0, height = 0;
  for (const auto& [row, line] : it.rows) {
    width = std::max(width, long(line.size()));
    height = std::max(height, row + 1);
  }
  // Checked before the grid is allocated, and in double so that the product cannot overflow.
  if (double(width) * double(height) > double(kPreviewMaxDots)) {
    error = "page of " + std::to_string(width) + " x " + std::to_string(height) + " dots is too large";
    return false;
  }
  page.width = int(width);
  page.height = int(height);
  // Starting from zeros leaves the rows missing from the map, and the ends of short ones, blank.
  page.dots.assign(size_t(width) * size_t(height), 0);
  for (const auto& [row, line] : it.rows)
    for (size_t x = 0; x < line.size(); ++x) page.dots[size_t(row) * size_t(width) + x] = line[x];
  return true;
}

}  // namespace

bool preview_interpret(const std::vector<uint8_t>& stream, PreviewPage& page, std::string& error) {
  page = PreviewPage{};
  Interpreter it(stream, page, error);
  return it.run() && lay_out(it, page, error);
}

// A fresh Interpreter for each page resets position, spacing and family, so pages may use
// different graphics families. Error offsets still count from the start of the stream, because at
// carries over. On failure, pages already finished stay in the vector.
bool preview_interpret_pages(const std::vector<uint8_t>& stream, std::vector<PreviewPage>& pages, std::string& error) {
  pages.clear();
  size_t at = 0;
  while (at < stream.size()) {
    PreviewPage page;
    Interpreter it(stream, page, error);
    it.page_per_form_feed = true;
    it.at = at;
    if (!it.run() || !lay_out(it, page, error)) return false;
    at = it.at;
    // Form feeds with nothing between them (or at the ends) eject no print.
    if (page.graphics_commands || page.text_bytes) pages.push_back(std::move(page));
  }
  return true;
}
