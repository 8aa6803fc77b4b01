// The card as a whole: BIOS mode sets from the station record, palette and
// DAC with colour paging, the banked window, the Video Seven calls, the
// Hercules picture and the PNG file.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/video/png_dump.h"
#include "platform/video/video_adapter.h"

namespace {

using namespace pc::video;

// Each card test builds its own VideoAdapter over a callback that supplies the station record,
// sets a mode through bios or the ports, and writes pixels through the window or, for the
// Hercules, into a RAM array. The mode set comes first because it decides how the bytes written
// later map to pixels. render then gives 0xRRGGBB values in row order. The PNG test needs no card
// and decodes the written file with libpng.
VideoAdapter make_card(int adapter_class, int chip, int w, int h) {
  return VideoAdapter([=] { return std::optional<StationDisplay>(StationDisplay{adapter_class, chip, w, h}); });
}

bool bios(VideoAdapter& card, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, pc::Regs* result = nullptr) {
  pc::Regs in, out;
  in.ax = ax;
  in.bx = bx;
  in.cx = cx;
  in.dx = dx;
  bool handled = card.int10(in, out);
  if (result) *result = out;
  return handled;
}

TEST(ModeSet, StandardModesAndExtendedModesSizedByTheStationRecord) {
  struct Case {
    int adapter_class;
    uint8_t mode;
    Layout layout;
    int w, h;
  } cases[] = {
      {0, 0x13, Layout::chain4, 320, 200}, {3, 0x10, Layout::planar, 640, 350},
      {2, 0x12, Layout::planar, 640, 480}, {1, 0x5D, Layout::banked, 800, 600},
      {2, 0x29, Layout::planar, 800, 600},
  };
  for (const Case& c : cases) {
    // The record says 800 x 600 in every case, so mode 0x13 staying at 320 x 200 shows that a
    // standard mode keeps its own size.
    VideoAdapter card = make_card(c.adapter_class, 1, 800, 600);
    ASSERT_TRUE(bios(card, c.mode)) << "mode " << int(c.mode);
    EXPECT_EQ(card.mode().layout, c.layout) << "mode " << int(c.mode);
    EXPECT_EQ(card.mode().width, c.w) << "mode " << int(c.mode);
    EXPECT_EQ(card.mode().height, c.h) << "mode " << int(c.mode);
    pc::Regs r;
    ASSERT_TRUE(bios(card, 0x0F00, 0, 0, 0, &r));
    EXPECT_EQ(r.al(), c.mode);
  }
  VideoAdapter none([] { return std::optional<StationDisplay>(); });
  EXPECT_FALSE(bios(none, 0x5D)) << "an extended mode without a station record";
}

TEST(Palette, DacPortsAndBiosCallsSetTheColourShown) {
  VideoAdapter card = make_card(0, 0, 320, 200);
  bios(card, 0x13);
  // One index write to 0x3C8, then red, green and blue to 0x3C9 as six-bit values. The expected
  // bytes follow v << 2 | v >> 4: 63 gives 0xFF, 32 gives 0x82, 1 gives 0x04.
  card.out(0x3C8, 7);
  card.out(0x3C9, 63);
  card.out(0x3C9, 32);
  card.out(0x3C9, 1);
  card.write(kWindowBase + 5, 7);
  Screen s;
  ASSERT_TRUE(card.render(s));
  EXPECT_EQ(s.rgb[5], 0xFF8204u);
  // DH carries red, CH green and CL blue. The pixel byte is still 7, so only the DAC entry changes
  // between the two renders.
  bios(card, 0x1010, 7, 0x0000, 0x3F00);  // red only
  card.render(s);
  EXPECT_EQ(s.rgb[5], 0xFF0000u);
}

TEST(Palette, SixteenColourPagingPicksTheDacPage) {
  VideoAdapter card = make_card(2, 0, 640, 480);
  bios(card, 0x12);
  // BL is the palette register and BH its value. With register i holding i, colour 3 leads to
  // entry 3 of the chosen DAC page.
  for (uint8_t i = 0; i < 16; ++i) bios(card, 0x1000, uint16_t(i << 8 | i));
  bios(card, 0x1010, 0x13, 0x0000, 0x2A00);  // entry 16 + 3 = (42, 0, 0)
  bios(card, 0x1010, 0x03, 0x0C0C, 0x0C00);  // entry 3 = (12, 12, 12)
  card.write(kWindowBase, 0);                // write mode 0: all planes
  card.out(0x3C4, 2);
  card.out(0x3C5, 0x03);                     // planes 0 and 1: colour 3
  card.write(kWindowBase, 0x80);
  Screen s;
  card.render(s);
  EXPECT_EQ(s.rgb[0], 0x303030u);
  // BL 0 sets the paging mode from BH, BL 1 the page. On page 1 colour 3 reads entry 16 + 3 =
  // 0x13, whose red 42 shows as 0xAA.
  bios(card, 0x1013, 0x0100);  // sixteen pages of 16
  bios(card, 0x1013, 0x0101);  // page 1
  card.render(s);
  EXPECT_EQ(s.rgb[0], 0xAA0000u);
  pc::Regs r;
  bios(card, 0x101A, 0, 0, 0, &r);
  EXPECT_EQ(r.bl(), 1);
  EXPECT_EQ(r.bh(), 1);
}

TEST(BankedWindow, PixelsBeyondTheFirstBankLandWhereTheChipPutsThem) {
  VideoAdapter card = make_card(1, 1, 640, 480);
  bios(card, 0x2E);
  card.out(0x3C8, 9);
  for (int i = 0; i < 3; ++i) card.out(0x3C9, 63);
  card.out(0x3CD, 0x43);  // ET4000: write bank 3, read bank 4
  card.write(kWindowBase + 0x1234, 9);
  Screen s;
  card.render(s);
  // At one byte a pixel, 3 x 65536 + 4660 = 201268 is also the pixel index: row 314, column 308.
  uint32_t a = 3 * 0x10000 + 0x1234;
  EXPECT_EQ(s.rgb[a], 0xFFFFFFu);
  EXPECT_EQ(card.read(kWindowBase + 0x1234), 0) << "read bank 4 is another bank";
  card.out(0x3CD, 0x33);
  EXPECT_EQ(card.read(kWindowBase + 0x1234), 9);
}

TEST(VideoSevenBios, ExtendedCallsOnlyOnThatChip) {
  VideoAdapter card = make_card(1, 6, 640, 480);
  std::vector<uint8_t> set;
  card.set_bios_mode_set([&](uint8_t m) { set.push_back(m); });
  pc::Regs r;
  ASSERT_TRUE(bios(card, 0x6F04, 0, 0, 0, &r));
  EXPECT_EQ(r.al(), 3);
  ASSERT_TRUE(bios(card, 0x6F05, 0x67));
  EXPECT_EQ(set, std::vector<uint8_t>{0x67});
  VideoAdapter tseng = make_card(1, 1, 640, 480);
  EXPECT_FALSE(bios(tseng, 0x6F04));
}

TEST(Hercules, GraphicsPageFromTheCrtcTableAndInterleavedBanks) {
  VideoAdapter card = make_card(4, 0, 720, 348);
  std::vector<uint8_t> ram(0x100000, 0);
  card.set_ram(ram.data());
  // Register 1 gives 45 characters of 16 dots, 720 across; register 6 gives 87 rows of register 9
  // + 1 = 4 scan lines, 348 down.
  const uint8_t crtc[16] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57, 0x02, 0x03, 0, 0, 0, 0, 0, 0x01};
  // 0x3BF permits graphics (bit 0) and the upper page (bit 1). 0x0A in 0x3B8 then turns on
  // graphics and the picture, with bit 7 clear for the page at 0xB0000.
  card.out(0x3BF, 0x03);
  card.out(0x3B8, 0x0A);
  for (uint8_t r = 0; r < 16; ++r) {
    card.out(0x3B4, r);
    card.out(0x3B5, crtc[r]);
  }
  ASSERT_TRUE(card.graphics());
  ram[0xB2000 + 91] = 0x40;  // x 9, y 5: bank 1, row 1, byte 1, bit 6
  Screen s;
  ASSERT_TRUE(card.render(s));
  EXPECT_EQ(s.width, 720);
  EXPECT_EQ(s.height, 348);
  for (int i = 0; i < s.width * s.height; ++i)
    ASSERT_EQ(s.rgb[i], i == 5 * 720 + 9 ? 0xFFFFFFu : 0u) << "pixel " << i % 720 << ", " << i / 720;
  card.text_mode_set(7);
  EXPECT_FALSE(card.graphics());
}

