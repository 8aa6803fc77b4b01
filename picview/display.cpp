/*
 * Holds the operation table, drawing position and screen size that the display classes share, and
 * fills them from the station record. display_problem belongs before display_init, which passes
 * the chip number on unchecked as a table index. display_init sets the size, installs the class's
 * operations and only then asks for the old mode and switches, because those calls go through the
 * table. The 320 x 200 VGA operations are here too.
 */
#include "picview/display.h"

#include <cstdio>

#include "platform/pc.h"

DisplayDriver drv;
int16_t cur_x = 0, cur_y = 0;
int16_t disp_w = 0, disp_h = 0;

namespace {

// VGA DAC write index and data ports; the Tseng segment select register.
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kTsengSegment = 0x3CD;
constexpr uint16_t kSeqIndex = 0x3C4, kSeqData = 0x3C5;
constexpr uint16_t kGcIndex = 0x3CE, kGcData = 0x3CF;

constexpr int kMaxWidth = 1024;
constexpr int16_t kHerculesWidth = 720, kHerculesHeight = 348;
constexpr int kMaxHeight = 2048;
// Banks of 64 KB each chip can select.
constexpr int kChipBanks[7] = {8, 16, 16, 8, 8, 16, 8};

// The last pixel (319, 199) lies at 63 999, so the whole screen fits one 64 KB window.
void vga320_put_grey(uint8_t grey) { pc::pokeb(kWindowSeg, uint16_t(cur_y * 320 + cur_x), grey); }

// Flips the low five bits, so a second call at the same place restores the pixel: 0x0A becomes
// 0x15, then 0x0A again.
void vga320_xor_pixel() {
  pc::outp(kTsengSegment, 0x40);
  uint16_t offset = uint16_t(cur_y * 320 + cur_x);
  pc::pokeb(kWindowSeg, offset, uint8_t(pc::peekb(kWindowSeg, offset) ^ 0x1F));
}

// Empty operations fill the entries this class has no use for, so callers need no null test.
void no_dot(uint8_t) {}
void no_commit(uint8_t) {}
void no_bank(uint16_t) {}

}  // namespace

// On an index and data register pair, one call selects and sets: 0x0205 to 0x3CE puts 0x02 into
// register 5.
void out_word(uint16_t port, uint16_t value) {
  pc::outp(port, uint8_t(value));
  pc::outp(uint16_t(port + 1), uint8_t(value >> 8));
}

void bios_set_mode(int16_t mode) {
  pc::Regs in, out;
  // The cast to a byte keeps AH at 0, the set-mode function, even for a negative mode.
  in.ax = uint16_t(uint8_t(mode));
  pc::int86(0x10, in, out);
}

int16_t bios_get_mode() {
  pc::Regs in, out;
  in.ax = 0x0F00;
  pc::int86(0x10, in, out);
  return out.al();
}

// The DAC steps through red, green and blue by itself after the index, so the order of the writes
// matters. The VGA uses six bits of each value.
void dac_set_palette_entry(int16_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::outp(kDacWriteIndex, uint8_t(index));
  pc::outp(kDacData, red);
  pc::outp(kDacData, green);
  pc::outp(kDacData, blue);
}

void display_install_vga320() {
  drv.set_mode = bios_set_mode;
  drv.get_mode = bios_get_mode;
  drv.put_grey = vga320_put_grey;
  drv.xor_pixel = vga320_xor_pixel;
  drv.put_dot = no_dot;
  drv.select_bank = no_bank;
  drv.set_palette_entry = dac_set_palette_entry;
  drv.palette_commit = no_commit;
}

