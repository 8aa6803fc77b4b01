/*
 * Checks the WPC picture format at two levels: the header, pixel and line functions, and wpc_load,
 * which fills a WpcPicture from a path. The seeking and loading tests build most of their files
 * from wpc_encode's output plus raw line bytes, so they rest on the header layout that
 * HeaderFieldsSitAtTheirOffsets pins down byte by byte. The WpcFile tests use fixed names in a
 * temporary directory and keep a machine alive for the pc file calls.
 */
#include <gtest/gtest.h>

#include "common/wpc.h"
#include "common/wpc_picture.h"
#include "platform/machine.h"
#include "tests/support/run.h"

namespace {

std::string header_bytes(const WpcHeader& h) {
  uint8_t b[kWpcHeaderBytes];
  wpc_encode(h, b);
  return std::string(reinterpret_cast<char*>(b), sizeof b);
}

TEST(Wpc, PixelOrderIsLowNibbleFirst) {
  // Two pixels share a byte: 0x2F holds 15 in its low nibble for pixel 0 and 2 in its high nibble
  // for pixel 1.
  const uint8_t line[] = {0x2F, 0xA0};
  EXPECT_EQ(wpc_pixel(line, 0), 15);
  EXPECT_EQ(wpc_pixel(line, 1), 2);
  EXPECT_EQ(wpc_pixel(line, 2), 0);
  EXPECT_EQ(wpc_pixel(line, 3), 10);
}

TEST(Wpc, PathAppendsUpperCaseExtension) {
  EXPECT_EQ(wpc_path("pics/chart"), "pics/chart.WPC");
}

TEST(Wpc, LineBytesTruncateTowardZero) {
  // The count is width / 2 in C++ division: 1105 gives 552, leaving no room for the odd last
  // pixel, and -3 gives -1, not -2.
  struct Case { int16_t width; int bytes; } cases[] = {{1808, 904}, {1105, 552}, {1, 0}, {0, 0}, {-3, -1}};
  for (const Case& c : cases) {
    WpcHeader h;
    h.width = c.width;
    EXPECT_EQ(wpc_line_bytes(h), c.bytes) << "width " << c.width;
  }
}

TEST(Wpc, HeaderFieldsSitAtTheirOffsets) {
  WpcHeader h;
  // Words are stored low byte first: 1810 is 0x0712, giving 0x12, 0x07, and -2 is 0xFFFE, giving
  // 0xFE, 0xFF. The four-byte recv_time fills offsets 16 to 19, between rpm and crop_x1.
  h.width = 1810, h.height = -2, h.mark_x = 3, h.mark_y = 4, h.crop_x0 = 5, h.crop_y0 = 6, h.rpm = 120;
  h.recv_time = 0x12345678, h.crop_x1 = 7, h.crop_y1 = 8;
  std::string b = header_bytes(h);
  EXPECT_EQ(uint8_t(b[0]), 0x12);
  EXPECT_EQ(uint8_t(b[1]), 0x07);
  EXPECT_EQ(uint8_t(b[2]), 0xFE);
  EXPECT_EQ(uint8_t(b[3]), 0xFF);
  EXPECT_EQ(b[6], 3);
  EXPECT_EQ(b[12], 6);
  EXPECT_EQ(b[14], 120);
  EXPECT_EQ(uint8_t(b[16]), 0x78);
  EXPECT_EQ(uint8_t(b[19]), 0x12);
  EXPECT_EQ(b[20], 7);
  EXPECT_EQ(b[22], 8);
}

class WpcFile : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  testsupport::ScopedCwd cwd_{dir_.path()};
  pc::Machine machine_{pc::MachineConfig{}};
};

TEST_F(WpcFile, HeaderRewriteKeepsReservedBytesAndLines) {
  std::string bytes(kWpcHeaderBytes + 8, '\0');
  // A rising pattern makes a moved or zeroed byte visible. Width 16 and height 1 are then set over
  // it, which matches the 8 bytes of line data behind the header.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(0xA0 + i);
  bytes[0] = 16, bytes[1] = 0, bytes[2] = 1, bytes[3] = 0;
  testsupport::write_file("P.WPC", bytes);

  pc::File* f = pc::fopen("P.WPC", "r+b");
  ASSERT_NE(f, nullptr);
  WpcHeader h;
  ASSERT_EQ(wpc_read_header(f, h), 0);
  // Closed before the rewrite, because wpc_write_header takes the path rather than this open file.
  pc::fclose(f);
  h.mark_x = 100, h.mark_y = 200, h.crop_x0 = 1, h.crop_y0 = 2, h.crop_x1 = 3, h.crop_y1 = 4;
  ASSERT_EQ(wpc_write_header("P.WPC", h), 0);

  std::string after = testsupport::read_file("P.WPC");
  ASSERT_EQ(after.size(), bytes.size());
  // Bytes 4 and 5 belong to no field tested above; they must survive the rewrite like the tail
  // from offset 24 on.
  EXPECT_EQ(after.substr(4, 2), bytes.substr(4, 2));
  EXPECT_EQ(after.substr(14, 6), bytes.substr(14, 6)) << "rpm and recv_time unchanged";
  EXPECT_EQ(after.substr(24), bytes.substr(24)) << "reserved bytes and line data unchanged";
  EXPECT_EQ(after[6], 100);
}

