// Class 4: Hercules 720 x 348, one bit per pixel, four interleaved 8 KB
// banks at B000, greys by a 4 x 4 ordered dither.
#include "picview/display.h"

#include "platform/pc.h"

const uint8_t kHerculesCrtc[16] = {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57,
                                   0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};

namespace {

constexpr uint16_t kCrtcIndex = 0x3B4, kCrtcData = 0x3B5;
constexpr uint16_t kModeControl = 0x3B8, kConfig = 0x3BF;
constexpr int kRowBytes = 90;

// 0x200 paragraphs are 8 KB, so rows 0 to 3 lie in four banks and row 4 follows row 0, 90 bytes
// on. Row 5 is in bank 1 at offset 90.
uint16_t herc_segment() { return uint16_t(kHerculesSeg + (cur_y & 3) * 0x200); }
uint16_t herc_offset() { return uint16_t((cur_y >> 2) * kRowBytes + (cur_x >> 3)); }
int herc_bit() { return 7 - (cur_x & 7); }

// Only bit 0 of the value counts; the seven neighbouring pixels in the byte are kept.
void herc_put_dot(uint8_t value) {
  uint16_t seg = herc_segment(), off = herc_offset();
  int bit = herc_bit();
  uint8_t b = uint8_t(pc::peekb(seg, off) & ~(1 << bit));
  pc::pokeb(seg, off, uint8_t(b | ((value & 1) << bit)));
}

void herc_xor_pixel() {
  uint16_t seg = herc_segment(), off = herc_offset();
  pc::pokeb(seg, off, uint8_t(pc::peekb(seg, off) ^ (1 << herc_bit())));
}

// A pixel lights when its threshold is below the grey: 8 lights 8 of 16 pixels, 0 none, and 15
// leaves one dark.
void herc_put_grey(uint8_t v) { herc_put_dot(kBayer4[(cur_x & 3) * 4 + (cur_y & 3)] < v ? 1 : 0); }

void no_bank(uint16_t) {}
void no_palette_entry(int16_t, uint8_t, uint8_t, uint8_t) {}
void no_commit(uint8_t) {}

}  // namespace

void hercules_screen_switch() {
  // The configuration switch must come first, since the card ignores the graphics bit until it is
  // allowed here.
  pc::outp(kConfig, 0x03);
  pc::outp(kModeControl, 0x0A);
  for (uint8_t r = 0; r < 16; ++r) {
    pc::outp(kCrtcIndex, r);
    pc::outp(kCrtcData, kHerculesCrtc[r]);
  }
  // 32 768 words cover both graphics pages.
  for (uint32_t i = 0; i < 32768; ++i) pc::pokew(kHerculesSeg, uint16_t(i * 2), 0);
}

void display_install_hercules() {
  drv.set_mode = bios_set_mode;
  drv.get_mode = bios_get_mode;
  drv.put_grey = herc_put_grey;
  drv.xor_pixel = herc_xor_pixel;
  drv.put_dot = herc_put_dot;
  drv.select_bank = no_bank;
  drv.set_palette_entry = no_palette_entry;
  drv.palette_commit = no_commit;
}