// The class and chip checks come first because the bank check further down indexes its tables with
// the chip number.
const char* display_problem(const StationRecord& c, char* text, int room) {
  if (c.adapter_class < 0 || c.adapter_class > 4) {
    std::snprintf(text, size_t(room), "adapter class %d in MODE.DAT is not supported (0 to 4)", c.adapter_class);
    return text;
  }
  if (c.adapter_class == 1 && (c.svga_chip < 0 || c.svga_chip > 6)) {
    std::snprintf(text, size_t(room), "Super-VGA chip %d in MODE.DAT is not supported (0 to 6)", c.svga_chip);
    return text;
  }
  if (c.adapter_class == 4) return nullptr;  // Hercules is always 720 x 348
  if (c.screen_width < 8 || c.screen_width > kMaxWidth || c.screen_height < 1 || c.screen_height > kMaxHeight) {
    std::snprintf(text, size_t(room), "screen size %d x %d in MODE.DAT is not supported (8..%d x 1..%d)",
                  c.screen_width, c.screen_height, kMaxWidth, kMaxHeight);
    return text;
  }
  if (c.adapter_class == 0 && (c.screen_width > 320 || c.screen_height > 200)) {
    std::snprintf(text, size_t(room), "screen size %d x %d in MODE.DAT does not fit VGA 320 x 200", c.screen_width,
                  c.screen_height);
    return text;
  }
  // A row takes W / 8 bytes: 800 x 600 needs 60 000 and passes, 1024 x 768 needs 98 304 and is
  // refused.
  if ((c.adapter_class == 2 || c.adapter_class == 3) && long(c.screen_width / 8) * c.screen_height > 65536) {
    std::snprintf(text, size_t(room), "screen %d x %d needs more than the 64 KB of a colour plane", c.screen_width,
                  c.screen_height);
    return text;
  }
  if (c.adapter_class == 1) {
    // Rounds up to whole banks: 640 x 480 is 307 200 bytes, or 4.69 banks, and counts as 5.
    long banks = (long(c.screen_width) * c.screen_height + 65535) / 65536;
    if (banks > kChipBanks[c.svga_chip]) {
      std::snprintf(text, size_t(room), "screen %d x %d needs %ld banks; %s selects at most %d", c.screen_width,
                    c.screen_height, banks, kChipNames[c.svga_chip], kChipBanks[c.svga_chip]);
      return text;
    }
  }
  return nullptr;
}

int16_t display_init(const StationRecord& c) {
  disp_w = c.screen_width;
  disp_h = c.screen_height;
  if (c.adapter_class == 4) {
    // The Hercules operations address a 720 x 348 screen whatever the
    // record says; drawing to any other size would spill into other banks.
    disp_w = kHerculesWidth;
    disp_h = kHerculesHeight;
  }
  switch (c.adapter_class) {
    case 0: display_install_vga320(); break;
    case 1: display_install_svga(c.svga_chip); break;
    case 2:
    case 3: display_install_planar(c.adapter_class); break;
    case 4: display_install_hercules(); break;
    default: return -1;
  }
  // Read before the switch, so the caller gets the mode to go back to.
  int16_t before = drv.get_mode();
  if (c.adapter_class == 4) {
    hercules_screen_switch();
    return before;
  }
  drv.set_mode(c.screen_mode);
  if (c.adapter_class == 2) {
    // Palette register i shows DAC entry i.
    for (int i = 0; i < 16; ++i) {
      pc::Regs in, out;
      in.ax = 0x1000;
      // BH is the value and BL the register, so i = 5 gives 0x0505. This has to follow the mode
      // switch, which loads the BIOS's default palette.
      in.bx = uint16_t(i << 8 | i);
      pc::int86(0x10, in, out);
    }
  }
  return before;
}

// Sets the read map to the plane number and the write mask to its bit: plane 2 gives 2 and 0x04.
// Writes stay limited to that plane until the mask is set again.
void select_read_plane(uint8_t plane) {
  pc::outp(kGcIndex, 0x04);
  pc::outp(kSeqIndex, 0x02);
  pc::outp(kSeqData, uint8_t(1 << plane));
  pc::outp(kGcData, plane);
}
