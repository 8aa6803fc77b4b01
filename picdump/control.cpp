/*
 * Turns the five text lines of a printer description into a checked PrinterControl, and formats
 * its values for listings and messages. The lines are taken in order and the first bad one ends
 * the work with an error text, so the control may then be partly filled. The dot count comes first
 * because the bit-image sequence can contain bytes derived from it. Nothing here reads a file or
 * keeps state between calls.
 */
#include "picdump/control.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// The NUL counts as an end too, so the scanning loops stop at the end of the string without a
// length check.
bool ends_sequence(char c) { return c == '\0' || c == ';' || c == '\n' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool append(CtlSequence& seq, uint8_t byte) {
  if (seq.length >= kCtlMaxSequenceBytes) return false;
  seq.bytes[seq.length++] = byte;
  return true;
}

// Gives the fewest digits that read back as the same value, so a limit shows as 0.05 and not
// 0.050000.
std::string shortest(double value) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

const char* line_name(CtlLine which) {
  return which == CtlLine::bit_image ? "line 3 (bit-image sequence)" : "line 4 (linefeed sequence)";
}

}  // namespace

long ctl_parse_int(const char* line) {
  errno = 0;
  long value = std::strtol(line, nullptr, 10);
  if (errno == ERANGE) value = value < 0 ? LONG_MIN : LONG_MAX;
  // An overflow is reported through the clamped value alone; errno is cleared so that a later
  // errno check does not pick it up.
  errno = 0;
  return value;
}

double ctl_parse_double(const char* line) {
  const char* p = line;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // from_chars accepts a minus sign but no plus, so one sign is taken by hand above. A second one
  // is refused here, or "--2" would be negated twice and read as 2.
  if (*p == '-' || *p == '+') return 0.0;
  double value = 0.0;
  // On failure or overflow from_chars leaves `value` at 0.0, so "1e999" reads as 0, which the
  // Y-correction range then refuses.
  std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
  return negative ? -value : value;
}

std::string ctl_format_fixed(double value) {
  // The longest double has 309 digits before the point; with sign, point and six decimals that is
  // 317 characters.
  char text[400];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

bool ctl_parse_sequence(const char* line, CtlLine which, int16_t pixels_per_line, CtlSequence& seq,
                        std::string& error) {
  // An empty or comment-only line is valid and leaves the sequence empty. After an error `seq`
  // still holds the bytes of the tokens before the bad one.
  seq = CtlSequence{};
  const char* p = line;
  for (;;) {
    while (is_blank(*p)) ++p;
    if (ends_sequence(*p)) return true;
    const char* token = p;
    size_t token_chars = 0;
    while (!is_blank(token[token_chars]) && !ends_sequence(token[token_chars])) ++token_chars;
    std::string text(token, token_chars);
    p += token_chars;
    bool ok = token_chars == 2;
    if (ok) {
      int hi = hex_value(token[0]), lo = hex_value(token[1]);
      // Hex is tried first; X is no hex digit, so XL, XH and XD cannot be mistaken for a byte.
      if (hi >= 0 && lo >= 0) {
        ok = append(seq, uint8_t(hi << 4 | lo));
      } else if (which == CtlLine::bit_image && text == "XL") {
        // With 960 dots (0x03C0) XL gives C0, XH gives 03, and XD gives the three characters
        // "120", so one token can add several bytes.
        ok = append(seq, uint8_t(uint16_t(pixels_per_line)));
      } else if (which == CtlLine::bit_image && text == "XH") {
        ok = append(seq, uint8_t(uint16_t(pixels_per_line) >> 8));
      } else if (which == CtlLine::bit_image && text == "XD") {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", pixels_per_line / 8);
        for (const char* d = digits; *d && ok; ++d) ok = append(seq, uint8_t(*d));
      } else {
        error = std::string(line_name(which)) + ": unknown token \"" + text + "\"" +
                (which == CtlLine::bit_image ? " (use two hex digits, XL, XH or XD)"
                                             : " (use two hex digits)");
        return false;
      }
      if (!ok) {
        error = std::string(line_name(which)) + ": more than " +
                std::to_string(kCtlMaxSequenceBytes) + " bytes";
        return false;
      }
    } else {
      error = std::string(line_name(which)) + ": bad token \"" + text +
              "\" (every token is two characters, separated by blanks)";
      return false;
    }
  }
}

bool ctl_parse_lines(const char* const lines[kCtlLineCount], PrinterControl& control,
                     std::string& error) {
  long dots = ctl_parse_int(lines[0]);
  if (dots < kCtlMinPixelsPerLine || dots > kCtlMaxPixelsPerLine) {
    error = "line 1: pixels per line " + std::to_string(dots) + " out of range " +
            std::to_string(kCtlMinPixelsPerLine) + ".." + std::to_string(kCtlMaxPixelsPerLine);
    return false;
  }
  control.pixels_per_line = int16_t(dots);

  double y = ctl_parse_double(lines[1]);
  // from_chars also reads "nan" and "inf". A NaN would pass both comparisons, so isfinite has to
  // catch it.
  if (!std::isfinite(y) || y < kCtlMinYCorrection || y > kCtlMaxYCorrection) {
    error = "line 2: Y-correction " + shortest(y) + " out of range " + shortest(kCtlMinYCorrection) +
            ".." + shortest(kCtlMaxYCorrection);
    return false;
  }
  control.y_correction = y;

  if (!ctl_parse_sequence(lines[2], CtlLine::bit_image, control.pixels_per_line,
                          control.bit_image_seq, error))
    return false;
  if (!ctl_parse_sequence(lines[3], CtlLine::linefeed, control.pixels_per_line,
                          control.linefeed_seq, error))
    return false;

  // Any mode but 1, 8 and 24 prints nothing; a value beyond 16 bits must not
  // wrap into one of them.
  long mode = ctl_parse_int(lines[4]);
  control.print_mode = (mode >= INT16_MIN && mode <= INT16_MAX) ? int16_t(mode) : int16_t(0);
  return true;
}

std::string ctl_hex_listing(const CtlSequence& seq) {
  std::string out;
  char hex[4];
  for (int i = 0; i < seq.length; ++i) {
    // Two digits, a blank and the NUL fill `hex` exactly; the listing ends with a blank.
    std::snprintf(hex, sizeof hex, "%02X ", seq.bytes[i]);
    out += hex;
  }
  return out;
}