TEST_F(WpcFile, ShortHeaderIsRefusedAndMissingFileReportsErrno) {
  testsupport::write_file("S.WPC", std::string(35, '\0'));
  pc::File* f = pc::fopen("S.WPC", "rb");
  ASSERT_NE(f, nullptr);
  WpcHeader h;
  EXPECT_EQ(wpc_read_header(f, h), -1);
  pc::fclose(f);
  // Cleared so that ENOENT can only come from the call below.
  errno = 0;
  EXPECT_EQ(wpc_write_header("NONE.WPC", h), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(WpcFile, SeekLinePositionsAtLineStart) {
  WpcHeader h;
  h.width = 10, h.height = 3;
  std::string bytes = header_bytes(h) + "aaaaabbbbbccccc";
  testsupport::write_file("L.WPC", bytes);
  pc::File* f = pc::fopen("L.WPC", "rb");
  ASSERT_EQ(wpc_seek_line(f, h, 2), 0);
  char c = 0;
  ASSERT_EQ(pc::fread(&c, 1, 1, f), 1u);
  EXPECT_EQ(c, 'c');
  pc::fclose(f);
}

TEST(WpcPicture, LoadStopsAtHeightOrAtTheLastWholeLine) {
  testsupport::TempDir dir;
  // Width 8 makes 4 bytes a line. Ten data bytes hold two whole lines with 2 left over; with
  // height 1, one line is taken of twenty bytes and 16 are left.
  struct Case { int16_t height; size_t data; int lines; long trailing; } cases[] = {
      {3, 10, 2, 2},   // fewer records than height, a partial third line ignored
      {1, 20, 1, 16},  // more records than height
      {0, 0, 0, 0},    // header only
  };
  for (const Case& c : cases) {
    WpcHeader h;
    h.width = 8, h.height = c.height;
    std::string path = dir.file("x.WPC");
    // The fill byte 0x21 gives pixel 1 at even columns and 2 at odd ones, so swapped nibbles would
    // show.
    testsupport::write_file(path, header_bytes(h) + std::string(c.data, '\x21'));
    WpcPicture p;
    std::string error;
    ASSERT_TRUE(wpc_load(path, p, error)) << error;
    EXPECT_EQ(p.lines_present, c.lines) << "height " << c.height;
    EXPECT_EQ(p.trailing_bytes, c.trailing) << "height " << c.height;
    if (c.lines) {
      EXPECT_EQ(p.at(0, 0), 1);
      EXPECT_EQ(p.at(1, 0), 2);
    }
  }
}

TEST(WpcPicture, UnusableSizesAreRefusedNamingTheFile) {
  testsupport::TempDir dir;
  // Width 1 is refused along with 0 and negatives, as its line would have 1 / 2 = 0 bytes. A
  // height of 0 is accepted by the test above; only a negative one is refused.
  struct Case { int16_t width, height; const char* text; } cases[] = {
      {-4, 10, "width below 2"}, {0, 10, "width below 2"}, {1, 10, "width below 2"}, {8, -1, "negative"}};
  for (const Case& c : cases) {
    WpcHeader h;
    h.width = c.width, h.height = c.height;
    std::string path = dir.file("bad.WPC");
    testsupport::write_file(path, header_bytes(h) + std::string(64, '\0'));
    WpcPicture p;
    std::string error;
    EXPECT_FALSE(wpc_load(path, p, error));
    // The message must carry both the path and the reason, so that the user can tell which file
    // failed.
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
  }
  std::string path = dir.file("tiny.WPC");
  // Three bytes cannot hold a header, so this fails before a width or height could be judged.
  testsupport::write_file(path, "abc");
  WpcPicture p;
  std::string error;
  EXPECT_FALSE(wpc_load(path, p, error));
  EXPECT_NE(error.find("shorter than"), std::string::npos) << error;
}

}  // namespace
