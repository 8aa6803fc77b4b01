/*
 * Runs the built statcfg program in a temporary directory of its own for each test and judges it
 * by exit code, printed text and the MODE.DAT it leaves behind. Written files are decoded again
 * with the shared station code, so a wrong offset or value shows up as a field mismatch. Between
 * them the tests cover a full write, refused and forced values, and showing a short or a missing
 * file.
 */
#include <gtest/gtest.h>

#include "common/station.h"
#include "tests/support/run.h"

namespace {

using testsupport::bin;
using testsupport::run;

// Passes on whatever bytes the file holds without checking their number, so the full-write test
// asserts the size of 32 before it decodes.
StationRecord load(const std::string& path) {
  std::string bytes = testsupport::read_file(path);
  StationRecord r;
  station_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), r);
  return r;
}

TEST(Statcfg, WritesEveryFieldAndAcceptsNames) {
  testsupport::TempDir dir;
  // The adapter name holds a space and needs the shell quotes. Names must end up as numbers: 'vga
  // larger' as 1 and trident as 4.
  auto r = run(bin("statcfg") +
                   " write --screen-mode 0x5D --screen-width 640 --screen-height 480 --adapter 'vga larger'"
                   " --chip trident --serial-port 2 --printer-port 3 --serial-irq 3",
               dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ASSERT_EQ(testsupport::read_file(dir.file("MODE.DAT")).size(), 32u);
  StationRecord s = load(dir.file("MODE.DAT"));
  EXPECT_EQ(s.screen_mode, 0x5D);
  EXPECT_EQ(s.screen_width, 640);
  EXPECT_EQ(s.screen_height, 480);
  EXPECT_EQ(s.adapter_class, 1);
  EXPECT_EQ(s.svga_chip, 4);
  EXPECT_EQ(s.serial_port, 2);
  EXPECT_EQ(s.printer_port, 3);
  EXPECT_EQ(s.serial_irq, 3);
  EXPECT_NE(r.output.find("Trident"), std::string::npos) << r.output;
}

TEST(Statcfg, RefusesOutOfRangeUnlessForced) {
  testsupport::TempDir dir;
  struct Case { const char* args; const char* message; } cases[] = {
      {"--chip 7", "outside 0..6"},
      {"--adapter 5", "outside 0..4"},
      {"--serial-port 0", "outside 1..4"},
      {"--chip nosuch", "neither a number nor a known name"},
      {"--screen-width 70000", "does not fit"},
  };
  // The cases share one directory, so a MODE.DAT left by any of them would also fail those after
  // it. The forced write has to come after this loop because it creates that file.
  for (const Case& c : cases) {
    auto r = run(bin("statcfg") + " write " + c.args, dir.path());
    EXPECT_EQ(r.exit_code, 2) << c.args;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("MODE.DAT"))) << c.args;
  }
  // With --force the same kind of value is stored unchanged, 9 although the range ends at 6, and
  // the run succeeds with a warning.
  auto r = run(bin("statcfg") + " write --force --chip 9 --serial-port 0", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(load(dir.file("MODE.DAT")).svga_chip, 9);
  EXPECT_NE(r.output.find("outside the documented range"), std::string::npos) << r.output;
}

TEST(Statcfg, ShowsShortAndMissingFiles) {
  testsupport::TempDir dir;
  // The length is given because the second byte is zero and would end a C string. The last two
  // bytes, low byte first, are 0x0140 = 320, the number looked for below.
  testsupport::write_file(dir.file("MODE.DAT"), std::string("\x13\x00\x40\x01", 4));
  auto r = run(bin("statcfg") + " show", dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("short"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("320"), std::string::npos) << r.output;
  // A short file is still shown with exit code 0, while one that cannot be opened gives 1.
  r = run(bin("statcfg") + " show other.dat", dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("other.dat: No such file or directory"), std::string::npos) << r.output;
  EXPECT_EQ(run(bin("statcfg") + " --help", dir.path()).exit_code, 0);
}

}  // namespace
