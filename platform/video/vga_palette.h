// The VGA colour path: the attribute controller's sixteen palette registers,
// its mode-control and colour-select registers (colour paging), and the DAC
// with its 256 six-bit RGB entries and pel mask.
#pragma once

#include <array>
#include <cstdint>

namespace pc::vga {

inline constexpr uint16_t kAttrIndex = 0x3C0;  // index/data flip-flop on writes
inline constexpr uint16_t kAttrRead = 0x3C1;
inline constexpr uint16_t kPelMask = 0x3C6;
inline constexpr uint16_t kDacReadIndex = 0x3C7;
inline constexpr uint16_t kDacWriteIndex = 0x3C8;
inline constexpr uint16_t kDacData = 0x3C9;
inline constexpr uint16_t kInputStatus1 = 0x3DA;  // a read resets the flip-flop

// Attribute registers 0x00..0x0F palette, 0x10 mode control (bit 7: P54S,
// palette bits 5-4 come from colour select bits 1-0), 0x11 overscan,
// 0x12 colour plane enable, 0x13 pixel panning, 0x14 colour select (bits 3-2
// give DAC bits 7-6; with P54S bits 1-0 give DAC bits 5-4).
inline constexpr uint8_t kAttrModeControl = 0x10;
inline constexpr uint8_t kAttrColourSelect = 0x14;
inline constexpr uint8_t kP54S = 0x80;

struct Rgb6 {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb6&) const = default;
};

class VgaPalette {
 public:
  // BIOS defaults of a 16-colour mode (EGA palette in registers and DAC) or
  // of a 256-colour mode (palette registers 0..15 identity).
  void reset_16_colour();
  void reset_256_colour();

  uint8_t in(uint16_t port);  // not const: reads move the flip-flop and the DAC index
  void out(uint16_t port, uint8_t value);
  void reset_flip_flop() { attr_data_next_ = false; }

  // Direct access for the BIOS services.
  uint8_t attr(uint8_t index) const { return attr_[index & 0x1F]; }
  void set_attr(uint8_t index, uint8_t value) { attr_[index & 0x1F] = value; }
  Rgb6 dac(uint8_t index) const { return dac_[index]; }
  void set_dac(uint8_t index, Rgb6 rgb);
  uint8_t pel_mask() const { return pel_mask_; }

  // DAC entry that a 4-bit planar colour shows (through the palette
  // register and the colour-select paging).
  uint8_t dac_index_for_colour(uint8_t colour) const;

 private:
  std::array<uint8_t, 32> attr_{};
  uint8_t attr_index_ = 0;
  bool attr_data_next_ = false;
  std::array<Rgb6, 256> dac_{};
  uint8_t dac_write_ = 0, dac_read_ = 0;
  uint8_t dac_component_ = 0;
  bool dac_reading_ = false;
  Rgb6 dac_latch_;
  uint8_t pel_mask_ = 0xFF;
  uint8_t status1_ = 0;
};

}  // namespace pc::vga
