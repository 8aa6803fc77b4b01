/*
 * Emulates CPU access to four-plane memory, where one byte address covers eight pixels. A read
 * loads the four latches, and a later write combines its data with them, so a partial update needs
 * a read of the same offset first.
 */
#include "platform/video/vga_planar.h"

#include <algorithm>

namespace pc::vga {
namespace {

uint8_t rotate_right(uint8_t v, int n) { return n ? uint8_t((v >> n) | (v << (8 - n))) : v; }

uint8_t apply_function(int function, uint8_t value, uint8_t latch) {
  switch (function) {
    case 1: return uint8_t(value & latch);
    case 2: return uint8_t(value | latch);
    case 3: return uint8_t(value ^ latch);
    default: return value;
  }
}

}  // namespace

void VgaPlanar::reset(bool clear) {
  gc_.fill(0);
  gc_[kGcColourDontCare] = 0x0F;
  gc_[kGcBitMask] = 0xFF;
  gc_[kGcMisc] = 0x05;  // graphics, A000 64 KB
  latch_.fill(0);
  map_mask_ = 0x0F;
  if (clear) std::fill(planes_.begin(), planes_.end(), 0);
}

uint8_t VgaPlanar::read(uint16_t offset) {
  // All four latches load in either read mode, even though mode 0 returns just one plane.
  for (int p = 0; p < 4; ++p) latch_[p] = planes_[p * kPlaneBytes + offset];
  if (!(gc_[kGcMode] & 0x08)) return latch_[gc_[kGcReadMap] & 3];
  // Read mode 1: a 1 for each pixel whose colour matches the compare colour
  // in the planes that "colour don't care" selects.
  uint8_t result = 0xFF;
  for (int p = 0; p < 4; ++p) {
    if (!((gc_[kGcColourDontCare] >> p) & 1)) continue;
    uint8_t want = ((gc_[kGcColourCompare] >> p) & 1) ? 0xFF : 0x00;
    // XOR leaves 1 where a plane differs from the wanted bit, so inverting keeps the matches. With
    // no plane selected the result stays 0xFF.
    result &= uint8_t(~(latch_[p] ^ want));
  }
  return result;
}

void VgaPlanar::write(uint16_t offset, uint8_t value) {
  int mode = gc_[kGcMode] & 3;
  int function = (gc_[kGcDataRotate] >> 3) & 3;
  uint8_t rotated = rotate_right(value, gc_[kGcDataRotate] & 7);
  uint8_t mask = gc_[kGcBitMask];
  // Write mode 3 uses the rotated CPU byte as an extra mask; the colour comes from set/reset.
  if (mode == 3) mask &= rotated;
  for (int p = 0; p < 4; ++p) {
    if (!((map_mask_ >> p) & 1)) continue;
    uint8_t data;
    switch (mode) {
      case 0:
        data = ((gc_[kGcEnableSetReset] >> p) & 1) ? (((gc_[kGcSetReset] >> p) & 1) ? 0xFF : 0x00) : rotated;
        break;
      case 1:
        // Mode 1 copies latches unchanged, bypassing function and bit mask.
        planes_[p * kPlaneBytes + offset] = latch_[p];
        continue;
      case 2:
        data = ((value >> p) & 1) ? 0xFF : 0x00;
        break;
      default:
        data = ((gc_[kGcSetReset] >> p) & 1) ? 0xFF : 0x00;
        break;
    }
    data = apply_function(function, data, latch_[p]);
    // Masked-off bits come from the latch, not from memory: mask 0x80, data 0xFF and latch 0x01
    // store 0x81.
    planes_[p * kPlaneBytes + offset] = uint8_t((data & mask) | (latch_[p] & ~mask));
  }
}

}  // namespace pc::vga
