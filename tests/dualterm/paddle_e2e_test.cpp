// dualterm's paddle keyer (MORSE, transmit, WABBLER) worked by `paddle`
// key-script lines: the keyed elements on the line output, read back with
// sigscope, and the decoded characters on the text page; and the paddle
// options refused where no paddle can work.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"

using testsupport::bin;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

struct Element {
  double on_s, off_s;
};

// ON/OFF lines of `sigscope edges` as elements.
std::vector<Element> edges(const TempDir& dir, const std::string& wav) {
  auto r = run(bin("sigscope") + " edges " + wav, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  std::vector<Element> out;
  std::istringstream in(r.output);
  double t;
  std::string what;
  while (in >> t >> what) {
    if (what == "ON") {
      out.push_back({t, 0});
    } else if (!out.empty()) {
      out.back().off_s = t;
    }
  }
  return out;
}

// The text page under the status screen: the rows after the last frame row.
std::string page_text(const std::string& dump) {
  size_t frame = dump.rfind("╝");
  std::string page = frame == std::string::npos ? dump : dump.substr(dump.find('\n', frame) + 1);
  std::string out;
  for (char c : page)
    if (c != ' ' && c != '\n' && c != '_') out += c;
  return out;
}

struct KeyerCase {
  const char* name;
  const char* paddle;  // key-script lines after F1 (transmit) at 0.2 s
  const char* elements;
  const char* decoded;
};

class PaddleKeyer : public ::testing::TestWithParam<KeyerCase> {};

TEST_P(PaddleKeyer, KeysTheLineOutputAndDecodesOntoThePage) {
  const KeyerCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("k.txt"), std::string("0.2 F1\n") + c.paddle + "3.5 dump s.txt\n+0.1 C-C\n");
  auto r = run(bin("dualterm") + " --screen headless --clock fast --max-seconds 60 --interface tone --keys k.txt "
                   "--tx out.wav",
               dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::vector<Element> got = edges(dir, "out.wav");
  std::string pattern;
  for (const Element& e : got) pattern += e.off_s - e.on_s < 0.1 ? '.' : '-';
  EXPECT_EQ(pattern, c.elements) << c.name;
  // The keyer starts on the closing contact: the first element begins at
  // the scripted 0.7 s within a tick (1 ms) and the envelope's hold.
  if (!got.empty()) {
    EXPECT_NEAR(got[0].on_s, 0.7, 0.003) << c.name;
  }
  EXPECT_EQ(page_text(read_file(dir.file("s.txt"))), c.decoded) << c.name;
}

// At dualterm's starting speed a dot is about 55 ms and a dash 165 ms, each
// followed by a 55 ms gap; the keyer reads the contacts after every gap.
INSTANTIATE_TEST_SUITE_P(
    Contacts, PaddleKeyer,
    ::testing::Values(KeyerCase{"held_dot", "0.7 paddle dot\n1.0 paddle none\n", "...", "S"},
                      KeyerCase{"held_dash", "0.7 paddle dash\n1.25 paddle none\n", "---", "O"},
                      KeyerCase{"dot_then_dash", "0.7 paddle dot\n0.75 paddle dash\n0.95 paddle none\n", ".-", "A"},
                      KeyerCase{"two_letters",
                                "0.7 paddle dash\n0.75 paddle none\n0.8 paddle dot\n0.95 paddle none\n"
                                "2.0 paddle dot\n2.3 paddle dash\n2.5 paddle none\n",
                                "-....-", "NV"},
                      KeyerCase{"both_gives_nothing", "0.7 paddle both\n1.5 paddle none\n", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PaddleOptions, AreRefusedWhereNoPaddleCanWork) {
  TempDir dir;
  write_file(dir.file("k.txt"), "0.2 F1\n0.5 paddle dot\n+1 C-C\n");
  write_file(dir.file("bad.txt"), "0.2 F1\n0.5 paddle dit\n");
  struct Case {
    const char* options;
    int exit_code;
    const char* message;
  } cases[] = {
      {"--interface rtty --keys k.txt", 1, "k.txt:2: paddle: this interface has no paddle contacts"},
      {"--keys bad.txt", 2, "bad.txt:2: paddle needs dot, dash, both or none"},
      {"--interface tone --paddle-keys F11,F12", 1, "--paddle-keys: the keys are read by the terminal screen"},
      {"--interface tone --paddle-keys F11", 1, "--paddle-keys: 'F11' is not two keys"},
      {"--interface tone --paddle-keys F11,F12 --paddle-hold-ms 5", 1, "--paddle-hold-ms: 5"},
  };
  for (const Case& c : cases) {
    auto r = run(bin("dualterm") + " --screen headless --clock fast --max-seconds 10 " + c.options, dir.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << c.options << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.options << "\n" << r.output;
  }
}

}  // namespace
