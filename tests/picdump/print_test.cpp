#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picdump/print.h"
#include "picdump/scales.h"

namespace {

// A picture held in memory as its line records, a recorded printer and a
// keyboard that presses a key before a given row.
class FakeIo : public PrintIo {
 public:
  FakeIo(int width, int lines_in_file, uint8_t grey) : width_(width) {
    records_.assign(size_t(lines_in_file), std::vector<uint8_t>(size_t(width / 2), uint8_t(grey * 0x11)));
  }
  void set_pixel(int x, int line, uint8_t grey) {
    uint8_t& b = records_[size_t(line)][size_t(x / 2)];
    b = (x & 1) ? uint8_t((b & 0x0F) | grey << 4) : uint8_t((b & 0xF0) | grey);
  }
  bool read_line(int32_t line, uint8_t* buf, int bytes) override {
    lines_read.push_back(line);
    if (line < 0 || line >= int32_t(records_.size()) || bytes != width_ / 2) return false;
    std::copy(records_[size_t(line)].begin(), records_[size_t(line)].end(), buf);
    return true;
  }
  void print_byte(uint8_t byte) override { printed.push_back(byte); }
  int poll_key() override {
    ++polls;
    for (const auto& k : keys)
      if (k.first == polls) return k.second;
    return 0;
  }

  std::vector<uint8_t> printed;
  std::vector<int32_t> lines_read;
  std::vector<std::pair<int, int>> keys;  // (poll number from 1, key code)
  int polls = 0;

 private:
  int width_;
  std::vector<std::vector<uint8_t>> records_;
};

PrinterControl control(int16_t dots, double y, int16_t mode) {
  PrinterControl c;
  c.pixels_per_line = dots;
  c.y_correction = y;
  c.print_mode = mode;
  c.bit_image_seq.length = 2;
  c.bit_image_seq.bytes[0] = 0xB1;
  c.bit_image_seq.bytes[1] = 0xB2;
  c.linefeed_seq.length = 1;
  c.linefeed_seq.bytes[0] = 0xFE;
  return c;
}

PrintResult print(const PrinterControl& c, int16_t width, int16_t height, FakeIo& io) {
  PrintBuffers buf;
  std::string error;
  EXPECT_TRUE(print_prepare(c, width, height, buf, error)) << error;
  return print_picture(c, height, buf, io);
}

std::vector<uint8_t> pass(const PrinterControl& c, const std::vector<uint8_t>& data, bool linefeed) {
  std::vector<uint8_t> out(c.bit_image_seq.bytes, c.bit_image_seq.bytes + c.bit_image_seq.length);
  out.insert(out.end(), data.begin(), data.end());
  if (linefeed) out.insert(out.end(), c.linefeed_seq.bytes, c.linefeed_seq.bytes + c.linefeed_seq.length);
  return out;
}

TEST(Scales, FaxWidthOnNineHundredSixtyDots) {
  const struct {
    double y;
    std::vector<std::pair<int, int>> rows;  // (printed row, picture line)
  } cases[] = {
      {1.0, {{0, 0}, {1, 1}, {7, 8}, {20, 23}}},
      {2.0, {{0, 0}, {1, 0}, {2, 1}, {7, 4}}},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> x(960), y(1920);
    build_scales(1104, 960, c.y, x.data(), y.data(), 1920);
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(x[1], 1);
    EXPECT_EQ(x[7], 8);
    EXPECT_EQ(x[959], 1102);
    for (const auto& [row, line] : c.rows) EXPECT_EQ(y[size_t(row)], line) << "y-correction " << c.y << " row " << row;
  }
}

TEST(Scales, RowTableCoversATallPictureWholeAndRefusesAbsurdOnes) {
  std::string error;
  EXPECT_EQ(scale_row_count(1104, 800, 960, 1.0, error), 1920);
  // 3000 lines at 1.15 lines per row need 2609 rows, more than 2 x 960.
  int32_t rows = scale_row_count(1104, 3000, 960, 1.0, error);
  ASSERT_GT(rows, 1920);
  std::vector<int32_t> x(960), y(static_cast<size_t>(rows));
  build_scales(1104, 960, 1.0, x.data(), y.data(), rows);
  EXPECT_EQ(y[size_t(rows) - 2], 2999);
  EXPECT_GE(y[size_t(rows) - 1], 3000);

  EXPECT_EQ(scale_row_count(2, 32767, 8192, 20.0, error), -1);
  EXPECT_NE(error.find("printed rows"), std::string::npos) << error;
}

TEST(Tables, MasksAndPixelOrder) {
  for (int r = 0; r < 24; ++r) EXPECT_EQ(band_masks[r], uint32_t(0x80u >> (r % 8)) << (8 * (r / 8))) << r;
  for (int r = 0; r < 8; ++r) EXPECT_EQ(bit_masks[r], 0x80 >> r);
  const uint8_t line[] = {0x00, 0x00, 0x7A};
  EXPECT_EQ(picture_pixel(line, 5), 7);
  EXPECT_EQ(picture_pixel(line, 4), 0xA);
}

TEST(Dither, GreyValueVPrintsFifteenMinusVOfSixteenDots) {
  for (uint8_t v = 0; v < 16; ++v) {
    PrinterControl c = control(16, 1.0, 1);
    c.bit_image_seq.length = c.linefeed_seq.length = 0;
    FakeIo io(16, 4, v);
    print(c, 16, 4, io);
    ASSERT_EQ(io.printed.size(), 8u);
    // Row r's first byte holds columns 0..7; columns 0..3 of rows 0..3 are
    // one whole dither cell.
    int block = 0;
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) block += (io.printed[size_t(2 * row)] >> (7 - col)) & 1;
    EXPECT_EQ(block, 15 - v) << "grey " << int(v);
  }
}

