// The display drivers of every adapter class and Super-VGA chip against the
// emulated card: the port sequences, the screens they give and the
// overlay toggle.
#include <algorithm>

#include "picview/render.h"
#include "tests/picview/viewer_fixture.h"

namespace pvtest {
namespace {

// The sum is cut to 4 bits, so the result is a grey from 0 to 15. The x * y term keeps
// neighbouring rows from being shifted copies of each other, so a pixel put in the wrong place
// tends to show. At (9, 5): 9 / 5 = 1, 5 / 3 * 3 = 3 and 45 % 7 = 3, which gives grey 7.
uint8_t grey_of(int x, int y) { return uint8_t(((x / 5) + (y / 3) * 3 + (x * y) % 7) & 15); }

// The driver takes its position from the globals cur_x and cur_y, so they serve as the loop
// counters here. Afterwards they stand at (w, h), outside the screen; a test must set both again
// before its next pixel operation.
void draw_pattern(int w, int h) {
  load_grey_palette();
  drv.palette_commit(0);
  for (cur_y = 0; cur_y < h; ++cur_y)
    for (cur_x = 0; cur_x < w; ++cur_x) drv.put_grey(grey_of(cur_x, cur_y));
}

// Keeps the order of the writes, so a test can check a sequence on one port while other ports are
// used in between. An Access holds the direction, the port and the value.
std::vector<Access> outs_to(const std::vector<Access>& t, uint16_t port) {
  std::vector<Access> r;
  for (const Access& a : t)
    if (std::get<0>(a) == 'o' && std::get<1>(a) == port) r.push_back(a);
  return r;
}

using DisplayTest = ViewerTest;

// Both points are the first byte of a bank at 640 bytes a row: 102 * 640 + 256 = 65536 is bank 1,
// and 307 * 640 + 128 = 196608 is bank 3. Writing a grey needs the bank only in the low bits of
// the value. XOR also reads the pixel, and its value holds the bank twice: 0x49 has 1 in bits 0 to
// 2 and in bits 3 to 5, 0x33 has 3 in each nibble.
TEST_F(DisplayTest, TsengBankBytesForPutGreyAndXor) {
  struct Case {
    int16_t chip;
    int16_t x, y;
    uint8_t put, xor_value;
  } cases[] = {{0, 256, 102, 0x41, 0x49}, {1, 128, 307, 0x43, 0x33}};
  for (const Case& c : cases) {
    init(station(1, c.chip, 0x2E, 640, 480));
    load_grey_palette();
    cur_x = c.x;
    cur_y = c.y;
    EXPECT_EQ(trace_of([] { drv.put_grey(9); }), (std::vector<Access>{{'o', 0x3CD, c.put}})) << "chip " << c.chip;
    // This must follow put_grey at the same position: the XOR works on the 9 just written and
    // leaves 9 ^ 31 = 22, an overlay colour, which the screen check below relies on.
    EXPECT_EQ(trace_of([] { drv.xor_pixel(); }), (std::vector<Access>{{'o', 0x3CD, c.xor_value}})) << "chip " << c.chip;
    // The byte went to the first byte of the pixel's bank.
    EXPECT_EQ(screen().rgb[size_t(c.y) * 640 + c.x], 0xFF0000u) << "chip " << c.chip << ": 9 XOR 0x1F is red";
  }
}

// The bank is sent as bank XOR 2: 0 becomes 2, 2 becomes 0 and 5 (binary 101) becomes 7 (binary
// 111). The whole trace is compared, so the read of port 0x3C5 and the order of the writes count
// as well.
TEST_F(DisplayTest, TridentBankRegisterGetsTheBankWithBitOneInverted) {
  init(station(1, 4, 0x5D, 800, 600));
  for (auto [bank, value] : {std::pair{0, 0x02}, {2, 0x00}, {5, 0x07}}) {
    // Works back from a bank's first byte to its pixel at 800 bytes a row. Bank 5 starts at
    // 327680, which is row 409, column 480.
    uint32_t a = uint32_t(bank) * 65536;
    cur_x = int16_t(a % 800);
    cur_y = int16_t(a / 800);
    std::vector<Access> t = trace_of([] { drv.put_grey(1); });
    std::vector<Access> want = {{'o', 0x3C4, 0x0B}, {'i', 0x3C5, 0x03}, {'o', 0x3CE, 0x06},
                                {'o', 0x3CF, 0x05}, {'o', 0x3C4, 0x0E}, {'o', 0x3C5, uint8_t(value)}};
    EXPECT_EQ(t, want) << "bank " << bank;
  }
}

// The bank goes out in steps of 4 KB: 307 * 640 + 128 = 196608 = 0x30 * 4096, hence 0x30 in
// register 9 for bank 3. Register 0x0F is read first, set to 5 for the bank change and then given
// back the value it had.
TEST_F(DisplayTest, ParadiseBankThreeAndTheLockRegisterRestored) {
  init(station(1, 5, 0x5F, 640, 480));
  machine().out(0x3CE, 0x0F);
  // The value differs from the 5 that the sequence writes itself, so a driver that skipped the
  // last step would be noticed.
  machine().out(0x3CF, 0x02);  // a lock value the sequence must put back
  cur_x = 128;
  cur_y = 307;
  std::vector<Access> t = trace_of([] { drv.xor_pixel(); });
  std::vector<Access> want = {{'o', 0x3CE, 0x0F}, {'i', 0x3CF, 0x02}, {'o', 0x3CE, 0x0F}, {'o', 0x3CF, 0x05},
                              {'o', 0x3CE, 0x09}, {'o', 0x3CF, 0x30}, {'o', 0x3CE, 0x0F}, {'o', 0x3CF, 0x02}};
  EXPECT_EQ(t, want);
  EXPECT_EQ(card().banks().write_offset(), 3u * 65536);
}

// The expected values fit bank 6, binary 110, spread over three registers: 0 in 0xF9, bit 5 set in
// port 0x3C2, and 5 in the low nibble of 0xF6. Only that nibble and that bit are compared; the
// other bits of the two registers are left open.
TEST_F(DisplayTest, VideoSevenBankSix) {
  init(station(1, 6, 0x69, 800, 600));
  uint32_t a = 6u * 65536;
  cur_x = int16_t(a % 800);
  cur_y = int16_t(a / 800);
  std::vector<Access> t = trace_of([] { drv.put_grey(3); });
  std::vector<Access> seq = outs_to(t, 0x3C5);
  ASSERT_EQ(seq.size(), 3u);
  EXPECT_EQ(std::get<2>(seq[0]), 0xEA);
  EXPECT_EQ(std::get<2>(seq[1]), 0x00) << "register 0xF9";
  EXPECT_EQ(std::get<2>(seq[2]) & 0x0F, 0x05) << "register 0xF6 low nibble";
  std::vector<Access> misc = outs_to(t, 0x3C2);
  ASSERT_EQ(misc.size(), 1u);
  EXPECT_TRUE(std::get<2>(misc[0]) & 0x20);
  EXPECT_EQ(card().banks().write_offset(), 6u * 65536);
}

// Rows are interleaved over four blocks of 0x2000 bytes, 90 bytes a row. Row 5 is the second row
// of block 1 (segment 0xB200), and column 9 lies in byte 1 of it: 90 + 1 = 91. Within the byte,
// column 9 is the second bit from the left, 0x40.
TEST_F(DisplayTest, HerculesPixelNineFive) {
  init(station(4, 0, 0, 720, 348));
  cur_x = 9;
  cur_y = 5;
  // The window redraws when the card's generation moves: every pixel
  // operation that changes the picture, though it writes plain RAM at B000,
  // must move it.
  uint64_t generation = card().generation();
  drv.put_dot(1);
  EXPECT_GT(card().generation(), generation) << "put_dot";
  EXPECT_EQ(pc::peekb(0xB200, 91), 0x40);
  // The order matters for the count below: the XOR puts out the dot that put_dot lit, and grey 15
  // lights it again, so one white pixel remains. The unary plus turns each lambda into a plain
  // function pointer, which gives the list a single element type.
  for (void (*op)() : {+[] { drv.xor_pixel(); }, +[] { drv.put_grey(15); }}) {
    generation = card().generation();
    op();
    EXPECT_GT(card().generation(), generation);
  }
  pc::video::Screen s = screen();
  EXPECT_EQ(s.width, 720);
  EXPECT_EQ(std::count(s.rgb.begin(), s.rgb.end(), 0xFFFFFFu), 1);
  EXPECT_EQ(s.rgb[5 * 720 + 9], 0xFFFFFFu);
}

// 640 x 480 takes 307200 bytes, so a Super-VGA driver must change banks while drawing, the first
// time in the middle of row 102. 320 x 200 takes 64000 bytes and stays within bank 0. Comparing
// whole screens catches a pixel that landed in a wrong bank.
TEST_F(DisplayTest, EveryChipShowsTheSamePatternAsClassTwoAndClassZero) {
  init(station(2, 0, 0x12, 640, 480));
  draw_pattern(640, 480);
  pc::video::Screen planar = screen();
  for (int16_t chip = 0; chip <= 6; ++chip) {
    init(station(1, chip, 0x5D, 640, 480));
    draw_pattern(640, 480);
    EXPECT_TRUE(screen() == planar) << "chip " << chip << " at 640 x 480";
  }
  init(station(0, 0, 0x13, 320, 200));
  draw_pattern(320, 200);
  pc::video::Screen vga = screen();
  for (int16_t chip = 0; chip <= 6; ++chip) {
    init(station(1, chip, 0x5D, 320, 200));
    draw_pattern(320, 200);
    EXPECT_TRUE(screen() == vga) << "chip " << chip << " at 320 x 200";
  }
}

TEST_F(DisplayTest, EgaGreysAreTwoByTwoPatternsOfTheFourEgaGreys) {
  init(station(3, 0, 0x10, 640, 350));
  constexpr uint32_t kBlack = 0x000000, kDark = 0x555555, kLight = 0xAAAAAA, kWhite = 0xFFFFFF;
  // Returns the top left, top right, bottom left and bottom right pixel. The blocks are drawn over
  // each other without clearing, so put_grey must also remove the bits of the grey before. Grey 7
  // averages (170 + 85 + 0 + 170) / 4 = 106, near its true level of 7 * 17 = 119.
  auto block = [&](uint8_t v) {
    for (cur_y = 0; cur_y < 2; ++cur_y)
      for (cur_x = 0; cur_x < 2; ++cur_x) drv.put_grey(v);
    pc::video::Screen s = screen();
    return std::vector<uint32_t>{s.rgb[0], s.rgb[1], s.rgb[640], s.rgb[641]};
  };
  EXPECT_EQ(block(10), (std::vector<uint32_t>{kLight, kLight, kLight, kLight}));
  EXPECT_EQ(block(7), (std::vector<uint32_t>{kLight, kDark, kBlack, kLight}));
  EXPECT_EQ(block(0), (std::vector<uint32_t>{kBlack, kBlack, kBlack, kBlack}));
  EXPECT_EQ(block(15), (std::vector<uint32_t>{kWhite, kWhite, kWhite, kWhite}));
}

// A pixel is lit when its threshold is below the grey, and the table is indexed by column first.
// Since v pixels must be lit for grey v, grey 0 lights none and grey 15 still leaves one of the
// sixteen dark.
TEST_F(DisplayTest, HerculesGreysAreTheOrderedDither) {
  init(station(4, 0, 0, 720, 348));
  for (int v = 0; v < 16; ++v) {
    for (cur_y = 0; cur_y < 4; ++cur_y)
      for (cur_x = 0; cur_x < 4; ++cur_x) drv.put_grey(uint8_t(v));
    pc::video::Screen s = screen();
    int lit = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        bool on = s.rgb[size_t(y) * 720 + x] != 0;
        lit += on;
        EXPECT_EQ(on, kBayer4[x * 4 + y] < v) << "grey " << v << " at " << x << ", " << y;
      }
    EXPECT_EQ(lit, v);
  }
}

TEST_F(DisplayTest, XorPixelTwiceRestoresTheScreenInEveryClass) {
  struct Case {
    int16_t adapter_class, chip, mode, w, h;
  } cases[] = {{0, 0, 0x13, 320, 200}, {1, 0, 0x5D, 640, 480}, {1, 1, 0x5D, 640, 480}, {1, 2, 0x5D, 640, 480},
               {1, 3, 0x5D, 640, 480}, {1, 4, 0x5D, 640, 480}, {1, 5, 0x5D, 640, 480}, {1, 6, 0x5D, 640, 480},
               {2, 0, 0x12, 640, 480}, {3, 0, 0x12, 640, 480}, {4, 0, 0, 720, 348}};
  // At 640 bytes a row, (255, 102) is the last byte of bank 0 and (128, 307) the first of bank 3.
  // (319, 199) is the last pixel of the smallest screen, and row 347 is the last on Hercules.
  // Points outside a screen are skipped.
  const int points[][2] = {{0, 0}, {7, 1}, {255, 102}, {319, 199}, {128, 307}, {639, 347}};
  for (const Case& c : cases) {
    init(station(c.adapter_class, c.chip, c.mode, c.w, c.h));
    draw_pattern(disp_w, disp_h);
    pc::video::Screen before = screen();
    for (auto [x, y] : points) {
      if (x >= disp_w || y >= disp_h) continue;
      cur_x = int16_t(x);
      cur_y = int16_t(y);
      drv.xor_pixel();
      EXPECT_NE(screen().rgb[size_t(y) * disp_w + x], before.rgb[size_t(y) * disp_w + x])
          << "class " << c.adapter_class << " chip " << c.chip << " at " << x << ", " << y;
      // The second XOR comes before the next point, so the comparison of whole screens after the
      // loop also finds stray changes elsewhere.
      drv.xor_pixel();
    }
    EXPECT_TRUE(screen() == before) << "class " << c.adapter_class << " chip " << c.chip;
  }
}

// A null result means the screen is accepted; otherwise the message is returned. 1024 x 768 at a
// byte a pixel is 786432 bytes, 12 banks of 64 KB. In a colour plane, at 8 pixels a byte, it needs
// 98304 bytes and is refused, while 800 x 600 needs 60000 and fits. Class 4 is accepted even with
// a size of 0 x 0.
TEST_F(DisplayTest, AdaptersAndScreensTheDriversCannotServeAreRefused) {
  char text[160];
  EXPECT_STREQ(display_problem(station(5, 0, 0, 640, 480), text, sizeof text),
               "adapter class 5 in MODE.DAT is not supported (0 to 4)");
  EXPECT_STREQ(display_problem(station(1, 7, 0, 640, 480), text, sizeof text),
               "Super-VGA chip 7 in MODE.DAT is not supported (0 to 6)");
  EXPECT_STREQ(display_problem(station(1, 4, 0, 1024, 768), text, sizeof text),
               "screen 1024 x 768 needs 12 banks; Trident selects at most 8");
  EXPECT_STREQ(display_problem(station(2, 0, 0, 1024, 768), text, sizeof text),
               "screen 1024 x 768 needs more than the 64 KB of a colour plane");
  EXPECT_STREQ(display_problem(station(0, 0, 0x13, 640, 480), text, sizeof text),
               "screen size 640 x 480 in MODE.DAT does not fit VGA 320 x 200");
  EXPECT_EQ(display_problem(station(1, 1, 0, 1024, 768), text, sizeof text), nullptr);
  EXPECT_EQ(display_problem(station(2, 0, 0, 800, 600), text, sizeof text), nullptr);
  EXPECT_EQ(display_problem(station(4, 0, 0, 0, 0), text, sizeof text), nullptr);
}

}  // namespace
}  // namespace pvtest
