// Class 1: 256 colours, W bytes per row, 64 KB banks through the window at
// A000, with the bank sequence of each Super-VGA chip.
#include "picview/display.h"

#include "platform/pc.h"

namespace {

constexpr uint16_t kTsengSegment = 0x3CD;
constexpr uint16_t kAtiIndex = 0x1CE, kAtiData = 0x1CF;
constexpr uint16_t kSeqIndex = 0x3C4, kSeqData = 0x3C5;
constexpr uint16_t kGcIndex = 0x3CE, kGcData = 0x3CF;
constexpr uint16_t kMiscWrite = 0x3C2, kMiscRead = 0x3CC;

// Both Tseng chips take 0x40 + bank as "write bank b" (ET3000: bits 2-0
// write, 5-3 read; ET4000: bits 3-0 write, 7-4 read).
void tseng_write_bank(uint16_t b) { pc::outp(kTsengSegment, uint8_t(b + 0x40)); }
void et3000_bank(uint16_t b) { pc::outp(kTsengSegment, uint8_t((b | (b << 3)) + 0x40)); }
void et4000_bank(uint16_t b) { pc::outp(kTsengSegment, uint8_t(b | (b << 4))); }

void ati_bank(uint16_t b) {
  pc::outp(kAtiIndex, 0xB2);
  uint8_t v = pc::inp(kAtiData);
  out_word(kAtiIndex, uint16_t(((((v & 0xE1) | (b << 1)) & 0xFF) << 8) | 0xB2));
}

void genoa_write_bank(uint16_t b) { out_word(kSeqIndex, uint16_t(((((b << 3) + 0x40) & 0xFF) << 8) | 0x06)); }
void genoa_bank(uint16_t b) { out_word(kSeqIndex, uint16_t((((((b << 3) | b) + 0x40) & 0xFF) << 8) | 0x06)); }

void trident_bank(uint16_t b) {
  uint8_t t = uint8_t((b & 7) ^ 2);
  pc::outp(kSeqIndex, 0x0B);
  // The chip wants a few bus cycles between index and read (a jump on the
  // real machine); the emulated bus needs none, and a timed wait per pixel
  // would stretch every drawing in real time.
  (void)pc::inp(kSeqData);  // the read switches the chip to its new register set
  out_word(kGcIndex, 0x0506);
  out_word(kSeqIndex, uint16_t(t << 8 | 0x0E));
}

void paradise_bank(uint16_t b) {
  pc::outp(kGcIndex, 0x0F);
  uint8_t s = pc::inp(kGcData);
  pc::outp(kGcIndex, 0x0F);
  pc::outp(kGcData, 0x05);
  pc::outp(kGcIndex, 0x09);
  pc::outp(kGcData, uint8_t((b << 4) & 0xFF));
  pc::outp(kGcIndex, 0x0F);
  pc::outp(kGcData, s);
}

void video7_bank(uint16_t b) {
  pc::outp(kSeqIndex, 0x06);
  pc::outp(kSeqData, 0xEA);
  out_word(kSeqIndex, uint16_t(((b & 1) << 8) | 0xF9));
  uint8_t m = pc::inp(kMiscRead);
  pc::outp(kMiscWrite, uint8_t((m & 0xDF) | ((b & 2) << 4)));
  pc::outp(kSeqIndex, 0xF6);
  uint8_t v = pc::inp(kSeqData);
  uint8_t f = b < 4 ? 0 : 5;
  out_word(kSeqIndex, uint16_t((((v & 0xF0) | f) << 8) | 0xF6));
}

void video7_set_mode(int16_t mode) {
  pc::Regs in, out;
  in.ax = 0x6F05;
  in.bx = uint16_t(uint8_t(mode));
  pc::int86(0x10, in, out);
}

int16_t video7_get_mode() {
  pc::Regs in, out;
  in.ax = 0x6F04;
  pc::int86(0x10, in, out);
  return out.al();
}

struct ChipBanks {
  void (*write_bank)(uint16_t);
  void (*bank)(uint16_t);
};
constexpr ChipBanks kChips[7] = {
    {tseng_write_bank, et3000_bank}, {tseng_write_bank, et4000_bank}, {ati_bank, ati_bank},
    {genoa_write_bank, genoa_bank},  {trident_bank, trident_bank},    {paradise_bank, paradise_bank},
    {video7_bank, video7_bank},
};
ChipBanks chip_banks = kChips[0];

uint32_t pixel_address() { return uint32_t(uint16_t(cur_y)) * uint32_t(uint16_t(disp_w)) + uint32_t(uint16_t(cur_x)); }

void svga_put_grey(uint8_t grey) {
  uint32_t a = pixel_address();
  chip_banks.write_bank(uint16_t(a >> 16));
  pc::pokeb(kWindowSeg, uint16_t(a), grey);
}

void svga_xor_pixel() {
  uint32_t a = pixel_address();
  chip_banks.bank(uint16_t(a >> 16));
  pc::pokeb(kWindowSeg, uint16_t(a), uint8_t(pc::peekb(kWindowSeg, uint16_t(a)) ^ 0x1F));
}

void no_dot(uint8_t) {}
void no_commit(uint8_t) {}
void select_bank(uint16_t b) { chip_banks.bank(b); }

}  // namespace

void display_install_svga(int16_t chip) {
  chip_banks = kChips[chip];
  bool v7 = chip == 6;
  drv.set_mode = v7 ? video7_set_mode : bios_set_mode;
  drv.get_mode = v7 ? video7_get_mode : bios_get_mode;
  drv.put_grey = svga_put_grey;
  drv.xor_pixel = svga_xor_pixel;
  drv.put_dot = no_dot;
  drv.select_bank = select_bank;
  drv.set_palette_entry = dac_set_palette_entry;
  drv.palette_commit = no_commit;
}