TEST(Print, ModeEightTwentyRowsGiveTwoFullPassesAndAShortOneWithoutLinefeed) {
  PrinterControl c = control(16, 1.0, 8);
  FakeIo io(16, 20, 0);
  PrintResult r = print(c, 16, 20, io);
  EXPECT_EQ(r.rows, 20);
  EXPECT_EQ(r.full_passes, 2);
  EXPECT_TRUE(r.partial_pass);
  EXPECT_EQ(r.stop, PrintStop::end_of_picture);

  // Black (0) sets every dot except where the threshold is 0: column 0 on
  // columns 0, 4, 8, 12 on rows 0, 4, 8, ...; so their bytes lack bits 7 and 3.
  std::vector<uint8_t> full(16, 0xFF), last(16, 0xF0);
  for (int x = 0; x < 16; x += 4) full[size_t(x)] = 0x77, last[size_t(x)] = 0x70;
  std::vector<uint8_t> expected = pass(c, full, true);
  std::vector<uint8_t> second = pass(c, full, true), third = pass(c, last, false);
  expected.insert(expected.end(), second.begin(), second.end());
  expected.insert(expected.end(), third.begin(), third.end());
  EXPECT_EQ(io.printed, expected);
}

TEST(Print, ModeOneSendsEveryRowAsItsOwnPassOfWholeBytes) {
  PrinterControl c = control(20, 1.0, 1);  // 20 dots: 2 whole bytes are sent
  FakeIo io(20, 3, 15);
  PrintResult r = print(c, 20, 3, io);
  EXPECT_EQ(r.rows, 3);
  EXPECT_EQ(r.full_passes, 3);
  EXPECT_FALSE(r.partial_pass);
  std::vector<uint8_t> one = pass(c, {0, 0}, true), expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), one.begin(), one.end());
  EXPECT_EQ(io.printed, expected);
}

