/*
 * Checks the parameter-file code at three levels: single lines applied to the global state, that
 * state written out as text, and a whole file read from disk. The calls hand back little more than
 * a result code, so the checks look at term and sig_driver afterwards, or at the text rcf_format
 * makes from them. The state outlives a call, so it has to be put back to its defaults before a
 * case that expects a default.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "platform/machine.h"
#include "teleterm/rcf.h"
#include "tests/support/run.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"

namespace {

class Rcf : public ::testing::Test {
 protected:
  // Besides the fixture's own start, the table tests call this before a row, so that a value left
  // by one row cannot pass for the result of the next. The LSP value lives in sig_driver, outside
  // term, and gets its 3 here; the expected default text counts on it.
  void SetUp() override {
    term_reset();
    sig_driver.spk_enable = 3;
  }
  static std::string slot(int k) { return reinterpret_cast<const char*>(term.shorty[k]); }
  static std::string format() {
    char out[4096];
    int n = rcf_format(out, sizeof out);
    // EXPECT_GT lets the function go on after a failure, so the return line turns a result of -1
    // into an empty string rather than into a huge length.
    EXPECT_GT(n, 0);
    return std::string(out, n > 0 ? size_t(n) : 0);
  }
};

// rcf_keyword does not change case itself: "bau" gives -1 here, while rcf_apply_line accepts "bau
// 75". Letters after the third do not count, so SHO and SHORTY are both 11.
TEST_F(Rcf, KeywordsMatchOnTheirFirstThreeLettersAfterUpperCasing) {
  struct Case {
    const char* keyword;
    int number;
  } cases[] = {
      {"BAU", 0}, {"BAUD", 0}, {"MOD", 1}, {"RNG", 2}, {"TNG", 3}, {"TRG", 4}, {"MRK", 5},
      {"SFT", 6}, {"DEC", 7}, {"PRT", 8}, {"SYN", 9}, {"QRM", 10}, {"SHO", 11}, {"SHORTY", 11},
      {"LSP", 12}, {"XYZ", -1}, {"BA", -1}, {"", -1}, {"bau", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(rcf_keyword(c.keyword), c.number) << c.keyword;
}

// A value out of range is no error: the line still returns 0. BAU 29 leaves the default 50,
// whereas TRG moves to the nearer limit, 99 to 63 and -3 to 0. RNG keeps only a polarity, so 1 and
// 5 both store 0x0000.
TEST_F(Rcf, EachSettingTakesItsValueAsTheTableSays) {
  struct Check {
    const char* line;
    int (*get)();
    int expected;
  } cases[] = {
      {"bau 75\n", [] { return int(term.baud); }, 75},
      {"BAUD 75\n", [] { return int(term.baud); }, 75},
      {"BAU 45 extra words are ignored\n", [] { return int(term.baud); }, 45},
      {"  BAU   100\n", [] { return int(term.baud); }, 100},
      // The baud entry's range 30..600; a rate outside it leaves the default.
      {"BAU 30\n", [] { return int(term.baud); }, 30},
      {"BAU 600\n", [] { return int(term.baud); }, 600},
      {"BAU 29\n", [] { return int(term.baud); }, 50},
      {"BAU 601\n", [] { return int(term.baud); }, 50},
      {"BAU 4096\n", [] { return int(term.baud); }, 50},
      {"BAU 32767\n", [] { return int(term.baud); }, 50},
      {"BAU 65586\n", [] { return int(term.baud); }, 50},  // 50 modulo 65536
      {"BAU -50\n", [] { return int(term.baud); }, 50},
      {"BAU x\n", [] { return int(term.baud); }, 50},
      {"MOD 2\n", [] { return int(term.code_mode); }, 2},
      {"MOD 7\n", [] { return int(term.code_mode); }, 0},
      {"MOD 258\n", [] { return int(term.code_mode); }, 2},  // low byte
      {"RNG 1\n", [] { return int(term.polarity[0]); }, 0x0000},
      {"RNG 5\n", [] { return int(term.polarity[0]); }, 0x0000},
      {"RNG 0\n", [] { return int(term.polarity[0]); }, 0x00FF},
      {"TNG 1\n", [] { return int(term.polarity[1]); }, 0x0000},
      {"TRG 0\n", [] { return int(term.trace_len); }, 0},
      {"TRG 63\n", [] { return int(term.trace_len); }, 63},
      {"TRG 99\n", [] { return int(term.trace_len); }, 63},
      {"TRG -3\n", [] { return int(term.trace_len); }, 0},
      {"MRK 2125\n", [] { return int(term.mark_hz); }, 2125},
      {"SFT 170\n", [] { return int(term.shift_hz); }, 170},
      {"DEC 0\n", [] { return int(term.detector); }, 0},
      {"PRT 2\n", [] { return int(term.printer); }, 2},
      {"SYN 2\n", [] { return int(term.sync_idle); }, 2},
      {"QRM 1\n", [] { return int(term.qrm_mode); }, 1},
      {"LSP 7\n", [] { return int(sig_driver.spk_enable); }, 3},
      {"LSP 0\n", [] { return int(sig_driver.spk_enable); }, 0},
      {"BAUDRATE_WITH_A_VERY_LONG_KEYWORD 300\n", [] { return int(term.baud); }, 300},
      {"BAU\xE9\xFF 45\n", [] { return int(term.baud); }, 45},
  };
  for (const Check& c : cases) {
    SetUp();
    EXPECT_EQ(rcf_apply_line(c.line), 0) << c.line;
    EXPECT_EQ(c.get(), c.expected) << c.line;
  }
}

// Three results are kept apart: 1 for a line with nothing on it, -1 for an unknown keyword, 0 for
// a line that was handled.
TEST_F(Rcf, BlankLinesAreSkippedAndUnknownKeywordsRefused) {
  struct Case {
    const char* line;
    int result;
  } cases[] = {
      {"\n", 1}, {"", 1}, {"   \t \n", 1}, {"XYZ 1\n", -1}, {"\xE4\xE4\xE4 1\n", -1}, {"B 1\n", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(rcf_apply_line(c.line), c.result) << c.line;
  EXPECT_EQ(term.baud, 50);
}

// One blank after the slot number is the separator and further blanks belong to the text, so the
// two before "two" leave one in slot 3. A byte such as 0xE9 passes through the upper-casing
// unchanged.
TEST_F(Rcf, StoredTextsKeepTheirBlanksAndTurnCaretsIntoReturns) {
  struct Case {
    const char* line;
    int slot;
    const char* text;
  } cases[] = {
      {"SHO 0 cq cq de test^\n", 0, "CQ CQ DE TEST\r"},
      {"sho 8 last slot\n", 8, "LAST SLOT"},
      {"SHO 2 no line end", 2, "NO LINE END"},
      {"SHO 3  two blanks \n", 3, " TWO BLANKS "},
      {"SHO 4 a^b^^\n", 4, "A\rB\r\r"},
      {"SHO 5 \xE9t\xE9\n", 5, "\xE9T\xE9"},
      {"SHORTY 6 long keyword\n", 6, "LONG KEYWORD"},
      {"SHO 256 low byte\n", 0, "LOW BYTE"},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(rcf_apply_line(c.line), 0) << c.line;
    EXPECT_EQ(slot(c.slot), c.text) << c.line;
  }
}

// A valid slot without text is cleared, here from OLD to empty, but a number outside 0..8 touches
// no slot. Both return 0, so only the contents show the difference.
TEST_F(Rcf, StoredTextLinesOutsideTheSlotsOrWithoutTextStoreNothing) {
  std::memcpy(term.shorty[3], "OLD", 4);
  EXPECT_EQ(rcf_apply_line("SHO 3\n"), 0);
  EXPECT_EQ(slot(3), "");
  std::memcpy(term.shorty[1], "KEEP", 5);
  for (const char* line : {"SHO 9 nine\n", "SHO -1 minus\n", "SHO 255 x\n"}) {
    EXPECT_EQ(rcf_apply_line(line), 0) << line;
  }
  EXPECT_EQ(slot(1), "KEEP");
  for (int k = 0; k < 9; ++k) {
    if (k != 1) {
      EXPECT_EQ(slot(k), "") << k;
    }
  }
}

TEST_F(Rcf, OverlongTextIsCutToTheSlot) {
  std::string line = "SHO 1 " + std::string(400, 'x');
  EXPECT_EQ(rcf_apply_line(line.c_str()), 0);
  // The limit of 255 covers the whole line, and "SHO 1 " takes 6 of it: 249 of the 400 letters
  // remain.
  EXPECT_EQ(slot(1), std::string(255 - 6, 'X'));
  EXPECT_EQ(term.shorty[1][255], 0);
}

TEST_F(Rcf, DefaultsAreWrittenInTheFixedOrderWithPrtBeforeDec) {
  EXPECT_EQ(format(),
            "BAU 50\nMOD 0\nRNG 0\nTNG 0\nTRG 4\nMRK 1275\nSFT 850\nPRT 0\nDEC 1\n"
            "SYN 0\nQRM 0\nLSP 3\n");
}

// The text, not the input, is what must survive the round trip: RNG 5 is written as RNG 1, and a
// stored return is written as a caret again. Empty slots get no SHO line.
TEST_F(Rcf, WrittenSettingsReadBackTheSame) {
  for (const char* line : {"BAU 75\n", "MOD 1\n", "RNG 5\n", "TNG 1\n", "TRG 63\n", "MRK 2000\n",
                           "SFT 170\n", "DEC 0\n", "PRT 1\n", "SYN 2\n", "QRM 1\n", "LSP 0\n",
                           "SHO 0 cq cq de test^\n", "SHO 8  x ^y\n"})
    ASSERT_EQ(rcf_apply_line(line), 0) << line;
  const std::string first = format();
  EXPECT_EQ(first,
            "BAU 75\nMOD 1\nRNG 1\nTNG 1\nTRG 63\nMRK 2000\nSFT 170\nPRT 1\nDEC 0\n"
            "SYN 2\nQRM 1\nLSP 0\nSHO 0 CQ CQ DE TEST^\nSHO 8  X ^Y\n");
  SetUp();
  size_t begin = 0;
  // Each piece keeps its line end. The loop needs a newline after the last line too, since find
  // would otherwise return npos and begin would wrap to 0.
  while (begin < first.size()) {
    size_t end = first.find('\n', begin);
    ASSERT_EQ(rcf_apply_line(first.substr(begin, end + 1 - begin).c_str()), 0);
    begin = end + 1;
  }
  EXPECT_EQ(format(), first);
}

TEST_F(Rcf, FormatRefusesAnOutputThatDoesNotFit) {
  // The default lines up to MRK alone make 40 characters, so the text cannot fit.
  char out[40];
  EXPECT_EQ(rcf_format(out, sizeof out), -1);
}

TEST_F(Rcf, AnyBytesStayWithinTheBuffers) {
  // A fixed seed makes a failure repeatable. The bytes run from 1 to 255, because a zero would end
  // the C string early, and the state is not reset between lines, so damage would add up.
  std::mt19937 rng(7);
  const char* heads[] = {"SHO ", "SHO 8 ", "BAU ", "TRG ", "MOD ", ""};
  for (int n = 0; n < 3000; ++n) {
    std::string line = heads[n % 6];
    int len = int(rng() % 400);
    for (int i = 0; i < len; ++i) line += char(1 + rng() % 255);
    int result = rcf_apply_line(line.c_str());
    EXPECT_GE(result, -1);
    EXPECT_LE(result, 1);
    for (int k = 0; k < 9; ++k) ASSERT_EQ(term.shorty[k][255], 0) << "slot " << k;
    ASSERT_GE(term.trace_len, 0);
    ASSERT_LE(term.trace_len, 63);
    ASSERT_LE(term.code_mode, 2);
  }
}

TEST_F(Rcf, ReadsATextFileAndDropsTheRestOfAnOverlongLine) {
  testsupport::TempDir dir;
  const std::string path = dir.file("LONG.RCF");
  // The long line's tail must be skipped up to its line end, so that the settings after it are
  // still read.
  testsupport::write_file(path, "MRK 2000\r\nSHO 1 " + std::string(300, 'y') + " XYZ 1\r\n\r\nsft 170\r\n"
                                "SHO 2 end of file");
  pc::Machine machine{pc::MachineConfig{}};
  read_rcf(path.c_str());
  EXPECT_EQ(term.mark_hz, 2000);
  EXPECT_EQ(term.shift_hz, 170);
  EXPECT_EQ(slot(1), std::string(255 - 6, 'Y'));
  EXPECT_EQ(slot(2), "END OF FILE") << "the last line keeps its last character";
}

}  // namespace
