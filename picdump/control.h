// PRINTER.CTL: what the printer needs, five text lines read in order: the dot
// count across the picture, the vertical correction, the bit-image sequence
// sent before every pass, the linefeed sequence sent after every full pass,
// and the print mode (dot rows per pass: 1, 8 or 24).
//
// Sequence lines are two-character tokens separated by blanks or tabs and
// ended by ";" (a comment) or the line end: two hex digits give one byte; on
// the bit-image line XL and XH give the low and high byte of the dot count
// and XD its count of bytes (dots / 8) in ASCII decimal digits.
//
// The parsing here is pure so that it can be tested without the machine;
// the program reads the file through the emulated DOS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr int kCtlLineCount = 5;
inline constexpr int kCtlMaxLineChars = 255;
inline constexpr int kCtlMaxSequenceBytes = 255;
// Dot counts outside this range are refused: below 8 a pass of mode 1 holds
// no byte, and the row table of 2 x dots entries must stay within 16 bits
// (8 inch of raster rows at 1200 dpi is 9600 dots).
inline constexpr int kCtlMinPixelsPerLine = 8;
inline constexpr int kCtlMaxPixelsPerLine = 16383;
inline constexpr double kCtlMinYCorrection = 0.05;
inline constexpr double kCtlMaxYCorrection = 20.0;

// A control sequence keeps its length, so that a 0 byte (the high byte of a
// dot count below 256, or a hex token 00) is sent like any other byte.
struct CtlSequence {
  uint8_t bytes[kCtlMaxSequenceBytes] = {};
  int length = 0;
};

struct PrinterControl {
  int16_t pixels_per_line = 0;
  double y_correction = 0.0;
  CtlSequence bit_image_seq;
  CtlSequence linefeed_seq;
  int16_t print_mode = 0;
};

enum class CtlLine { bit_image = 3, linefeed = 4 };

// Value of the leading decimal digits after blanks, with an optional sign,
// as the C library's atoi reads it; 0 when there are none. Saturates instead
// of wrapping, so that a huge count is refused rather than taken modulo 65536.
long ctl_parse_int(const char* line);
// The leading decimal number with optional fraction and exponent (atof),
// always with a decimal point: the terminal front end takes the user's
// locale, and a comma locale would read "0.6" as 0.
double ctl_parse_double(const char* line);
// `value` as "%f" prints it in the C locale (six decimals, a point).
std::string ctl_format_fixed(double value);

// Tokens of line 3 or 4 into `seq`. Returns false with `error` naming the
// token when a token is neither two hex digits nor (line 3) XL, XH or XD,
// when a token is longer than two characters, or when the bytes do not fit.
bool ctl_parse_sequence(const char* line, CtlLine which, int16_t pixels_per_line, CtlSequence& seq,
                        std::string& error);

// All five lines (each without its line end) into `control`. On failure
// `error` says which line and what is wrong with it; the caller adds the
// file name.
bool ctl_parse_lines(const char* const lines[kCtlLineCount], PrinterControl& control,
                     std::string& error);

// The start-up listing of a sequence: "%02X " for each byte.
std::string ctl_hex_listing(const CtlSequence& seq);
