// teleterm run as a user would (fast clock, headless, key scripts): the
// receive log and the printer from a recording, files, stored texts and
// the time sent and decoded again from the line output, F4 on recordings,
// the numeric entries and the log on a full disk.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/teleterm_station.h"

using testsupport::bin;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

// The shared station plus a recording in in.wav and dump rows.
struct Station : testsupport::TeletermStation {
  void siggen(const std::string& args) {
    auto g = run(bin("siggen") + " -o in.wav --rate 11025 " + args, dir.path());
    ASSERT_EQ(g.exit_code, 0) << g.output;
  }
  // Logs `wav` at shift 850 from `log_s` until after its end and returns the log.
  std::string receive(const std::string& wav, int baud, double log_s, const std::string& options = "") {
    settings({"BAU " + std::to_string(baud)});
    return receive_log("--rx " + wav + " --rx-baud " + std::to_string(baud) + " --shift-hz 850 " + options, log_s);
  }
  // Screen row `row` (0..24) of a text dump.
  std::string row(const std::string& dump, int row) const {
    std::istringstream in(read_file(dir.file(dump)));
    std::string line;
    for (int i = 0; i <= row && std::getline(in, line); ++i) {
    }
    return line;
  }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// 300 bytes of log: six lines of 44 and 36 characters without a line end.
std::string log_text() {
  std::string text;
  while (text.size() < 300) {
    std::string line = "CQ CQ DE TEST " + std::to_string(text.size()) + " RYRYRYRYRYRYRYRYRYRYRYRYRYRY";
    line.resize(43, 'K');
    text += line + "\n";
  }
  text.resize(300);
  return text;
}

std::string siggen_text(const std::string& lf_text) { return "--text '" + lf_text + "'"; }

TEST(ReceiveLog, RecordingIsLoggedWithLfLineEndsAndPrinted) {
  Station st;
  const std::string text = log_text();
  st.siggen("rtty --baud 100 --shift-hz 850 " + siggen_text(text));
  std::string log = st.receive("in.wav", 100, 0.05, "--printer file:prt.bin");
  EXPECT_EQ(log.size(), 300u);
  EXPECT_EQ(log, text);  // CR LF arrives as LF alone
  // Shift-F7 was never pressed: no printer output.
  EXPECT_EQ(read_file(st.dir.file("prt.bin")), "");

  auto r = st.teleterm("0.05 S-F7\n+0.05 F7\n+0.05 Enter\neof+0.5 F7\n+0.1 S-F10\n",
                       "--rx in.wav --rx-baud 100 --shift-hz 850 --printer file:prt.bin");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // LF and BEL when switched on, the text, and the LF of the shutdown.
  EXPECT_EQ(read_file(st.dir.file("prt.bin")), "\n\a" + text + "\n");
  EXPECT_EQ(read_file(st.dir.file("TEST.TXT")), text);
}

TEST(ReceiveLog, FullDiskClosesTheLogAndTellsTheOperator) {
  Station st;
  st.siggen("rtty --baud 100 --shift-hz 850 " + siggen_text(log_text()));
  st.settings({"BAU 100"});
  auto r = st.teleterm(
      "0.05 F7\n+0.05 Bksp Bksp Bksp Bksp Bksp Bksp Bksp Bksp \"/dev/full\" Enter\n"
      "eof+0.2 dump box.txt\n+0.1 Enter\n+0.1 dump after.txt\n+0.1 S-F10\n",
      "--rx in.wav --rx-baud 100 --shift-hz 850");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(has(st.row("box.txt", 9), "/dev/full: No space left on device")) << st.row("box.txt", 9);
  EXPECT_TRUE(has(st.row("after.txt", 5), "Disk OFF")) << st.row("after.txt", 5);
  // Reception went on: the text after the failed block reached the window.
  EXPECT_TRUE(has(st.row("after.txt", 24), "CQ CQ DE TEST 264 RYRYRYRYRYRYRYRYRY")) << read_file(st.dir.file("after.txt"));
}

// Transmissions decoded again from the line output (out.wav); the decode
// log starts 0.1 s after the transmitter was keyed. A cut case sends only
// the start of `decoded` and then `tail`.
struct TxCase {
  const char* name;
  std::vector<std::string> rcf;
  std::string keys;
  std::string options;
  std::string decoded;
  bool cut = false;
  std::string tail;
};

// SEND.TXT: 18 DOS lines of 17 characters, the last one without a line end.
std::string send_file_text(const std::string& line_end) {
  std::string text;
  for (int i = 10; i < 28; ++i) text += "CQ CQ DE TEST " + std::to_string(i) + " " + (i < 27 ? line_end : "");
  return text;
}

class SentAndDecoded : public ::testing::TestWithParam<TxCase> {};

TEST_P(SentAndDecoded, LineOutputDecodesToTheText) {
  const TxCase& c = GetParam();
  Station st;
  st.settings(c.rcf);
  write_file(st.dir.file("SEND.TXT"), send_file_text("\r\n"));
  auto r = st.teleterm(c.keys, "--tx out.wav --audio-rate 11025 --ptt log:ptt.txt " + c.options);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string ptt = read_file(st.dir.file("ptt.txt"));
  ASSERT_TRUE(has(ptt, " ON")) << ptt;
  double keyed_s = std::stod(ptt);
  std::string decoded = st.receive("out.wav", 50, keyed_s + 0.1);
  if (!c.cut) {
    EXPECT_EQ(decoded, c.decoded);
    return;
  }
  ASSERT_GT(decoded.size(), c.tail.size() + 8) << decoded;
  EXPECT_EQ(decoded.substr(decoded.size() - c.tail.size()), c.tail) << decoded;
  std::string head = decoded.substr(0, decoded.size() - c.tail.size());
  EXPECT_LT(head.size(), c.decoded.size() / 2) << decoded;
  EXPECT_EQ(c.decoded.substr(0, head.size()), head) << decoded;
}

std::string ry_text() {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "RY";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Teleterm, SentAndDecoded,
    ::testing::Values(
        // "^" is a line break (CR LF on air); "]" returns to receive.
        TxCase{"StoredTextWithLineBreak", {"SHO 0 LINE1^LINE2]"}, "0.2 F1\n+0.5 A-1\n+5 S-F10\n", "",
               "LINE1\nLINE2", false, ""},
        // F10 drops the rest of the stored text and does not leave: the
        // text typed after it goes out.
        TxCase{"F10StopsAStoredText", {"SHO 1 " + ry_text()}, "0.2 F1\n+0.5 A-2\n+2 F10\n+0.5 \" END]\"\n+4 S-F10\n", "",
               ry_text(), true, " END"},
        TxCase{"CtrlTSendsDateAndTime", {}, "0.2 F1\n+0.5 C-T\n+0.1 \"]\"\n+6 S-F10\n",
               "--start-time \"1995-01-05 08:03:09\"", "05.01.1995  08:03:09", false, ""},
        // A DOS line goes out as CR LF CR LF, across the 256-byte blocks;
        // the last line has no line end; typed keys are not sent meanwhile.
        TxCase{"FileSentWithF7", {},
               "0.2 F1\n+0.3 F7\n+0.1 Bksp Bksp Bksp Bksp Bksp Bksp Bksp Bksp \"SEND.TXT\" Enter\n"
               "+1 \"XYZ\"\n+80 S-F10\n",
               "", send_file_text("\n\n"), false, ""},
        // F7 stops the file, typing works again.
        TxCase{"F7StopsTheFile", {},
               "0.2 F1\n+0.3 F7\n+0.1 Bksp Bksp Bksp Bksp Bksp Bksp Bksp Bksp \"SEND.TXT\" Enter\n"
               "+6 F7\n+1 \" END]\"\n+5 S-F10\n",
               "", send_file_text("\n\n"), true, " END"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stored texts edited in receive mode and saved with Ctrl-P; the numeric
// entries; an empty name at F7.
TEST(Dialogues, StoredTextsEntriesAndEmptyNames) {
  Station st;
  st.settings({"BAU 50"});
  auto r = st.teleterm(
      "0.2 A-2\n+0.1 \"cq^de\" Enter\n"
      "+0.1 A-3\n+0.1 Enter\n"
      "+0.1 C-P\n+0.1 Enter\n"
      "+0.1 S-F3\n+0.1 Bksp Bksp \"300\" Enter\n+0.1 dump b300.txt\n"
      "+0.1 S-F3\n+0.1 Bksp Bksp Bksp \"20\" Enter\n+0.1 dump b20.txt\n"
      "+0.1 S-F3\n+0.1 Bksp Bksp Bksp \"700\" Enter\n+0.1 dump b700.txt\n"
      "+0.1 S-F8\n+0.1 Bksp Bksp Bksp Bksp \"5\" Enter\n+0.1 dump mark5.txt\n+0.1 Enter\n"
      "+0.1 C-F8\n+0.1 Bksp Bksp Bksp \"170\" Enter\n+0.1 dump shift.txt\n"
      "+0.1 F7\n+0.1 Bksp Bksp Bksp Bksp Bksp Bksp Bksp Bksp Enter\n+0.1 dump nolog.txt\n"
      "+0.1 S-F10\n",
      "");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string rcf = read_file(st.dir.file("STATION.RCF"));
  EXPECT_TRUE(has(rcf, "SHO 1 cq^de\r\n")) << rcf;
  EXPECT_FALSE(has(rcf, "SHO 2")) << rcf;
  EXPECT_TRUE(has(st.row("b300.txt", 3), "300 Baud")) << st.row("b300.txt", 3);
  EXPECT_TRUE(has(st.row("b20.txt", 3), "300 Baud"));
  EXPECT_TRUE(has(st.row("b700.txt", 3), "300 Baud"));
  EXPECT_TRUE(has(st.row("mark5.txt", 9), "mark 5 Hz, space 855 Hz: tones must lie within 19..57600 Hz"))
      << st.row("mark5.txt", 9);
  EXPECT_TRUE(has(st.row("shift.txt", 3), "MRK:1275")) << st.row("shift.txt", 3);
  EXPECT_TRUE(has(st.row("shift.txt", 5), "SPC:1445")) << st.row("shift.txt", 5);
  EXPECT_TRUE(has(st.row("nolog.txt", 5), "Disk OFF"));
  EXPECT_FALSE(std::filesystem::exists(st.dir.file("TEST.TXT")));
}

// In the editor Alt-1 inserts the stored text without its line break and
// Ctrl-T the date and time, each behind the cursor.
TEST(Dialogues, EditorInsertsStoredTextAndTime) {
  Station st;
  st.settings({"SHO 0 LINE1^LINE2"});
  auto r = st.teleterm("0.2 Esc\n+0.1 A-1\n+0.1 C-T\n+0.1 \"!\"\n+0.1 dump ed.txt\n+0.1 Esc\n+0.1 S-F10\n",
                       "--start-time \"1995-01-05 08:03:09\"");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(st.row("ed.txt", 0).substr(0, 31), "LINE1LINE205.01.1995  08:03:09!") << st.row("ed.txt", 0);
}

// F4 on recordings with the comparator (DIGITAL) detector: the rate shows
// in the MEASBAUD field for a second, then rate and polarity come back.
TEST(MeasureBaud, RecordingsReadTheirRateAndTheSettingsComeBack) {
  // 75 baud bits last 26.67 ticks: by the phase of the ticks the 4th..6th
  // shortest runs are 26 or 27 ticks long, a + b 156..160, read as 76 or 75.
  struct Case {
    const char* baud;
    const char* shown;  // "": nothing may be shown (steady mark)
    const char* also;
  } cases[] = {{"45.45", " 45 Baud", " 45 Baud"},
               {"50", " 50 Baud", " 50 Baud"},
               {"75", " 75 Baud", " 76 Baud"},
               {"", "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    Station st;
    st.settings({"DEC 0"});
    if (c.baud[0]) {
      std::string ry;
      for (int i = 0; i < 50; ++i) ry += "RY";
      st.siggen(std::string("rtty --baud ") + c.baud + " --shift-hz 850 --text '" + ry + "'");
    } else {
      st.siggen("tone --hz 1275 --seconds 8");
    }
    std::string keys = "0.6 F4\n";
    for (int i = 0; i < 60; ++i) keys += "+0.1 dump d" + std::to_string(i) + ".txt\n";
    keys += "+0.1 dump end.txt\n+0.1 S-F10\n";
    auto r = st.teleterm(keys, "--rx in.wav --shift-hz 850");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    int shown = 0;
    for (int i = 0; i < 60; ++i) {
      std::string dump = "d";  // appended: "d" + to_string(i) trips g++ 12's false -Wrestrict
      dump += std::to_string(i) + ".txt";
      std::string row = st.row(dump, 5);
      if (has(row, "Baud")) {
        ++shown;
        EXPECT_TRUE(c.shown[0] && (has(row, c.shown) || has(row, c.also))) << row;
      }
    }
    if (c.shown[0]) {
      EXPECT_GE(shown, 9);  // one second in dumps 0.1 s apart
      EXPECT_LE(shown, 11);
    } else {
      EXPECT_EQ(shown, 0);
    }
    EXPECT_TRUE(has(st.row("end.txt", 5), "REVERS") && has(st.row("end.txt", 5), "MEASBAUD"))
        << st.row("end.txt", 5);
    EXPECT_TRUE(has(st.row("end.txt", 3), " 50 Baud")) << st.row("end.txt", 3);
  }
}

TEST(HostileFiles, RatesFromTheParameterFileAndARecordingAreSettledAtStartUp) {
  Station st;
  // BAU 4096 once overwrote the status box, 32767 slowed the fast clock.
  st.settings({"BAU 4096"});
  auto r = st.teleterm("0.1 dump d.txt\n0.2 S-F10\n", "");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(has(st.row("d.txt", 3), " 50 Baud")) << st.row("d.txt", 3);
  // A WAV header claiming 2147483647 Hz once hung the start-up.
  const std::string wav = testsupport::source_dir() + "/platform/audio/fuzz/audio_file/rate-2147483647.wav";
  r = st.teleterm("0.1 S-F10\n", "--rx " + wav);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.output, "sample rate 2147483647 Hz is outside 4000..192000")) << r.output;
}

}  // namespace
