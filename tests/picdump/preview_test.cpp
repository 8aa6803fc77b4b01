#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picdump/control.h"
#include "picdump/print.h"
#include "tests/picdump/oracle.h"
#include "tests/support/run.h"
#include "tools/prnpreview/interpret.h"

namespace {

using picdump_test::Grey;

class MemoryIo : public PrintIo {
 public:
  explicit MemoryIo(const Grey& g) : g_(g) {}
  bool read_line(int32_t line, uint8_t* buf, int bytes) override {
    if (line >= g_.height) return false;
    for (int i = 0; i < bytes; ++i) buf[i] = uint8_t(g_.at(2 * i, line) | g_.at(2 * i + 1, line) << 4);
    return true;
  }
  void print_byte(uint8_t byte) override { stream.push_back(byte); }
  int poll_key() override { return 0; }
  std::vector<uint8_t> stream;

 private:
  const Grey& g_;
};

// Literal bytes including any 0 in them.
template <size_t N>
std::vector<uint8_t> bytes(const char (&s)[N]) {
  return {s, s + N - 1};
}

void expect_page_matches(const PreviewPage& page, const picdump_test::ExpectedPrint& e, const std::string& what) {
  int w = std::max(page.width, e.columns), h = std::max(page.height, e.rows);
  long mismatches = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool got = x < page.width && y < page.height && page.dot(x, y);
      if (got != e.dot(x, y) && ++mismatches <= 5)
        ADD_FAILURE() << what << ": dot " << x << "," << y << " is " << got;
    }
  EXPECT_EQ(mismatches, 0) << what;
}

TEST(ShippedControlFiles, PrintWhatTheDitheredPictureShowsDotForDot) {
  const Grey g = picdump_test::test_picture(208, 150);
  for (const char* name : picdump_test::kControlFiles) {
    auto text = picdump_test::control_lines(testsupport::source_dir() + "/printers/" + name);
    ASSERT_EQ(text.size(), 5u) << name;
    const char* lines[kCtlLineCount];
    for (int i = 0; i < kCtlLineCount; ++i) lines[i] = text[size_t(i)].c_str();
    PrinterControl ctl;
    std::string error;
    ASSERT_TRUE(ctl_parse_lines(lines, ctl, error)) << name << ": " << error;
    PrintBuffers buf;
    ASSERT_TRUE(print_prepare(ctl, int16_t(g.width), int16_t(g.height), buf, error)) << error;
    MemoryIo io(g);
    print_picture(ctl, int16_t(g.height), buf, io);

    PreviewPage page;
    ASSERT_TRUE(preview_interpret(io.stream, page, error)) << name << ": " << error;
    auto expected = picdump_test::expected_print(g, ctl.pixels_per_line, ctl.y_correction, ctl.print_mode);
    ASSERT_GT(expected.rows, 24) << name;
    expect_page_matches(page, expected, name);
  }
}

TEST(Preview, PlacesPassesWhereTheFeedsPutThem) {
  // 8-pin: two columns, ESC J 24 (8 rows), CR, one more column; LF at the
  // default 1/6 inch moves 12 rows.
  PreviewPage page;
  std::string error;
  ASSERT_TRUE(preview_interpret(bytes("\x1b*\x01\x02\x00\x80\x01\r\x1bJ\x18\x1bK\x01\x00\x40\n\x1bK\x01\x00\x80"),
                                page, error))
      << error;
  EXPECT_EQ(page.width, 2);
  EXPECT_EQ(page.height, 28);
  EXPECT_TRUE(page.dot(0, 0));
  EXPECT_TRUE(page.dot(1, 7));
  EXPECT_TRUE(page.dot(0, 9));
  EXPECT_TRUE(page.dot(0, 20));
  EXPECT_EQ(std::count(page.dots.begin(), page.dots.end(), 1), 4);

  // 24-pin: three bytes per column, top pins first; ESC J counts rows.
  ASSERT_TRUE(preview_interpret(bytes("\x1b*\x27\x01\x00\x01\x80\x01\r\x1bJ\x18\x1b*\x27\x01\x00\x80\x00\x00"),
                                page, error))
      << error;
  EXPECT_EQ(page.height, 48);
  EXPECT_TRUE(page.dot(0, 7) && page.dot(0, 8) && page.dot(0, 23) && page.dot(0, 24));

  // Raster rows: resolution and raster start/end change no dot.
  ASSERT_TRUE(preview_interpret(bytes("\x1b*t75R\x1b*r1A\x1b*b1W\x01\x1b*b2W\x80\x00\x1b*rB\x0c"), page, error)) << error;
  EXPECT_EQ(page.width, 8);
  EXPECT_EQ(page.height, 2);
  EXPECT_TRUE(page.dot(7, 0) && page.dot(0, 1));
}

// Jobs appended to a printer file are parted by form feeds: each is a page
// of its own, in its own graphics family; a 0C inside bit-image data is a
// dot column, and form feeds with nothing between them make no page.
TEST(Preview, EachFormFeedStartsAPage) {
  std::vector<PreviewPage> pages;
  std::string error;
  ASSERT_TRUE(preview_interpret_pages(
      bytes("\x0c\x1bK\x02\x00\x0c\x80\r\x1bJ\x18\x0c\x0c\x1b*b1W\x01\x1b*b1W\x80\x0c"), pages, error))
      << error;
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].width, 2);
  EXPECT_EQ(pages[0].height, 8);
  EXPECT_TRUE(pages[0].dot(0, 4) && pages[0].dot(0, 5) && pages[0].dot(1, 0));
  EXPECT_EQ(pages[1].width, 8);
  EXPECT_EQ(pages[1].height, 2);
  EXPECT_TRUE(pages[1].dot(7, 0) && pages[1].dot(0, 1));
  EXPECT_FALSE(preview_interpret_pages(bytes("\x1bK\x01\x00\x01\x0c\x07"), pages, error));
  EXPECT_EQ(error, "unknown control byte 0x07 at byte 6");
}

TEST(Preview, RefusesStreamsAPrinterWouldMisread) {
  const struct {
    std::vector<uint8_t> stream;
    const char* says;
  } cases[] = {
      {bytes("\x1bK\x05\x00\x01\x02"), "stream ends inside bit-image data at byte 0"},
      // A dot count whose high byte went missing: the data is read as count.
      {bytes("\x1b*\x01\xc8\x1bK"), "stream ends inside bit-image data at byte 0"},
      {bytes("\r\x1b*\x50\x01\x00\x00"), "bit-image density 80 is not understood at byte 1"},
      {bytes("\x1b*b2m4W\x00\x00"), "compressed raster rows are not understood at byte 0"},
      {bytes("\x1bK\x01\x00\x01\x1b*b1W\x01"), "stream mixes 8-pin, 24-pin and raster graphics at byte 5"},
      {bytes("\x1b~"), "unknown command ESC 0x7E at byte 0"},
      {bytes("\x07"), "unknown control byte 0x07 at byte 0"},
      // Vertical moves of LONG_MAX units (strtol saturates), once and twice.
      {bytes("\x1b*b99999999999999999999999Y"), "vertical move beyond the page at byte 0"},
      {bytes("\x1b*b268435000y268435000Y"), "vertical move beyond the page at byte 0"},
      {bytes("\x1b*b1W\x01\x1b*b268435454Y\x1b*b1W\x01"), "page of 8 x 268435456 dots is too large"},
  };
  for (const auto& c : cases) {
    PreviewPage page;
    std::string error;
    EXPECT_FALSE(preview_interpret(c.stream, page, error)) << c.says;
    EXPECT_EQ(error, c.says);
  }
}

}  // namespace
