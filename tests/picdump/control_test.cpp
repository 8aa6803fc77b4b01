#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "picdump/control.h"
#include "tests/support/run.h"

namespace {

// Takes only the first length bytes, so whatever else the buffer holds does not affect a
// comparison.
std::vector<int> bytes_of(const CtlSequence& seq) { return {seq.bytes, seq.bytes + seq.length}; }

struct SequenceCase {
  const char* line;
  CtlLine which;
  int16_t dots;
  std::vector<int> bytes;
};

TEST(ControlSequence, TokensGiveTheirBytes) {
  // XL and XH are the low and high byte of the dot count: 960 = 3 * 256 + 192 gives C0 03. XD is
  // the count divided by 8, written as decimal digits without padding, so 960 gives '1' '2' '0'
  // and 8 gives a single '1'. A 00 token is an ordinary byte and does not end the sequence.
  const SequenceCase cases[] = {
      {"1B 4B XL XH", CtlLine::bit_image, 960, {0x1B, 0x4B, 0xC0, 0x03}},
      // The high byte of a count below 256 is a 0 that the printer needs.
      {"1B 4B XL XH", CtlLine::bit_image, 200, {0x1B, 0x4B, 0xC8, 0x00}},
      {"1B 2A 62 XD 57", CtlLine::bit_image, 960, {0x1B, 0x2A, 0x62, '1', '2', '0', 0x57}},
      {"1B 2A 62 XD 57", CtlLine::bit_image, 8, {0x1B, 0x2A, 0x62, '1', 0x57}},
      {"1B 2A 04 XL XH ; graphics, 8 pins", CtlLine::bit_image, 1920, {0x1B, 0x2A, 0x04, 0x80, 0x07}},
      {"0D 1B 4A 18 ; CR and 24/216 inch feed", CtlLine::linefeed, 960, {0x0D, 0x1B, 0x4A, 0x18}},
      {"\t 0d\t1b 4a  ff", CtlLine::linefeed, 960, {0x0D, 0x1B, 0x4A, 0xFF}},
      {"1B;comment right after a token", CtlLine::linefeed, 960, {0x1B}},
      {"1B 00 41", CtlLine::linefeed, 960, {0x1B, 0x00, 0x41}},
      {"", CtlLine::linefeed, 960, {}},
      {"   ; only a comment", CtlLine::linefeed, 960, {}},
      {"0C\r", CtlLine::linefeed, 960, {0x0C}},
  };
  for (const auto& c : cases) {
    CtlSequence seq;
    std::string error;
    ASSERT_TRUE(ctl_parse_sequence(c.line, c.which, c.dots, seq, error)) << c.line << ": " << error;
    EXPECT_EQ(bytes_of(seq), c.bytes) << c.line << " at " << c.dots << " dots";
  }
}

// Hex digits may be lower case, but the placeholders may not, and none of them is accepted in the
// linefeed line. The message also has to carry the file's line number, 3 for the bit image and 4
// for the linefeed.
TEST(ControlSequence, BadTokensAreRefusedNamingTheToken) {
  const struct {
    const char* line;
    CtlLine which;
    const char* named;
  } cases[] = {
      {"1B 4", CtlLine::bit_image, "\"4\""},
      {"1B4B", CtlLine::bit_image, "\"1B4B\""},
      {"1B ZZ", CtlLine::bit_image, "\"ZZ\""},
      {"1B xl", CtlLine::bit_image, "\"xl\""},
      {"0D XL", CtlLine::linefeed, "\"XL\""},
      {"0D XD", CtlLine::linefeed, "\"XD\""},
  };
  for (const auto& c : cases) {
    CtlSequence seq;
    std::string error;
    EXPECT_FALSE(ctl_parse_sequence(c.line, c.which, 960, seq, error)) << c.line;
    EXPECT_NE(error.find(c.named), std::string::npos) << c.line << ": " << error;
    EXPECT_NE(error.find(c.which == CtlLine::bit_image ? "line 3" : "line 4"), std::string::npos) << error;
  }
}

TEST(ControlSequence, MoreThanTheBufferHoldsIsRefused) {
  std::string line;
  // Fills the buffer to exactly its limit. Each token ends in a blank, so the "41" appended later
  // is a new token and one byte too many.
  for (int i = 0; i < kCtlMaxSequenceBytes; ++i) line += "41 ";
  CtlSequence seq;
  std::string error;
  ASSERT_TRUE(ctl_parse_sequence(line.c_str(), CtlLine::linefeed, 960, seq, error)) << error;
  EXPECT_EQ(seq.length, kCtlMaxSequenceBytes);
  line += "41";
  EXPECT_FALSE(ctl_parse_sequence(line.c_str(), CtlLine::linefeed, 960, seq, error));
  EXPECT_NE(error.find("more than 255 bytes"), std::string::npos) << error;
}

TEST(ControlSequence, ListingIsTwoHexDigitsAndABlankPerByte) {
  CtlSequence seq;
  std::string error;
  ASSERT_TRUE(ctl_parse_sequence("1B 4B XL XH", CtlLine::bit_image, 960, seq, error));
  EXPECT_EQ(ctl_hex_listing(seq), "1B 4B C0 03 ");
}

PrinterControl parse(const char* l1, const char* l2, const char* l5, bool& ok, std::string& error) {
  const char* lines[kCtlLineCount] = {l1, l2, "1B 4B XL XH", "0D 0A", l5};
  PrinterControl control;
  ok = ctl_parse_lines(lines, control, error);
  return control;
}

TEST(ControlLines, NumbersAreReadAsTheCLibraryReadsThem) {
  bool ok = false;
  std::string error;
  // Leading blanks are skipped and reading stops at the first character that does not belong to
  // the number.
  PrinterControl c = parse("  960 dots across", "2.5e-1 stretch", "24 pins", ok, error);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(c.pixels_per_line, 960);
  EXPECT_DOUBLE_EQ(c.y_correction, 0.25);
  EXPECT_EQ(c.print_mode, 24);
  EXPECT_EQ(bytes_of(c.bit_image_seq), (std::vector<int>{0x1B, 0x4B, 0xC0, 0x03}));
  EXPECT_EQ(bytes_of(c.linefeed_seq), (std::vector<int>{0x0D, 0x0A}));

  // Modes other than 1, 8 and 24 are kept (they print nothing); one beyond
  // 16 bits must not wrap into a valid mode.
  EXPECT_EQ(parse("960", "1.0", "16", ok, error).print_mode, 16);
  // 65537 is 65536 + 1 and would become mode 1 if cut to 16 bits; it has to give 0 instead.
  EXPECT_EQ(parse("960", "1.0", "65537", ok, error).print_mode, 0);
}

TEST(ControlLines, AbsurdDotCountsAndCorrectionsAreRefused) {
  const struct {
    const char* dots;
    const char* y;
    const char* says;
  } cases[] = {
      {"0", "1.0", "line 1: pixels per line 0"},
      {"dots", "1.0", "line 1: pixels per line 0"},
      {"-960", "1.0", "line 1: pixels per line -960"},
      {"7", "1.0", "line 1: pixels per line 7"},
      {"16384", "1.0", "line 1: pixels per line 16384"},
      {"65536", "1.0", "line 1: pixels per line 65536"},
      {"960", "0", "line 2: Y-correction 0"},
      {"960", "-1", "line 2: Y-correction -1"},
      {"960", "nan", "line 2: Y-correction nan"},
      {"960", "inf", "line 2: Y-correction inf"},
      {"960", "1e9", "line 2: Y-correction 1e+09"},
  };
  for (const auto& c : cases) {
    bool ok = true;
    std::string error;
    parse(c.dots, c.y, "8", ok, error);
    EXPECT_FALSE(ok) << c.dots << " / " << c.y;
    // Searching backwards from position 0 matches only at the start of the message.
    EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
  }
  bool ok = false;
  std::string error;
  parse("8", "0.05", "1", ok, error);
  EXPECT_TRUE(ok) << error;
  parse("9600", "20", "1", ok, error);
  EXPECT_TRUE(ok) << error;
  parse("16383", "1.0", "1", ok, error);
  EXPECT_TRUE(ok) << error;
}

// The terminal front end takes the user's locale, and a German one writes
// decimals with a comma; it is built with localedef, in a private folder,
// where not installed.
bool use_comma_locale(const testsupport::TempDir& built) {
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return true;
  std::string command = "localedef -i de_DE -f UTF-8 '" + built.file("de_DE.UTF-8") + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) == -1) return false;
  // LOCPATH makes the C library look in the private folder, which must exist until setlocale has
  // loaded the locale. If localedef failed, setlocale returns null and the caller skips the test.
  setenv("LOCPATH", built.path().c_str(), 1);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(ControlLines, NumbersKeepTheirDecimalPointUnderACommaLocale) {
  testsupport::TempDir built;
  const bool comma = use_comma_locale(built);
  bool ok = false;
  std::string error;
  PrinterControl c = parse("960", "0.6", "8", ok, error);
  const std::string shown = ctl_format_fixed(c.y_correction);
  // "1e" has no exponent digits and reads as 1, "+-1" has two signs and reads as 0, and "0,6"
  // stops at the comma even though the locale would accept it.
  const struct {
    const char* text;
    double value;
  } numbers[] = {{" +2.5e-1 stretch", 0.25}, {"-1.5", -1.5}, {".5", 0.5}, {"1e", 1.0},
                 {"+-1", 0.0}, {"abc", 0.0}, {"0,6", 0.0}};
  std::vector<double> read;
  for (const auto& n : numbers) read.push_back(ctl_parse_double(n.text));
  // Results are collected first and the locale restored here, because ASSERT_TRUE and GTEST_SKIP
  // return at once and would leave the comma in force for later tests.
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  if (!comma) GTEST_SKIP() << "no de_DE locale and no localedef";

  ASSERT_TRUE(ok) << error;
  EXPECT_DOUBLE_EQ(c.y_correction, 0.6);
  EXPECT_EQ(shown, "0.600000");
  for (size_t i = 0; i < read.size(); ++i) EXPECT_DOUBLE_EQ(read[i], numbers[i].value) << numbers[i].text;
}

}  // namespace
