/*
 * Runs the real teleterm program headless in a temporary directory and judges it by its exit code,
 * the screen dumps and the files it leaves behind. A test writes its input files, passes a key
 * script to teleterm(), and then reads the dumps that the script asked for. SetUp first has
 * statcfg write the station data, without which the program refuses to start. Dump turns the UTF-8
 * text into rows of code points, so that positions in the tests are screen columns and not bytes.
 * Files stay in the directory between two runs of the same test, which the save and reload tests
 * depend on.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using testsupport::bin;
using testsupport::read_file;
using testsupport::run;
using testsupport::write_file;

// A screen dump: 25 lines of UTF-8 text, taken apart into code points so
// that columns can be compared.
class Dump {
 public:
  // Splits and decodes the whole dump once; the other methods only look things up.
  explicit Dump(const std::string& dump) {
    // With --screen-dump-attrs a blank line and 25 rows of hex attribute
    // bytes follow the text.
    size_t split = dump.find("\n\n");
    // Without an attribute part split is npos and substr takes the whole dump. With one, the text
    // loses its last newline, so the last row is added after the loop.
    std::string utf8 = dump.substr(0, split);
    if (split != std::string::npos) {
      size_t pos = split + 2;
      while (pos < dump.size()) {
        size_t end = dump.find('\n', pos);
        if (end == std::string::npos) end = dump.size();
        attrs_.push_back(dump.substr(pos, end - pos));
        pos = end + 1;
      }
    }
    std::u32string line;
    // The lead byte tells how many bytes follow, each adding six bits. The box character E2 95 91
    // gives 0x2, 0x15 and 0x11, together 0x2551, and so takes one column instead of three.
    for (size_t i = 0; i < utf8.size();) {
      unsigned char c = utf8[i];
      char32_t cp;
      int extra;
      if (c < 0x80) cp = c, extra = 0;
      else if (c < 0xE0) cp = c & 0x1F, extra = 1;
      else if (c < 0xF0) cp = c & 0x0F, extra = 2;
      else cp = c & 0x07, extra = 3;
      for (int k = 1; k <= extra && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
      i += 1 + extra;
      if (cp == U'\n') {
        rows_.push_back(line);
        line.clear();
      } else {
        line += cp;
      }
    }
    if (!line.empty()) rows_.push_back(line);
    // Short or missing rows are filled with blanks, so at() and row() can be used on any of the 80
    // by 25 cells even when the dump was cut short.
    for (auto& r : rows_) r.resize(80, U' ');
    rows_.resize(25, std::u32string(80, U' '));
  }
  // Text at (row, col) as UTF-8.
  std::string at(int row, int col, size_t len) const {
    // Column and length count characters, while the result is UTF-8 again and can be compared with
    // the literals in this file.
    std::string out;
    for (char32_t cp : rows_[row].substr(col, len)) {
      if (cp < 0x80) {
        out += char(cp);
      } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
      } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
      }
    }
    return out;
  }
  std::string row(int r) const { return at(r, 0, 80); }
  int attr(int row, int col) const {
    // Two hex digits stand for each cell. The answer is -1 when the dump has no such cell, which
    // no real attribute can equal, so a comparison fails instead of reading past the row.
    if (row >= int(attrs_.size()) || attrs_[row].size() < size_t(col * 2 + 2)) return -1;
    return std::stoi(attrs_[row].substr(col * 2, 2), nullptr, 16);
  }
  bool blank(int r) const { return rows_[r].find_first_not_of(U' ') == std::u32string::npos; }

 private:
  std::vector<std::u32string> rows_;
  std::vector<std::string> attrs_;
};

class Teleterm : public ::testing::Test {
 protected:
  void SetUp() override { station("--serial-port 1 --serial-irq 4"); }

  void station(const std::string& args) {
    // Runs inside the temporary directory, where teleterm is started later and looks for the file.
    auto r = run(bin("statcfg") + " write " + args, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.output;
  }

  testsupport::RunResult teleterm(const std::string& script, const std::string& args = "",
                                  const std::string& platform = "") {
    // Each call overwrites the script, and the program overwrites final.txt, so look at a dump
    // before the next run if it reuses the name.
    write_file(dir.file("keys.txt"), script);
    // The relative names work because the program runs in the temporary directory. The platform
    // options stand before args, which carries the name of the parameter file.
    return run(bin("teleterm") + " --screen headless --clock fast --keys keys.txt" +
                   " --screen-dump final.txt --screen-dump-attrs " + platform + " " + args,
               dir.path());
  }

  Dump dump(const std::string& name) {
    std::string text = read_file(dir.file(name));
    // A missing dump is reported here, but the test goes on with a blank screen, so further
    // mismatches after this message are only its consequence.
    EXPECT_FALSE(text.empty()) << name << " missing";
    return Dump(text);
  }

  std::string file(const std::string& name) { return read_file(dir.file(name)); }

  testsupport::TempDir dir;
};

const char* const kRow3 =
    "║ 50 Baud║ ANALOG ║MRK:1275║ Baudot ║ EDITOR ║SHORTY 1║SHORTY 4║SHORTY 7║ sync ║";
const char* const kRow5 =
    "║ REVERS ║MEASBAUD║SPC:2125║Disk OFF║TX  EDIT║SHORTY 2║SHORTY 5║SHORTY 8║ qrm  ║";
const char* const kRow7 =
    "║   LE   ║   RX   ║SFT: 850║PRT  OFF║TX  TIME║SHORTY 3║SHORTY 6║SHORTY 9║      ║";

// Expects the complete default layout. Of row 1 only the frame, the two ends of the tuning bar and
// the title are compared, and of rows 9 and 11 only the part from column 72, because the rest
// shows received signals.
void expect_default_status(const Dump& d) {
  EXPECT_EQ(d.row(3), kRow3);
  EXPECT_EQ(d.row(5), kRow5);
  EXPECT_EQ(d.row(7), kRow7);
  EXPECT_EQ(d.at(0, 0, 20), "╔═╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦══");
  EXPECT_EQ(d.at(0, 79, 1), "╗");
  EXPECT_EQ(d.at(1, 0, 2), "║█");
  EXPECT_EQ(d.at(1, 18, 1), "█");
  EXPECT_NE(d.at(1, 23, 55).find("TELETERM V1.0"), std::string::npos) << d.row(1);
  EXPECT_EQ(d.row(2),
            "╠═╩╩╩╩╩╩╩╬╩╩╩╩╩╩╩╩╦════════╦════════╦════════╦════════╦════════╦════════╦══════╣");
  EXPECT_EQ(d.row(4),
            "╠════════╬════════╬════════╬════════╬════════╬════════╬════════╬════════╬══════╣");
  EXPECT_EQ(d.row(8),
            "╠════════╩════════╩════════╩════════╩════════╩════════╩════════╩════════╬══════╣");
  EXPECT_EQ(d.at(9, 72, 8), "║  LE  ║");
  EXPECT_EQ(d.row(10),
            "╠═══════════════════════════════════════════════════════════════════════╬══════╣");
  EXPECT_EQ(d.at(11, 72, 8), "║  FI  ║");
  EXPECT_EQ(d.row(12),
            "╚═══════════════════════════════════════════════════════════════════════╩══════╝");
}

TEST_F(Teleterm, StartsWithTheDefaultStatusScreen) {
  auto r = teleterm("0.5 dump s1.txt\n+0.1 S-F10\n");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  expect_default_status(dump("s1.txt"));
  // Shutdown blanks the screen; the dump at the end keeps what it wiped.
  expect_default_status(dump("final.txt"));
}

TEST_F(Teleterm, F2SwitchesTheStatusScreenOffAndOn) {
  auto r = teleterm("0.5 F2\n+0.2 dump off.txt\n+0.1 F2\n+0.2 dump on.txt\n+0.1 S-F10\n");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  Dump off = dump("off.txt");
  // These rows hold frame lines and fields while the status screen is on, so blanks here mean that
  // it is really gone.
  for (int row : {0, 3, 8, 12}) EXPECT_TRUE(off.blank(row)) << off.row(row);
  expect_default_status(dump("on.txt"));
}

TEST_F(Teleterm, ToggleKeysShowTheirFields) {
  // The four keys are pressed once before the first dump and once more before the second, which
  // brings three fields back to their defaults. The code field has three settings, so it has moved
  // on to ASCII_8 instead.
  auto r = teleterm("0.5 S-F5\n+0.1 S-F6\n+0.1 C-F2\n+0.1 S-F2\n+0.2 dump on.txt\n"
                    "+0.1 S-F5\n+0.1 S-F6\n+0.1 C-F2\n+0.1 S-F2\n+0.2 dump off.txt\n"
                    "+0.1 S-F5\n+0.1 S-F5\n+0.2 dump back.txt\n+0.1 S-F10\n");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  Dump on = dump("on.txt");
  EXPECT_EQ(on.at(3, 28, 8), " ASCII_7");
  EXPECT_EQ(on.at(3, 11, 7), "DIGITAL");
  EXPECT_EQ(on.at(5, 74, 3), "QRM");
  EXPECT_EQ(on.at(3, 74, 4), "SYNC");
  Dump off = dump("off.txt");
  EXPECT_EQ(off.at(3, 28, 8), " ASCII_8");
  EXPECT_EQ(off.at(3, 11, 7), "ANALOG ");
  EXPECT_EQ(off.at(5, 74, 3), "qrm");
  EXPECT_EQ(off.at(3, 74, 4), "sync");
  EXPECT_EQ(dump("back.txt").at(3, 28, 8), " ASCII_7") << "after ASCII_8 comes Baudot, then ASCII_7";
}

TEST_F(Teleterm, F3StepsThroughTheBaudPresets) {
  std::string script = "0.5 dump b0.txt\n";
  for (int i = 1; i <= 5; ++i)
    script += "+0.1 F3\n+0.2 dump b" + std::to_string(i) + ".txt\n";
  script += "+0.1 S-F10\n";
  auto r = teleterm(script);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // Entry i is the rate after i presses. Five presses run through 75, 100, 200 and 45 and end at
  // 50 again.
  const char* want[] = {" 50 Baud", " 75 Baud", "100 Baud", "200 Baud", " 45 Baud", " 50 Baud"};
  for (int i = 0; i <= 5; ++i)
    EXPECT_EQ(dump("b" + std::to_string(i) + ".txt").at(3, 1, 8), want[i]) << "after " << i << " F3";
}

TEST_F(Teleterm, F8SelectsShift170AndResetsTheMark) {
  // The entry line opens with the present mark, 1275, so four Backspaces empty it before the new
  // value is typed. The space follows the mark: 2000 + 850 = 2850.
  auto r = teleterm("0.5 S-F8\n+0.1 Bksp\n+0.1 Bksp\n+0.1 Bksp\n+0.1 Bksp\n+0.1 \"2000\"\n"
                    "+0.1 Enter\n+0.2 dump mark.txt\n+0.1 F8\n+0.2 dump f8.txt\n+0.1 S-F10\n");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  Dump mark = dump("mark.txt");
  EXPECT_EQ(mark.at(3, 19, 8), "MRK:2000");
  EXPECT_EQ(mark.at(5, 19, 8), "SPC:2850");
  // F8 drops the mark just entered as well as the shift, so the space is 1275 + 170 = 1445 and not
  // 2170.
  Dump f8 = dump("f8.txt");
  EXPECT_EQ(f8.at(3, 19, 8), "MRK:1275");
  EXPECT_EQ(f8.at(5, 19, 8), "SPC:1445");
  EXPECT_EQ(f8.at(7, 19, 8), "SFT: 170");
}

TEST_F(Teleterm, MissingStationFileEndsWithItsMessage) {
  // SetUp has already written the station file, so it has to be taken away again.
  std::remove(dir.file("MODE.DAT").c_str());
  // The dump is made while the message waits for a key; Enter then lets the program end.
  auto r = teleterm("0.5 dump err.txt\n+0.2 Enter\n");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  Dump err = dump("err.txt");
  EXPECT_EQ(err.at(9, 1, 38), "file MODE.DAT required (use STATCFG !)");
  EXPECT_EQ(err.at(11, 1, 71),
            "---------------------------------> CR <--------------------------------");
}

TEST_F(Teleterm, MissingComPortIsAnInitialisationError) {
  // The station data name serial port 1, which this platform option leaves out, so the driver
  // cannot start.
  auto r = teleterm("0.5 dump err.txt\n+0.2 Enter\n", "", "--com-ports 2");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_EQ(dump("err.txt").at(9, 1, 20), "initialisation error");
}

TEST_F(Teleterm, MissingParameterFileIsReportedAndTheDefaultsStay) {
  // The script continues after Enter, because a missing parameter file, unlike missing station
  // data, only gives a message and the program runs on.
  auto r = teleterm("0.5 dump err.txt\n+0.2 Enter\n+0.2 dump s1.txt\n+0.1 S-F10\n", "NOFILE");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(dump("err.txt").at(9, 1, 37), "NOFILE.RCF: No such file or directory");
  expect_default_status(dump("s1.txt"));
}

TEST_F(Teleterm, UnknownKeywordEndsTheProgramAfterWritingTheLine) {
  // The bad line stands between two good ones, so the error comes in the middle of reading and not
  // at the first line.
  write_file(dir.file("BAD.RCF"), "BAU 75\r\nXyz 1\r\nMOD 1\r\n");
  auto r = teleterm("0.5 dump err.txt\n+0.2 Enter\n", "BAD");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("Xyz 1"), std::string::npos) << r.output;
  EXPECT_EQ(dump("err.txt").at(9, 1, 23), "error in parameter file");
}

TEST_F(Teleterm, ParameterFileSavedWithCtrlPReadsBackTheSame) {
  // The input is irregular on purpose for the reader: lower-case keywords, a blank line, settings
  // left out and values out of range.
  write_file(dir.file("STATION.RCF"),
             "bau 75\r\n\r\nRNG 5\r\nLSP 7\r\nSYN 2\r\nTRG 9\r\nsho 0 cq cq de test^\r\n"
             "SHO 4 second text\r\n");
  auto r = teleterm("0.5 C-P\n+0.2 dump prompt.txt\n+0.1 Enter\n+0.2 dump s1.txt\n+0.1 S-F10\n",
                    "STATION");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(dump("prompt.txt").at(10, 3, 28), "parameter-file name: STATION");
  Dump s1 = dump("s1.txt");
  EXPECT_EQ(s1.at(3, 1, 8), " 75 Baud");
  EXPECT_EQ(s1.at(5, 2, 6), "NORMAL");
  EXPECT_EQ(s1.at(3, 74, 4), "SYNC");
  // The saved file lists all settings in a fixed order. RNG 5 has become 1 and LSP 7 has become 3,
  // while TRG 9 and SYN 2 are kept. Texts from the file are in capitals, and only the filled SHO
  // slots are written.
  const std::string saved =
      "BAU 75\r\nMOD 0\r\nRNG 1\r\nTNG 0\r\nTRG 9\r\nMRK 1275\r\nSFT 850\r\nPRT 0\r\nDEC 1\r\n"
      "SYN 2\r\nQRM 0\r\nLSP 3\r\nSHO 0 CQ CQ DE TEST^\r\nSHO 4 SECOND TEXT\r\n";
  EXPECT_EQ(file("STATION.RCF"), saved);

  // A second start reads it back; saving under a new name gives the same bytes.
  r = teleterm("0.5 C-P\n+0.1 Bksp\n+0.1 Bksp\n+0.1 Bksp\n+0.1 Bksp\n+0.1 Bksp\n+0.1 Bksp\n"
               "+0.1 Bksp\n+0.1 \"COPY\"\n+0.1 Enter\n+0.2 S-F2\n+0.1 C-P\n+0.2 dump again.txt\n"
               "+0.1 Enter\n+0.2 S-F10\n",
               "STATION");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(dump("again.txt").at(10, 3, 25), "parameter-file name: COPY")
      << "the name stays for the next save";
  std::string copy = file("COPY.RCF");
  EXPECT_NE(copy.find("SYN 3\r\n"), std::string::npos) << "one Shift-F2 makes SYN 2 into 3";
  // With the one intended difference put back, the remaining bytes must match the first save
  // exactly.
  copy.replace(copy.find("SYN 3"), 5, "SYN 2");
  EXPECT_EQ(copy, saved);
}

TEST_F(Teleterm, WithoutAnArgumentNoParameterFileIsRead) {
  // A file with the default name and another baud rate lies ready; if it were read, the status row
  // would show 75 instead of 50.
  write_file(dir.file("TELETERM.RCF"), "BAU 75\r\n");
  // Eight Backspaces empty the proposed name TELETERM, so Enter accepts an empty one.
  auto r = teleterm("0.5 C-P\n+0.2 dump prompt.txt\n+0.1 Bksp\n+0.1 Bksp\n+0.1 Bksp\n+0.1 Bksp\n"
                    "+0.1 Bksp\n+0.1 Bksp\n+0.1 Bksp\n+0.1 Bksp\n+0.1 Enter\n+0.2 dump s1.txt\n"
                    "+0.1 S-F10\n");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(dump("prompt.txt").at(10, 3, 29), "parameter-file name: TELETERM");
  expect_default_status(dump("s1.txt"));
  EXPECT_EQ(file("TELETERM.RCF"), "BAU 75\r\n") << "an empty name writes nothing";
}

TEST_F(Teleterm, ArgumentAlwaysGetsTheExtension) {
  // The extension is added even to a name that already has it, so STATION.RCF looks for
  // STATION.RCF.RCF; the 100 baud prove that this file was read.
  write_file(dir.file("STATION.RCF.RCF"), "BAU 100\r\n");
  auto r = teleterm("0.5 dump s1.txt\n+0.1 S-F10\n", "STATION.RCF");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(dump("s1.txt").at(3, 1, 8), "100 Baud");
}

TEST_F(Teleterm, StoredTextEditedInReceiveModeIsSavedWithCarets) {
  // Alt-1 and Alt-9 open the entry line for the first and the ninth text. The ninth is left with
  // Enter alone and so stays empty.
  auto r = teleterm("0.5 A-1\n+0.2 dump prompt.txt\n+0.1 \"cq de test^\"\n+0.1 Enter\n"
                    "+0.2 dump s1.txt\n+0.1 A-9\n+0.1 Enter\n+0.1 C-P\n+0.1 Enter\n+0.2 S-F10\n");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(dump("prompt.txt").at(10, 3, 10), "SHORTY 1: ");
  Dump s1 = dump("s1.txt");
  EXPECT_EQ(s1.attr(3, 46), 0x0E) << "SHORTY 1 holds text";
  EXPECT_EQ(s1.attr(7, 64), 0x02) << "SHORTY 9 is empty";
  std::string saved = file("TELETERM.RCF");
  // SHORTY 1 is saved as SHO 0, since the file counts from zero. Typed text keeps its small
  // letters, unlike text read from a parameter file.
  EXPECT_NE(saved.find("LSP 3\r\nSHO 0 cq de test^\r\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("SHO 8"), std::string::npos) << "an empty slot is not written";
}

TEST_F(Teleterm, BaudEntryTakesOnly30To600InReceiveMode) {
  // The entry line starts with the present rate: two Backspaces clear "50" here, and three clear
  // "300" in the loop below.
  std::string script = "0.5 S-F3\n+0.1 Bksp\n+0.1 Bksp\n+0.1 \"300\"\n+0.1 Enter\n+0.2 dump ok.txt\n";
  // One value below the range, one above it and one that is no number. The rate must still be 300
  // after them, so the three Backspaces fit each time.
  for (const char* value : {"20", "700", "abc"})
    script += std::string("+0.1 S-F3\n+0.1 Bksp\n+0.1 Bksp\n+0.1 Bksp\n+0.1 \"") + value +
              "\"\n+0.1 Enter\n";
  // F1 changes to transmit mode, where Shift-F3 must not open the entry line; row 10 then still
  // shows its frame.
  script += "+0.2 dump refused.txt\n+0.1 F1\n+0.1 S-F3\n+0.2 dump tx.txt\n+0.1 F1\n+0.2 S-F10\n";
  auto r = teleterm(script);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(dump("ok.txt").at(3, 1, 8), "300 Baud");
  EXPECT_EQ(dump("refused.txt").at(3, 1, 8), "300 Baud");
  EXPECT_EQ(dump("tx.txt").at(10, 0, 4), "╠═══") << "no dialogue in transmit mode";
}

TEST_F(Teleterm, PrinterSwitchSendsLineFeedAndBell) {
  auto r = teleterm("0.5 S-F7\n+0.2 dump on.txt\n+0.1 S-F7\n+0.2 dump off.txt\n+0.1 S-F10\n", "",
                    "--printer file:PRN.OUT");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(dump("on.txt").at(7, 28, 8), "PRT   ON");
  EXPECT_EQ(dump("on.txt").attr(7, 28), 0x0E);
  EXPECT_EQ(dump("off.txt").at(7, 28, 8), "PRT  OFF");
  // Only the first two bytes are compared, so what is printed after them does not matter here.
  EXPECT_EQ(file("PRN.OUT").substr(0, 2), "\n\a");
}

TEST_F(Teleterm, F10StartsTheMenuProgramOrEndsWithZero) {
  // There is no menu program in the directory yet, so F10 simply ends teleterm with 0.
  auto r = teleterm("0.5 F10\n");
  EXPECT_EQ(r.exit_code, 0) << r.output;

  // A shell script plays the menu program. The file it writes shows that it ran, and the unusual
  // exit code 7 can only come from it.
  write_file(dir.file("KELDAR.com"), "#!/bin/sh\necho menu started > menu.txt\nexit 7\n");
  // The script can only be started with its execute permission set.
  chmod(dir.file("KELDAR.com").c_str(), 0755);
  r = teleterm("0.5 F10\n");
  EXPECT_EQ(file("menu.txt"), "menu started\n") << r.output;
  EXPECT_EQ(r.exit_code, 7) << "the menu program replaced teleterm";
}

}  // namespace