TEST(Hercules, RowsPastTheEightKilobytesOfABankWrapToItsStart) {
  VideoAdapter card = make_card(4, 0, 720, 348);
  std::vector<uint8_t> ram(0x100000, 0);
  card.set_ram(ram.data());
  // 4080 x 1024 dots on page 1: 510 bytes a row, far more than a bank holds.
  const uint8_t crtc[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0x03, 0, 0, 0, 0, 0, 0};
  card.out(0x3BF, 0x03);
  card.out(0x3B8, 0x8A);
  for (uint8_t r = 0; r < 16; ++r) {
    card.out(0x3B4, r);
    card.out(0x3B5, crtc[r]);
  }
  ram[0xB8000 + 17 * 510 - 0x2000] = 0x80;  // row 17 of bank 0 starts 478 bytes into the bank
  Screen s;
  ASSERT_TRUE(card.render(s));
  ASSERT_EQ(s.height, 1020);
  EXPECT_EQ(s.rgb[size_t(68) * s.width], 0xFFFFFFu);
  EXPECT_EQ(s.rgb[478 * 8], 0xFFFFFFu) << "the same byte in row 0";
}

TEST(PngDump, WritesTheScreenPixelForPixel) {
  Screen s{3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0x808080, 0xFFFFFF}};
  std::string path = (std::filesystem::temp_directory_path() / "video_test_dump.png").string();
  ASSERT_TRUE(write_png(s, path));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  // Set between the two libpng calls: begin_read fills in the file's own format, and both the
  // buffer size and finish_read depend on this field.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  ASSERT_EQ(image.width, 3u);
  ASSERT_EQ(image.height, 2u);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(uint32_t(px[3 * i] << 16 | px[3 * i + 1] << 8 | px[3 * i + 2]), s.rgb[i]) << "pixel " << i;
  std::filesystem::remove(path);
  EXPECT_FALSE(write_png(s, "/nonexistent-dir/x.png"));
}

}  // namespace
