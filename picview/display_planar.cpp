// Classes 2 and 3: 16 colours in four planes, W / 8 bytes per row, written
// through the graphics controller in write mode 2. Class 2 maps colours 0 to
// 15 onto DAC entries 0 to 15 (greys); class 3 dithers the greys with the
// EGA's black, dark grey, light grey and white.
#include "picview/display.h"

#include "platform/pc.h"

const uint8_t kEgaGreyPattern[64] = {
    0, 0, 0, 0,   8, 0, 0, 0,   8, 0, 0, 8,   8, 0, 8, 0,  //
    8, 0, 8, 8,   8, 8, 8, 8,   7, 8, 8, 8,   7, 8, 0, 7,  //
    7, 8, 8, 7,   7, 8, 7, 7,   7, 7, 7, 7,   7, 7, 15, 7,  //
    7, 7, 15, 7,  8, 15, 15, 7, 7, 15, 15, 7, 15, 15, 15, 15,
};

namespace {

constexpr uint16_t kGcIndex = 0x3CE;

uint16_t planar_offset() { return uint16_t(cur_y * (disp_w >> 3) + (cur_x >> 3)); }
uint8_t planar_mask() { return uint8_t(0x80 >> (cur_x & 7)); }

// Bit mask (register 8), write mode 2 (register 5), function (register 3:
// 0x00 replace, 0x18 XOR); the read loads the latches, the write's low four
// bits give the colour of the masked pixel.
void planar_write_with(uint16_t function, uint8_t colour) {
  uint16_t offset = planar_offset();
  out_word(kGcIndex, uint16_t(planar_mask() << 8 | 0x08));
  out_word(kGcIndex, 0x0205);
  out_word(kGcIndex, function);
  (void)pc::peekb(kWindowSeg, offset);
  pc::pokeb(kWindowSeg, offset, colour);
}

void planar_put_dot(uint8_t colour) { planar_write_with(0x0003, colour); }
void planar_xor_pixel() { planar_write_with(0x1803, 0x0F); }

void ega_put_grey(uint8_t v) {
  uint8_t c = kEgaGreyPattern[(v & 15) * 4 + (cur_y & 1) * 2 + (cur_x & 1)];
  planar_put_dot(c);
}

void bios_set_palette_entry(int16_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::Regs in, out;
  in.ax = 0x1010;
  in.bx = uint16_t(index);
  in.dx = uint16_t(red << 8);
  in.cx = uint16_t(green << 8 | blue);
  pc::int86(0x10, in, out);
}

void bios_palette_commit(uint8_t page) {
  pc::Regs in, out;
  in.ax = 0x1013;
  in.bx = 0x0100;
  pc::int86(0x10, in, out);
  in.ax = 0x1013;
  in.bx = uint16_t(page << 8 | 0x01);
  pc::int86(0x10, in, out);
}

void no_bank(uint16_t) {}
void no_palette_entry(int16_t, uint8_t, uint8_t, uint8_t) {}
void no_commit(uint8_t) {}

}  // namespace

void display_install_planar(int16_t adapter_class) {
  bool ega = adapter_class == 3;
  drv.set_mode = bios_set_mode;
  drv.get_mode = bios_get_mode;
  drv.put_grey = ega ? ega_put_grey : planar_put_dot;
  drv.xor_pixel = planar_xor_pixel;
  drv.put_dot = planar_put_dot;
  drv.select_bank = no_bank;
  drv.set_palette_entry = ega ? no_palette_entry : bios_set_palette_entry;
  drv.palette_commit = ega ? no_commit : bios_palette_commit;
}
