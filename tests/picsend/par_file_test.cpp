// Lines of the ".PAR" parameter file, read and written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "picsend/par_file.h"
#include "picsend/send_state.h"

namespace {

// The parser takes a writable char pointer, so the literal is copied into a buffer first; snprintf
// cuts it at 255 characters. The result is 0 for a line that was taken or ignored and -1 for a
// faulty one.
int apply(const char* text, SendState& s) {
  char line[256];
  std::snprintf(line, sizeof line, "%s", text);
  return par_apply_line(line, s);
}

TEST(ParLines, DefaultsAreWrittenAsTheTenOffLinesAndTheSettings) {
  const SendState s;
  const std::vector<std::string> expected = {
      "OFF 1104 60 2000", "OFF 1104 90 2000", "OFF 1104 120 2036", "OFF 1104 180 2000", "OFF 1104 240 2000",
      "OFF 1808 60 2290", "OFF 1808 90 2144", "OFF 1808 120 2047", "OFF 1808 180 2000", "OFF 1808 240 2000",
      "UPM 120",          "STA 300",          "STO 200",           "NEG 1",             "MIR 0"};
  EXPECT_EQ(par_lines(s), expected);
}

// The tests here and below show the keyword matched on its first three letters, in upper or lower
// case: "off", "OFFSET" and "STOP" are taken, while "OF" is ignored.
TEST(ParLines, AcceptedLinesSetTheirSetting) {
  SendState s;
  EXPECT_EQ(apply("off 1104 120 2040\n", s), 0);
  EXPECT_EQ(s.line_end_counts[0][2], 2040);
  EXPECT_EQ(apply("OFFSET 1808 240 1999", s), 0);
  EXPECT_EQ(s.line_end_counts[1][4], 1999);
  EXPECT_EQ(apply("UPM 90", s), 0);
  EXPECT_EQ(s.speed_index, 1);
  EXPECT_EQ(apply("  sta   150  ", s), 0);
  EXPECT_EQ(s.start_modulation, 150);
  EXPECT_EQ(apply("STOP 99", s), 0);
  EXPECT_EQ(s.stop_modulation, 99);
  // The sense is reversed: NEG 0 sets the mask to 15, and a nonzero value such as 7 clears it.
  EXPECT_EQ(apply("NEG 0", s), 0);
  EXPECT_EQ(s.invert_mask, 15);
  EXPECT_EQ(apply("NEG 7", s), 0);
  EXPECT_EQ(s.invert_mask, 0);
  EXPECT_EQ(apply("MIR 1", s), 0);
  EXPECT_EQ(s.mirror, 1);
}

TEST(ParLines, IgnoredLinesChangeNothing) {
  for (const char* text : {"XYZ 1", "COM 2", "INT 3", "", "   \t", "\n", "OF 1104 120 5"}) {
    SendState s;
    EXPECT_EQ(apply(text, s), 0) << text;
    EXPECT_EQ(par_lines(s), par_lines(SendState{})) << text;
  }
}

TEST(ParLines, LengthsAndSpeedsOutsideTheTablesAreErrors) {
  // A missing or unreadable number reads as 0, so a bare "UPM" or "OFF" fails because 0 is in
  // neither table.
  for (const char* text : {"OFF 1000 120 2040", "OFF 1104 100 2040", "UPM 100", "UPM", "OFF", "UPM abc"}) {
    SendState s;
    EXPECT_EQ(apply(text, s), -1) << text;
  }
}

TEST(ParLines, MissingValuesCountAsZeroNotAsAnEarlierLinesValues) {
  SendState s;
  apply("STA 250", s);
  apply("STA", s);
  EXPECT_EQ(s.start_modulation, 0);
  apply("MIR 1", s);
  apply("MIR x", s);
  EXPECT_EQ(s.mirror, 0);
  apply("OFF 1104 60 1234", s);
  // Length and speed are both found, so the missing count is stored as 0 over the 1234 set before.
  EXPECT_EQ(apply("OFF 1104 60", s), 0);
  EXPECT_EQ(s.line_end_counts[0][0], 0);
}

TEST(ParLines, WrittenLinesReadBackToTheSameSettings) {
  SendState s;
  s.speed_index = 4;
  s.start_modulation = 123;
  s.stop_modulation = 45;
  s.invert_mask = 15;
  s.mirror = 1;
  s.line_end_counts[1][3] = 2222;
  SendState back;
  for (std::string line : par_lines(s)) {
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    ASSERT_EQ(par_apply_line(buf.data(), back), 0) << line;
  }
  EXPECT_EQ(par_lines(back), par_lines(s));
  // Equal text only proves that both states print the same NEG line, so the mask itself is checked
  // too.
  EXPECT_EQ(back.invert_mask, 15);
}

}  // namespace