TEST(Print, ModeTwentyFourSendsThreeBytesPerColumnTopPinsFirst) {
  PrinterControl c = control(8, 1.0, 24);
  FakeIo io(8, 24, 15);
  // One black pixel (threshold 15 > 0 only where column mod 4 = 3, row mod 4
  // = 0) on lines 12 and 20 of column 3.
  io.set_pixel(3, 12, 0);
  io.set_pixel(3, 20, 0);
  PrintResult r = print(c, 8, 24, io);
  EXPECT_EQ(r.full_passes, 1);
  std::vector<uint8_t> data(24, 0);
  data[3 * 3 + 1] = 0x08;  // row 12: middle byte, bit 7 - 4
  data[3 * 3 + 2] = 0x08;  // row 20: bottom byte, bit 7 - 4
  EXPECT_EQ(io.printed, pass(c, data, true));
}

TEST(Print, UnknownModePrintsNothing) {
  for (int16_t mode : {0, 2, 16, 25, -8}) {
    FakeIo io(16, 4, 0);
    PrintResult r = print(control(16, 1.0, mode), 16, 4, io);
    EXPECT_TRUE(io.printed.empty()) << mode;
    EXPECT_TRUE(io.lines_read.empty()) << mode;
    EXPECT_EQ(r.stop, PrintStop::not_started);
  }
}

TEST(Print, FTenStopsBeforeTheNextRowAndSendsThePartialPass) {
  PrinterControl c = control(16, 1.0, 8);
  FakeIo io(16, 40, 0);
  io.keys = {{2, 'a'}, {12, kKeyF10}};  // other keys are read and ignored
  PrintResult r = print(c, 16, 40, io);
  EXPECT_EQ(r.stop, PrintStop::key_f10);
  EXPECT_EQ(r.rows, 11);
  EXPECT_EQ(r.full_passes, 1);
  EXPECT_TRUE(r.partial_pass);
  std::vector<uint8_t> partial(16, 0xE0);
  for (int x = 0; x < 16; x += 4) partial[size_t(x)] = 0x60;
  std::vector<uint8_t> tail(io.printed.end() - 18, io.printed.end());
  EXPECT_EQ(tail, pass(c, partial, false));
  EXPECT_EQ(io.printed.size(), 2 + 16 + 1 + 18u);
}

TEST(Print, FileShorterOrLongerThanTheHeightSays) {
  // Short file: the first row whose line cannot be read ends the print.
  FakeIo short_io(16, 5, 0);
  PrintResult r = print(control(16, 1.0, 1), 16, 20, short_io);
  EXPECT_EQ(r.stop, PrintStop::short_read);
  EXPECT_EQ(r.rows, 5);
  // Long file: lines at or past the height are never printed.
  FakeIo long_io(16, 30, 0);
  r = print(control(16, 1.0, 1), 16, 20, long_io);
  EXPECT_EQ(r.stop, PrintStop::end_of_picture);
  EXPECT_EQ(r.rows, 20);
  EXPECT_EQ(long_io.lines_read.back(), 19);
  // No lines: nothing is read or printed.
  FakeIo empty_io(16, 0, 0);
  r = print(control(16, 1.0, 8), 16, 0, empty_io);
  EXPECT_TRUE(empty_io.printed.empty());
  EXPECT_TRUE(empty_io.lines_read.empty());
}

TEST(Print, OddWidthLastColumnPrintsWhite) {
  // Width 5: four pixels fit the 2-byte record; column 4 has no stored
  // nibble and must neither read past the buffer nor print.
  PrinterControl c = control(8, 1.0, 1);
  c.bit_image_seq.length = c.linefeed_seq.length = 0;
  FakeIo io(5, 1, 0);
  print(c, 5, 1, io);
  // Columns sample 0,0,1,1,2,3,3,4 (s = 5/8) and rows 0 and 1 both line 0;
  // black dots where the threshold is above 0, none for column 4.
  EXPECT_EQ(io.printed, (std::vector<uint8_t>{0x76, 0xFE}));
}

}  // namespace
