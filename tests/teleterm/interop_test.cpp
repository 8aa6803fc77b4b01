// teleterm against an independent software modem (minimodem, Debian
// package): it must read what teleterm sends, and teleterm what it sends,
// at the same tones.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/run.h"
#include "tests/support/teleterm_station.h"

using testsupport::lf_only;
using testsupport::run;
using Station = testsupport::TeletermStation;

namespace {

// The tone the UART really sends for a setting: 57 600 / ((115 200 div f) / 2).
double uart_tone_hz(int hz) { return 57600.0 / double((115200 / hz) >> 1); }

struct Modem {
  const char* name;
  int rcf_baud;     // BAU in the parameter file
  int code_mode;    // MOD: 0 Baudot, 1 ASCII 7, 2 ASCII 8
  int shift_hz;     // SFT
  // minimodem's rate. teleterm's BAU 45 ticks at 45.03 baud, well within a
  // start-stop receiver's tolerance of the 45.45 baud standard.
  const char* bps;
};

void PrintTo(const Modem& m, std::ostream* os) { *os << m.name; }

const char* code_option(int code_mode) {
  return code_mode == 0 ? "--baudot --stopbits 1.5" : code_mode == 1 ? "-7" : "-8";
}

// Texts whose every letters/figures change is sent as a shift code: the
// other modem leaves out LTRS after a space (it counts on the receiver
// unshifting there), which teleterm's decoder does not do.
std::string text_for(int code_mode) {
  return code_mode == 0 ? "CQ CQ DE TEST TEST K\r\nRST 599 73 (1-2/3)\r\n"
                        : "Hello, World! 0123 {|}~ #$%&\r\n";
}

class Interop : public ::testing::TestWithParam<Modem> {
 protected:
  void SetUp() override {
    if (run("command -v minimodem").exit_code != 0)
      FAIL() << "minimodem is not installed (scripts/deps.sh installs it)";
  }
};

TEST_P(Interop, MinimodemReadsWhatTeletermSends) {
  const Modem& m = GetParam();
  Station st;
  st.settings(m.rcf_baud, m.code_mode, m.shift_hz);
  // Each line typed, then Enter (sent as CR LF); "]" returns to receive.
  std::string text = lf_only(text_for(m.code_mode)), keys = "0.2 F1\n";
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    keys += "+0.5 \"" + text.substr(at, end - at) + "\"\n+0.1 Enter\n";
  auto r = st.teleterm(keys + "+12 \"]\"\n+1 S-F10\n",
                       "--tx out.wav --audio-rate 11025");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  auto d = run("minimodem --rx --quiet -f out.wav -M " + std::to_string(uart_tone_hz(1275)) + " -S " +
                   std::to_string(uart_tone_hz(1275 + m.shift_hz)) + " " + code_option(m.code_mode) + " " +
                   m.bps,
               st.dir.path());
  ASSERT_EQ(d.exit_code, 0) << d.output;
  EXPECT_EQ(lf_only(d.output), text);
}

TEST_P(Interop, TeletermReadsWhatMinimodemSends) {
  const Modem& m = GetParam();
  Station st;
  st.settings(m.rcf_baud, m.code_mode, m.shift_hz);
  testsupport::write_file(st.dir.file("text.txt"), text_for(m.code_mode));
  auto g = run("(minimodem --tx -f in.wav -R 11025 -M 1275 -S " + std::to_string(1275 + m.shift_hz) + " " +
                   code_option(m.code_mode) + " " + m.bps + " < text.txt)",
               st.dir.path());
  ASSERT_EQ(g.exit_code, 0) << g.output;
  // The first start bit follows the file's start within milliseconds: the
  // log opens at once.
  EXPECT_EQ(st.receive("in.wav", std::stod(m.bps), m.shift_hz, 0, 0.005), lf_only(text_for(m.code_mode)));
}

INSTANTIATE_TEST_SUITE_P(Rtty, Interop,
                         ::testing::Values(Modem{"Baudot45s170", 45, 0, 170, "45.45"},
                                           Modem{"Baudot45s850", 45, 0, 850, "45.45"},
                                           Modem{"Baudot50s850", 50, 0, 850, "50"},
                                           Modem{"Baudot75s850", 75, 0, 850, "75"},
                                           Modem{"Baudot75s170", 75, 0, 170, "75"},
                                           Modem{"Ascii7At45s170", 45, 1, 170, "45.45"},
                                           Modem{"Ascii7At100s850", 100, 1, 850, "100"},
                                           Modem{"Ascii8At100s850", 100, 2, 850, "100"},
                                           Modem{"Ascii8At300s850", 300, 2, 850, "300"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
