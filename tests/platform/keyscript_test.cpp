/*
 * Runs key scripts on a fast-clock machine and reads the resulting keys back through INT 16h, as a
 * program would. A script line is a time followed by key names, quoted strings, hold and release,
 * or a screen dump. Each timing and key test parses the text, starts the script on the machine and
 * then reads; waiting for a key is what moves virtual time on to the next script line. The last
 * test feeds lines that the parser must refuse and checks the message.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <sstream>

#include "platform/keys.h"
#include "platform/keyscript.h"
#include "platform/machine.h"
#include "platform/scheduler.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/run.h"

using namespace services_test;

namespace {

// The second argument is the name that error messages begin with, as in "test.keys:3: bad time".
std::shared_ptr<pc::KeyScript> parse(const std::string& text) {
  std::istringstream in(text);
  return pc::KeyScript::parse(in, "test.keys");
}

// What one read showed: the BIOS word with the scan code in the high byte and the character in the
// low one, the shift flags just after the read, and the virtual time in seconds.
struct ReadKey {
  uint16_t word;
  uint8_t shift;
  double at_s;
};

// Reads `count` keys as a program would, `gap_s` of virtual time apart.
std::vector<ReadKey> read_keys(pc::Machine& m, size_t count, double gap_s = 0) {
  std::vector<ReadKey> keys;
  while (keys.size() < count) {
    uint16_t word = read_key();
    // INT 16h function 2 returns the shift flags. The mask keeps Shift, Ctrl and Alt and drops the
    // lock and insert bits, which a ReadKey does not compare.
    keys.push_back({word, uint8_t(call(0x16, 0x0200).al() & 0x0F), pc::units_to_seconds(m.now())});
    if (gap_s > 0) m.wait_for(pc::seconds_to_units(gap_s));
  }
  return keys;
}

}  // namespace

// The key codes programs derive from INT 16h (character >= 0x20 as itself,
// control 0x200 + code, extended 0x100 + scan code) and the BIOS key words.
TEST(KeyScriptKeys, EveryNameReachesTheProgramAsItsKeyCode) {
  struct Row {
    const char* name;
    uint16_t code;
    uint16_t word;
  };
  // Two rows worked out: Up is 0x100 + 0x48 = 328 and Esc is 0x200 + 27 = 539. S-Up and S-Left
  // give the same words as the plain keys, so just the shift flags tell them apart.
  std::vector<Row> rows = {
      {"Home", 327, 0x4700}, {"Up", 328, 0x4800},   {"PgUp", 329, 0x4900}, {"Left", 331, 0x4B00},
      {"Right", 333, 0x4D00}, {"End", 335, 0x4F00}, {"Down", 336, 0x5000}, {"PgDn", 337, 0x5100},
      {"Ins", 338, 0x5200},  {"Del", 339, 0x5300},  {"Esc", 539, 0x011B},  {"Enter", 525, 0x1C0D},
      {"Bksp", 520, 0x0E08}, {"Tab", 521, 0x0F09},  {"C-Home", 375, 0x7700}, {"C-Left", 371, 0x7300},
      {"C-Right", 372, 0x7400}, {"S-Up", 328, 0x4800}, {"S-Left", 331, 0x4B00}, {"C-T", 532, 0x1414},
      {"C-L", 524, 0x260C},  {"C-P", 528, 0x1910},  {"C-S", 531, 0x1F13},  {"Space", 32, 0x3920},
      {"a", 'a', 0x1E61},    {"Z", 'Z', 0x2C5A},    {"A-X", 0x12D, 0x2D00},
  };
  for (int n = 1; n <= 10; ++n) {
    // The rows keep c_str() pointers into these strings. A deque leaves its elements in place on
    // push_back, whereas a growing vector would move them and leave the pointers dangling.
    static std::deque<std::string> names;
    std::string f = "F";  // appended: "F" + to_string(n) trips g++ 12's false -Wrestrict
    f += std::to_string(n);
    for (std::string prefix : {"", "S-", "C-", "A-"}) names.push_back(prefix + f);
    uint16_t i = uint16_t(n - 1);
    // The four names just pushed are plain, S-, C- and A-, hence the offsets 4 to 1 from the end.
    // For n = 1 the plain key has scan code 0x3B, so the code is 256 + 59 = 315.
    rows.push_back({names[names.size() - 4].c_str(), uint16_t(315 + i), uint16_t((0x3B + i) << 8)});
    rows.push_back({names[names.size() - 3].c_str(), uint16_t(340 + i), uint16_t((0x54 + i) << 8)});
    rows.push_back({names[names.size() - 2].c_str(), uint16_t(350 + i), uint16_t((0x5E + i) << 8)});
    rows.push_back({names[names.size() - 1].c_str(), uint16_t(360 + i), uint16_t((0x68 + i) << 8)});
  }
  static const char* kAltDigits[] = {"A-1", "A-2", "A-3", "A-4", "A-5", "A-6", "A-7", "A-8", "A-9"};
  // A-1 has scan code 0x78, which gives 256 + 120 = 376; A-9 ends at 384.
  for (uint16_t i = 0; i < 9; ++i) rows.push_back({kAltDigits[i], uint16_t(376 + i), uint16_t((0x78 + i) << 8)});

  std::string script;
  for (size_t i = 0; i < rows.size(); ++i) script += "+0.1 " + std::string(rows[i].name) + "\n";
  // Every name of the table goes through the script as well.
  for (std::string_view name : pc::key_names()) script += "+0.1 " + std::string(name) + "\n";

  pc::Machine m(fast_config());
  auto keys = parse(script);
  keys->start(m);
  // The rows come first and the names from key_names() after them, so the second loop below reads
  // from index rows.size() on.
  std::vector<ReadKey> got = read_keys(m, rows.size() + pc::key_names().size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(pc::key_code(got[i].word), rows[i].code) << rows[i].name;
    EXPECT_EQ(got[i].word, rows[i].word) << rows[i].name;
  }
  for (size_t i = 0; i < pc::key_names().size(); ++i) {
    auto stroke = pc::key_by_name(pc::key_names()[i]);
    ASSERT_TRUE(stroke);
    EXPECT_EQ(got[rows.size() + i].word, stroke->key_word) << pc::key_names()[i];
    EXPECT_EQ(got[rows.size() + i].shift, stroke->shift_bits) << pc::key_names()[i];
  }
  EXPECT_TRUE(keys->finished());
}

TEST(KeyScriptTiming, AbsoluteRelativeAndEofTimes) {
  pc::Machine m(fast_config());
  // b counts from a, so it is due at 1.0 + 0.5 = 1.5. c has no time until the input ends.
  auto keys = parse("# comment line\n1.0 a   # trailing comment\n+0.5 b\neof+0.25 c\n\n");
  m.attach_key_script(keys);
  keys->start(m);
  // Fires while read_keys waits for the third key. The end reported at 3.0 s puts c at 3.25 s.
  m.scheduler().at(pc::seconds_to_units(3.0), [&] { keys->input_ended(m.now()); });
  std::vector<ReadKey> got = read_keys(m, 3);
  EXPECT_EQ(got[0].word & 0xFF, 'a');
  EXPECT_NEAR(got[0].at_s, 1.0, 0.001);
  EXPECT_NEAR(got[1].at_s, 1.5, 0.001);
  EXPECT_EQ(got[2].word & 0xFF, 'c');
  EXPECT_NEAR(got[2].at_s, 3.25, 0.001);
}

TEST(KeyScriptTiming, ALongStringWaitsForRoomInTheBufferAndLosesNothing) {
  pc::Machine m(fast_config());
  const std::string text = "CQ CQ CQ DE TEST TEST TEST PSE K \xC3\xA9";  // é is CP437 0x82
  auto keys = parse("0.5 \"" + text + "\" Enter\n+0 F1\n");
  keys->start(m);
  // The 36 keys are 33 ASCII characters, é, Enter and F1, more than the 15 that a BIOS keyboard
  // buffer holds. Reading just one every 0.3 s lets the buffer fill up.
  std::vector<ReadKey> got = read_keys(m, 36, 0.3);
  std::string typed;
  for (size_t i = 0; i < 33; ++i) typed += char(got[i].word & 0xFF);
  EXPECT_EQ(typed, "CQ CQ CQ DE TEST TEST TEST PSE K ");
  // The UTF-8 pair arrives as one key with the CP437 character and scan code 0.
  EXPECT_EQ(got[33].word, 0x0082);
  EXPECT_EQ(got[34].word, 0x1C0D);
  EXPECT_EQ(got[35].word, 0x3B00);
  EXPECT_EQ(got[1].shift, pc::shift::kLeftShift) << "capitals are typed with Shift";
  // got[1] is the Q and got[2] the space after it, so Shift is let go between them.
  EXPECT_EQ(got[2].shift, 0);
}

TEST(KeyScriptTiming, HoldAndReleaseSetTheShiftFlags) {
  pc::Machine m(fast_config());
  // The steps fall at 1.0, 1.1, 1.2, 1.3 and 1.4 s; the two Up keys lie inside and after the hold.
  auto keys = parse("1 hold C\n+0.1 Up\n+0.1 release C\n+0.1 Up\n+0.1 hold A\n");
  keys->start(m);
  std::vector<ReadKey> got = read_keys(m, 2);
  EXPECT_EQ(got[0].shift, pc::shift::kCtrl);
  EXPECT_EQ(got[1].shift, 0);
  // The second key is read at about 1.3 s, so time has to pass before the hold of Alt at 1.4 s
  // takes effect.
  m.wait_for(pc::seconds_to_units(1));
  // The byte at 0040:0017 holds the BIOS shift flags.
  EXPECT_EQ(pc::peekb(0x40, 0x17) & 0x0F, pc::shift::kAlt);
}

// A held modifier makes the key the BIOS gives for the combination: the
// same word as the named key (S-F1, C-Left, A-X, ...), for every named key
// that has a plain form, and shifted characters in strings.
TEST(KeyScriptKeys, HeldModifiersGiveTheNamedShiftedKeys) {
  struct Row {
    std::string script;
    uint16_t word;
    uint8_t shift;
  };
  std::vector<Row> rows;
  for (std::string_view name : pc::key_names()) {
    // Keeps names of the form S-, C- or A- plus a key; the part after the dash is the plain key to
    // press under the held modifier.
    if (name.size() < 3 || name[1] != '-') continue;
    std::string base(name.substr(2));
    if (base.size() == 1) base[0] = char(std::tolower(uint8_t(base[0])));  // C-A: Ctrl with the key a
    if (!pc::key_by_name(base)) continue;
    auto named = pc::key_by_name(name);
    std::string modifier(1, name[0]);
    rows.push_back({"+0.1 hold " + modifier + " " + base + " release " + modifier + "\n", named->key_word,
                    named->shift_bits});
  }
  // Keeps the test from passing on an almost empty list if the filters above drop too much.
  ASSERT_GT(rows.size(), 80u);
  auto chars = [](uint16_t scan, char c, uint8_t shift) { return Row{"", uint16_t(scan << 8 | uint8_t(c)), shift}; };
  const uint8_t kS = pc::shift::kLeftShift, kC = pc::shift::kCtrl, kA = pc::shift::kAlt;
  // The order must match the two scripts pushed below: four characters with Shift, two with Ctrl,
  // two with Alt, then Shift-Tab and Ctrl-Enter.
  std::vector<Row> typed = {chars(0x1E, 'A', kS), chars(0x02, '!', kS), chars(0x0D, '+', kS), chars(0x35, '?', kS),
                            chars(0x1E, 0x01, kC),  chars(0x0C, 0x1F, kC), chars(0x1E, 0, kA),   chars(0x78, 0, kA),
                            chars(0x0F, 0, kS),     chars(0x1C, 0x0A, kC)};
  rows.push_back({"+0.1 hold S \"a1=/\" release S hold C \"a-\" release C hold A \"a1\" release A\n", 0, 0});
  rows.push_back({"+0.1 hold S Tab release S hold C Enter release C\n", 0, 0});
  std::string script;
  for (const Row& r : rows) script += r.script;
  // The last two rows carry scripts without an expectation of their own; the ten typed entries
  // take their place, since those two lines produce ten keys.
  std::vector<Row> expected(rows.begin(), rows.end() - 2);
  expected.insert(expected.end(), typed.begin(), typed.end());

  pc::Machine m(fast_config());
  auto keys = parse(script);
  keys->start(m);
  std::vector<ReadKey> got = read_keys(m, expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    std::string what = i < rows.size() - 2 ? rows[i].script : "typed key " + std::to_string(i - (rows.size() - 2));
    EXPECT_EQ(got[i].word, expected[i].word) << what;
    EXPECT_EQ(got[i].shift, expected[i].shift) << what;
  }
}

TEST(KeyScriptTiming, DumpWritesTheTextScreenAtItsTime) {
  pc::Machine m(fast_config());
  testsupport::TempDir dir;
  std::string path = dir.file("AT2.TXT");
  auto keys = parse("2 dump " + path + "\n+1 x\n");
  keys->start(m);
  pc::pokeb(0xB800, 0, 0xC9);
  // x is due at 3 s, so waiting for it carries the clock past the dump at 2 s.
  read_key();
  std::string text = testsupport::read_file(path);
  EXPECT_EQ(text.substr(0, 3), "\xE2\x95\x94") << "CP437 0xC9 as UTF-8";
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
}

TEST(KeyScriptParse, BadLinesAreRefusedWithTheLineNumber) {
  struct Row {
    const char* script;
    const char* message;
  };
  const Row rows[] = {
      {"1 F11\n", "test.keys:1: unknown key name 'F11'"},
      {"\n# ok\nsoon Enter\n", "test.keys:3: bad time 'soon'"},
      {"1 Enter\n2\n", "test.keys:2: no key after the time"},
      {"1 \"open\n", "test.keys:1: string without its closing quote"},
      {"1 hold X\n", "test.keys:1: hold needs S, C or A"},
      {"1 dump\n", "test.keys:1: dump needs a file name"},
      {"eofx Enter\n", "test.keys:1: bad time 'eofx'"},
      {"-1 Enter\n", "test.keys:1: bad time '-1'"},
      {"1 \"\xE2\x82\xAC\"\n", "test.keys:1: character"},
  };
  for (const Row& row : rows) {
    try {
      parse(row.script);
      ADD_FAILURE() << "accepted: " << row.script;
    } catch (const pc::KeyScriptError& e) {
      // rfind at position 0 tests for a prefix, so a row may give just the start of the message.
      EXPECT_EQ(std::string(e.what()).rfind(row.message, 0), 0u) << e.what();
    }
  }
}
