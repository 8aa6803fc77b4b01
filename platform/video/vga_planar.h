// EGA/VGA planar display memory: four 64 KB planes behind the graphics
// controller (set/reset, data rotate and function select, read map select,
// read and write modes, bit mask) with the four latches, and the
// sequencer's map mask choosing the planes a write reaches.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pc::vga {

inline constexpr uint16_t kSeqIndex = 0x3C4;
inline constexpr uint16_t kSeqData = 0x3C5;
inline constexpr uint16_t kGcIndex = 0x3CE;
inline constexpr uint16_t kGcData = 0x3CF;
inline constexpr uint16_t kMiscWrite = 0x3C2;
inline constexpr uint16_t kMiscRead = 0x3CC;

inline constexpr uint8_t kSeqMapMask = 0x02;
inline constexpr uint8_t kGcSetReset = 0x00;
inline constexpr uint8_t kGcEnableSetReset = 0x01;
inline constexpr uint8_t kGcColourCompare = 0x02;
inline constexpr uint8_t kGcDataRotate = 0x03;  // bits 2-0 rotate, 4-3 function: 0 replace, 1 AND, 2 OR, 3 XOR
inline constexpr uint8_t kGcReadMap = 0x04;
inline constexpr uint8_t kGcMode = 0x05;        // bits 1-0 write mode, bit 3 read mode
inline constexpr uint8_t kGcMisc = 0x06;
inline constexpr uint8_t kGcColourDontCare = 0x07;
inline constexpr uint8_t kGcBitMask = 0x08;

inline constexpr uint32_t kPlaneBytes = 0x10000;

class VgaPlanar {
 public:
  VgaPlanar() : planes_(4 * kPlaneBytes, 0) {}
  // Register state of a BIOS mode set; `clear` also zeroes the planes.
  void reset(bool clear);

  uint8_t read(uint16_t offset);
  void write(uint16_t offset, uint8_t value);

  uint8_t gc(uint8_t index) const { return gc_[index & 0x0F]; }
  void set_gc(uint8_t index, uint8_t value) { gc_[index & 0x0F] = value; }
  uint8_t map_mask() const { return map_mask_; }
  void set_map_mask(uint8_t value) { map_mask_ = value & 0x0F; }

  // The 4-bit colour of pixel `bit` (7 = leftmost) of byte `offset`.
  uint8_t colour(uint16_t offset, int bit) const {
    uint8_t c = 0;
    for (int p = 0; p < 4; ++p) c |= uint8_t(((planes_[p * kPlaneBytes + offset] >> bit) & 1) << p);
    return c;
  }
  const uint8_t* plane(int p) const { return &planes_[uint32_t(p) * kPlaneBytes]; }

 private:
  std::vector<uint8_t> planes_;
  std::array<uint8_t, 16> gc_{};
  std::array<uint8_t, 4> latch_{};
  uint8_t map_mask_ = 0x0F;
};

}  // namespace pc::vga
