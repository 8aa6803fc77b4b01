// The printer program run as a user runs it: MODE.DAT, PRINTER.CTL and a
// WPC picture in a fresh directory, the printer a file target, keys from a
// script, the print looked at through prnpreview.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/picdump/oracle.h"
#include "tests/support/run.h"
#include "tests/support/station_file.h"
#include "tools/wpctool/image_io.h"

namespace {

using picdump_test::Grey;
using testsupport::bin;
using testsupport::read_file;
using testsupport::run;
using testsupport::write_file;

// Serial port 1 is fixed because the tests here vary just the printer port, including the
// out-of-range 0 that must be refused.
StationRecord station(int printer_port) {
  StationRecord r;
  r.serial_port = 1;
  r.printer_port = int16_t(printer_port);
  return r;
}

// The print goes to the relative name out.prn, so the command has to run with dir.path() as its
// working directory for the tests to find it. args comes last and may open with more options, as
// "--keys keys.txt pic" does.
std::string picdump(const std::string& args) {
  return bin("picdump") + " --screen headless --clock fast --printer file:out.prn " + args;
}

// SetUp leaves a valid station on printer port 1 and a picture, but no PRINTER.CTL, so a test
// supplies one by use_control() or write_file() before it runs picdump.
class PicdumpRun : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::write_station(dir, station(1));
    write_file(dir.file("pic.WPC"), picdump_test::wpc_bytes(picture));
  }
  // Overwriting lets a loop switch control files, or repair a broken one, within the same
  // directory.
  void use_control(const std::string& name) {
    std::filesystem::copy_file(testsupport::source_dir() + "/printers/" + name, dir.file("PRINTER.CTL"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // The preview of out.prn as dots, row by row.
  bool preview(GreyImage& image) {
    // This needs an out.prn holding a single page: with more pages prnpreview writes out-1.png,
    // out-2.png and so on.
    auto r = run(bin("prnpreview") + " out.prn out.png", dir.path());
    // The ASSERT macros return without a value and so cannot be used in a function returning bool;
    // the result is handed back for the caller to assert.
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::string error;
    bool ok = read_image(dir.file("out.png"), image, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  testsupport::TempDir dir;
  Grey picture = picdump_test::test_picture(208, 150);
};

// Compares over the larger of both sizes, so dots missing from the page and stray dots outside the
// picture both count. rows may be less than e.rows for a stopped print: from that row down the
// page must be blank. A partly filled last pass also makes the page higher than its printed rows,
// 21 rows in 8-pin passes giving 24.
long count_mismatches(const GreyImage& page, const picdump_test::ExpectedPrint& e, int rows) {
  long mismatches = 0;
  for (int y = 0; y < std::max(rows, page.height); ++y)
    for (int x = 0; x < std::max(e.columns, page.width); ++x) {
      // The bounds are tested before at() is called; outside the page a dot counts as blank. A
      // grey below 0.5 is a printed dot.
      bool got = x < page.width && y < page.height && page.at(x, y) < 0.5f;
      bool want = y < rows && e.dot(x, y);
      mismatches += got != want;
    }
  return mismatches;
}

TEST_F(PicdumpRun, EachShippedControlFilePrintsTheDitheredPictureDotForDot) {
  const struct {
    const char* file;
    int dots;
    double y;
    int mode;
    // The listing shows the sequences after the dot count is filled in, low byte first: 960 is
    // 03C0 hex, hence C0 03, and 1440 is 05A0 hex, hence A0 05. The raster command counts bytes in
    // ASCII digits instead: 600 dots are 75 bytes, hence 37 35.
    const char* listing;
  } cases[] = {
      {"9pin-120dpi.ctl", 960, 0.6, 8,
       "pixels per line   : 960\nY-correction      : 0.600000\n"
       "bit-bmage sequence: 1B 2A 01 C0 03 \nlinefeed sequence : 0D 1B 4A 18 \n"},
      {"24pin-180dpi.ctl", 1440, 1.0, 24,
       "pixels per line   : 1440\nY-correction      : 1.000000\n"
       "bit-bmage sequence: 1B 2A 27 A0 05 \nlinefeed sequence : 0D 1B 4A 18 \n"},
      {"raster-75dpi.ctl", 600, 1.0, 1,
       "pixels per line   : 600\nY-correction      : 1.000000\n"
       "bit-bmage sequence: 1B 2A 62 37 35 57 \nlinefeed sequence : \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    use_control(c.file);
    std::filesystem::remove(dir.file("out.prn"));  // a file target appends
    auto r = run(picdump("pic"), dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find(c.listing), std::string::npos) << r.output;
    GreyImage page;
    ASSERT_TRUE(preview(page));
    // dots, y and mode repeat what the control file says and have to be changed together with it.
    auto expected = picdump_test::expected_print(picture, c.dots, c.y, c.mode);
    EXPECT_EQ(count_mismatches(page, expected, expected.rows), 0);
  }
}

// --printer without lptN= is the station's printer, the port MODE.DAT
// names; a second run appends its print on a page of its own, and the
// preview shows each run's print on its own.
TEST_F(PicdumpRun, PrinterTargetIsThePortOfModeDatAndEachRunIsAPage) {
  use_control("9pin-120dpi.ctl");
  // Port 2 in MODE.DAT makes the test tell: were the file target tied to LPT1, the print would
  // land in LPT2.PRN and not in out.prn.
  testsupport::write_station(dir, station(2));
  ASSERT_EQ(run(picdump("pic"), dir.path()).exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("LPT2.PRN")));
  std::string one = read_file(dir.file("out.prn"));
  ASSERT_GT(one.size(), 1000u);
  ASSERT_EQ(run(picdump("pic"), dir.path()).exit_code, 0);
  std::string both = read_file(dir.file("out.prn"));
  // The form feed stands between the prints and not after the last one. EXPECT_TRUE keeps a
  // failure from dumping both binary streams.
  EXPECT_TRUE(both == one + "\x0c" + one) << "the second print after a form feed: " << both.size() << " bytes";

  auto r = run(bin("prnpreview") + " out.prn out.png", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  auto expected = picdump_test::expected_print(picture, 960, 0.6, 8);
  for (const char* name : {"out-1.png", "out-2.png"}) {
    GreyImage page;
    std::string error;
    ASSERT_TRUE(read_image(dir.file(name), page, error)) << name << ": " << error;
    EXPECT_EQ(count_mismatches(page, expected, expected.rows), 0) << name;
  }
  // No third file may appear, which would mean that the form feed had made an extra page.
  EXPECT_FALSE(std::filesystem::exists(dir.file("out-3.png")));
  // With --page the one page goes to the very name given, without a number, and is the same file
  // byte for byte.
  r = run(bin("prnpreview") + " --page 2 out.prn second.png", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(dir.file("second.png")), read_file(dir.file("out-2.png")));
  r = run(bin("prnpreview") + " --page 3 out.prn third.png", dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("there is no page 3 (2 pages)"), std::string::npos) << r.output;
}

TEST_F(PicdumpRun, FTenStopsThePrintAndSendsThePartialPassWithoutLinefeed) {
  use_control("9pin-120dpi.ctl");
  // Every row polls the keyboard once, and a poll that finds no key lets
  // virtual time move on to the next event (the 18.2 Hz BIOS tick), so half
  // a second is about nine rows: one full pass and part of the second.
  write_file(dir.file("keys.txt"), "0.5 F10\n");
  auto r = run(picdump("--keys keys.txt pic"), dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string stream = read_file(dir.file("out.prn"));
  // The lengths are given so that the strings hold exactly the control file's 5 and 4 bytes,
  // whatever their values.
  const std::string bit_image("\x1b\x2a\x01\xc0\x03", 5), feed("\r\x1bJ\x18", 4);
  const size_t pass = bit_image.size() + 960, full = pass + feed.size();
  // Must come before the subtraction below, which is unsigned and would wrap round for a stream
  // shorter than one pass.
  ASSERT_GT(stream.size(), pass);
  // A pass is 5 + 960 = 965 bytes, 969 with its linefeed. A stream of 1934 bytes gives (1934 -
  // 965) / 969 = 1 full pass; the next check refuses any remainder.
  const size_t full_passes = (stream.size() - pass) / full;
  ASSERT_EQ(stream.size(), full_passes * full + pass) << "full passes, then one without linefeed";
  EXPECT_GE(full_passes, 1u);
  // The whole picture needs about 150 * 960 * 0.6 / 208 = 415 rows, some 52 passes, so fewer than
  // 20 shows that the key ended the print early.
  EXPECT_LT(full_passes, 20u);
  // The bound is inclusive because the unfinished pass opens with the same bit-image sequence.
  for (size_t i = 0; i <= full_passes; ++i) EXPECT_EQ(stream.substr(i * full, bit_image.size()), bit_image) << i;

  GreyImage page;
  ASSERT_TRUE(preview(page));
  ASSERT_EQ(size_t(page.height), 8 * (full_passes + 1));
  auto expected = picdump_test::expected_print(picture, 960, 0.6, 8);
  // The rows before F10 are the picture's, the rest of the last pass blank.
  int matching = -1;
  // The exact row at which F10 arrived is not known, so each possible count is tried. After one
  // full pass the page is 16 rows high and 9 to 15 are tried; 16 is left out, since a completed
  // pass would have sent its linefeed.
  for (int rows = 8 * int(full_passes) + 1; rows < page.height; ++rows)
    if (count_mismatches(page, expected, rows) == 0) matching = rows;
  EXPECT_GT(matching, 0) << "the print is not the picture's first rows and a blank rest";
}

TEST_F(PicdumpRun, PrintModeSixteenShowsTheValuesAndPrintsNothing) {
  // XL and XH are replaced by the low and high byte of the dot count, 960 giving C0 03. Mode 16
  // passes the parser and is not an error: the exit code stays 0.
  write_file(dir.file("PRINTER.CTL"), "960\n1.0\n1B 4B XL XH\n0D 0A\n16\n");
  auto r = run(picdump("pic"), dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("bit-bmage sequence: 1B 4B C0 03 \n"), std::string::npos) << r.output;
  EXPECT_EQ(read_file(dir.file("out.prn")), "");
}

TEST_F(PicdumpRun, FailuresEndWithTheirMessageAndExitCodeOne) {
  const struct {
    const char* what;
    // Runs after the loop has restored a working directory, so it breaks just the one thing its
    // case is about.
    std::function<void(testsupport::TempDir&)> setup;
    const char* args;
    const char* says;
  } cases[] = {
      {"no picture name", [](auto&) {}, "", "CALL: PICDUMP wpc_name\n"},
      {"no MODE.DAT", [](auto& d) { std::filesystem::remove(d.file("MODE.DAT")); }, "pic",
       "file MODE.DAT nescesary (use STATCFG !)\n"},
      {"printer port 0", [](auto& d) { testsupport::write_station(d, station(0)); }, "pic",
       "MODE.DAT: printer port 0 is not 1..4"},
      {"no control file", [](auto& d) { std::filesystem::remove(d.file("PRINTER.CTL")); }, "pic",
       "PRINTER.CTL: No such file or directory\n\n"},
      {"four-line control file", [](auto& d) { write_file(d.file("PRINTER.CTL"), "960\n1.0\n1B 4B XL XH\n0D 0A\n"); },
       "pic", "PRINTER.CTL: line 5 (print mode) missing\n"},
      {"bad token", [](auto& d) { write_file(d.file("PRINTER.CTL"), "960\n1.0\n1B 4B XL XH\n0D LF\n8\n"); }, "pic",
       "PRINTER.CTL: line 4 (linefeed sequence): unknown token \"LF\""},
      {"absurd dot count", [](auto& d) { write_file(d.file("PRINTER.CTL"), "0\n1.0\n1B\n0D\n8\n"); }, "pic",
       "PRINTER.CTL: line 1: pixels per line 0 out of range 8..16383\n"},
      {"no picture", [](auto&) {}, "nopic", "nopic.WPC: No such file or directory\n\n"},
      {"short header", [](auto& d) { write_file(d.file("pic.WPC"), std::string(20, '\0')); }, "pic",
       "pic.WPC: shorter than the 36-byte header\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All inputs are written anew for each case, because the case before may have deleted or
    // spoiled one of them.
    use_control("9pin-120dpi.ctl");
    testsupport::write_station(dir, station(1));
    write_file(dir.file("pic.WPC"), picdump_test::wpc_bytes(picture));
    c.setup(dir);
    auto r = run(picdump(c.args), dir.path());
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

TEST_F(PicdumpRun, SecondArgumentStartsTheMenuProgramAfterPrinting) {
  use_control("24pin-180dpi.ctl");
  write_file(dir.file("KELDAR.com"), "#!/bin/sh\necho menu started > menu.txt\n");
  // The script needs its execute permission, or the program could not be started.
  std::filesystem::permissions(dir.file("KELDAR.com"), std::filesystem::perms::owner_all);
  auto r = run(picdump("pic menu"), dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // The relative menu.txt turning up here also shows that the menu program runs in picdump's own
  // directory.
  EXPECT_EQ(read_file(dir.file("menu.txt")), "menu started\n");
  EXPECT_GT(read_file(dir.file("out.prn")).size(), 1000u);
}

}  // namespace
