/*
 * Checks picture conversion by running the built wpctool on small files made for each test, then
 * reading the results with the same picture and image code that the tool's sources provide. Inputs
 * are chosen so that the expected pixels can be worked out by hand. Later tests turn to refused
 * input, the viewer's grey scale and what remains after a failed export.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/wpc_picture.h"
#include "tests/support/run.h"
#include "tools/wpctool/image_io.h"

namespace {

using testsupport::bin;
using testsupport::run;

TEST(Wpctool, SixteenLevelPngSurvivesImportAndExport) {
  testsupport::TempDir dir;
  const int w = 34, h = 5;
  std::vector<unsigned char> px(w * h);
  // Multiples of 17 are the sixteen grey levels spread over 0..255 (15 * 17 = 255), so reducing to
  // 4 bits and back loses nothing. Steps of 7 modulo 16 visit all the levels and make neighbours
  // differ, which would expose swapped pixels.
  for (int i = 0; i < w * h; ++i) px[i] = static_cast<unsigned char>(17 * ((i * 7) % 16));
  std::string error;
  ASSERT_TRUE(write_png_grey8(dir.file("in.png"), w, h, px, error)) << error;
  auto r = run(bin("wpctool") + " import in.png p.WPC --rpm 90 --recv-time 1000000000", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  r = run(bin("wpctool") + " export p.WPC out.png", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  GreyImage back;
  ASSERT_TRUE(read_image(dir.file("out.png"), back, error)) << error;
  ASSERT_EQ(back.width, w);
  ASSERT_EQ(back.height, h);
  // Values come back as fractions of 1; adding 0.5 before the cut to int rounds to the nearest
  // byte.
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(int(back.value[i] * 255 + 0.5f), px[i]) << "pixel " << i;

  WpcPicture p;
  ASSERT_TRUE(wpc_load(dir.file("p.WPC"), p, error)) << error;
  EXPECT_EQ(p.header.rpm, 90);
  EXPECT_EQ(p.header.recv_time, 1000000000);
  // Reserved header bytes must be written as zero, not as leftover memory.
  EXPECT_EQ(p.header.reserved4, 0);
  for (uint8_t b : p.header.reserved24) EXPECT_EQ(b, 0);
  r = run(bin("wpctool") + " info p.WPC", dir.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("34 pixels"), std::string::npos) << r.output;
  // The time 1000000000 falls on 9 September 2001 in UTC. Leaving out the day keeps the check
  // independent of the time zone used for display.
  EXPECT_NE(r.output.find("2001-09-"), std::string::npos) << r.output;
}

TEST(Wpctool, ImportsPgmAndPpmAtAnyDepthAndResizes) {
  testsupport::TempDir dir;
  // A checkerboard in the text format, with a comment line and 16-bit samples: 65535 must become
  // 15.
  testsupport::write_file(dir.file("a.pgm"), "P2\n# comment\n4 2\n65535\n0 65535 0 65535\n65535 0 65535 0\n");
  // Both lengths are explicit because the pixel bytes include zeros. The header is separated by
  // spaces instead of newlines, which the format also allows.
  testsupport::write_file(dir.file("b.ppm"), std::string("P6 2 1 255\n", 11) + std::string("\xff\xff\xff\x00\x00\x00", 6));
  ASSERT_EQ(run(bin("wpctool") + " import a.pgm a.WPC", dir.path()).exit_code, 0);
  ASSERT_EQ(run(bin("wpctool") + " import b.ppm b.WPC", dir.path()).exit_code, 0);
  WpcPicture a, b;
  std::string error;
  ASSERT_TRUE(wpc_load(dir.file("a.WPC"), a, error)) << error;
  ASSERT_TRUE(wpc_load(dir.file("b.WPC"), b, error)) << error;
  EXPECT_EQ(a.at(1, 0), 15);
  EXPECT_EQ(a.at(0, 0), 0);
  EXPECT_EQ(b.at(0, 0), 15);
  EXPECT_EQ(b.at(1, 0), 0);

  // Giving the width alone scales the height with it, 4 x 2 to 2 x 1. Each new pixel averages two
  // black and two white ones: 15 / 2 = 7.5, rounded up to 8.
  ASSERT_EQ(run(bin("wpctool") + " import a.pgm r.WPC --width 2", dir.path()).exit_code, 0);
  WpcPicture r;
  ASSERT_TRUE(wpc_load(dir.file("r.WPC"), r, error)) << error;
  EXPECT_EQ(r.header.width, 2);
  EXPECT_EQ(r.header.height, 1);
  EXPECT_EQ(r.at(0, 0), 8) << "box average of black and white rounds to the middle";
}

TEST(Wpctool, RefusesBadInputWithClearMessages) {
  testsupport::TempDir dir;
  // Three pixels wide, which a WPC line cannot hold because it packs two pixels to a byte. Without
  // --width the tool asks for an even one; an odd --width is refused as well.
  testsupport::write_file(dir.file("odd.pgm"), "P2 3 1 255 0 0 0\n");
  testsupport::write_file(dir.file("junk.png"), "not a picture");
  testsupport::write_file(dir.file("short.WPC"), "abc");
  // These samples are read from the source tree, since the commands run inside the temporary
  // directory.
  const std::string corpus = testsupport::source_dir() + "/tools/wpctool/fuzz/wpctool_import/";
  struct Case { std::string args; const char* message; } cases[] = {
      {"import odd.pgm o.WPC", "give an even --width"},
      {"import odd.pgm o.WPC --width 3", "is odd"},
      {"import junk.png o.WPC", "neither PNG nor PGM/PPM"},
      {"import none.png o.WPC", "none.png: No such file or directory"},
      {"info short.WPC", "short.WPC: shorter than the 36-byte picture header"},
      {"export short.WPC o.png", "shorter than"},
      {"import odd.pgm o.WPC --recv-time yesterday", "is not a time"},
      // Claimed sizes are checked before anything is allocated for them.
      {"import " + corpus + "claims-65535x65535.png o.WPC", "65535 x 65535 is not usable"},
      {"import " + corpus + "claims-8000x8000.pgm o.WPC", "claims 8000 x 8000 pixels but holds only 1 bytes"},
  };
  for (const Case& c : cases) {
    auto r = run(bin("wpctool") + " " + c.args, dir.path());
    // Any failure code will do here, as the cases mix bad options with bad files.
    EXPECT_NE(r.exit_code, 0) << c.args;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << ": " << r.output;
  }
}

TEST(Wpctool, ViewerScaleExportsTheDacGreys) {
  testsupport::TempDir dir;
  // In memory each pixel has its own byte, and the header size, the line count and the number of
  // values must agree: 16 x 1 with 16 greys, one of each level.
  WpcPicture p;
  p.header.width = 16, p.header.height = 1;
  p.lines_present = 1;
  for (int v = 0; v < 16; ++v) p.grey.push_back(uint8_t(v));
  std::string error;
  ASSERT_TRUE(wpc_save(dir.file("ramp.WPC"), p, error)) << error;
  ASSERT_EQ(run(bin("wpctool") + " export ramp.WPC v.png --scale viewer", dir.path()).exit_code, 0);
  GreyImage img;
  ASSERT_TRUE(read_image(dir.file("v.png"), img, error)) << error;
  // 60 / 63 * 255 = 242.86, which rounds to 243, so white stays a little below 255.
  EXPECT_EQ(int(img.value[15] * 255 + 0.5f), 243) << "4 x 15 = 60 of 63";
  EXPECT_EQ(int(img.value[0] * 255 + 0.5f), 0);
}

// A failed export must not remove what the user named: here a link, in
// place of a device such as /dev/full, written under a 1 KiB file-size limit.
TEST(Wpctool, AFailedPngExportKeepsThePathItWasGiven) {
  testsupport::TempDir dir;
  auto r = run(bin("wpctool") + " demo chart", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The link's target does not exist yet, so the export has to create it through the link before
  // it runs into the limit.
  r = run("ln -s target.png link.png && sh -c 'trap \"\" XFSZ; ulimit -f 1; exec " + bin("wpctool") +
              " export chart.WPC link.png'",
          dir.path());
  EXPECT_NE(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("link.png"), std::string::npos) << r.output;
  struct stat st {};
  // lstat examines the link itself, where stat would follow it to a target that may be gone. The
  // type check after it catches a link replaced by a regular file.
  EXPECT_EQ(lstat(dir.file("link.png").c_str(), &st), 0) << "the link was removed";
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
