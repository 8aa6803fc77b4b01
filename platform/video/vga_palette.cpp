#include "platform/video/vga_palette.h"

namespace pc::vga {
namespace {

// EGA colour rgbRGB (bits 5..0: secondary r g b, primary R G B) to six-bit
// DAC values: primary 2/3, secondary 1/3 of full scale.
Rgb6 ega_rgb(uint8_t c) {
  auto level = [c](int primary, int secondary) {
    return uint8_t(((c >> primary) & 1) * 42 + ((c >> secondary) & 1) * 21);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

// Palette registers a 16-colour BIOS mode loads: the CGA colours, with
// brown as 0x14 and the bright colours at 0x38..0x3F.
constexpr uint8_t kEgaPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                     0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

}  // namespace

void VgaPalette::reset_16_colour() {
  attr_.fill(0);
  for (int i = 0; i < 16; ++i) attr_[i] = kEgaPalette[i];
  attr_[0x10] = 0x01;  // graphics
  attr_[0x12] = 0x0F;
  for (int i = 0; i < 64; ++i) dac_[i] = ega_rgb(uint8_t(i));
  for (int i = 64; i < 256; ++i) dac_[i] = {};
  pel_mask_ = 0xFF;
  attr_data_next_ = false;
}

void VgaPalette::reset_256_colour() {
  attr_.fill(0);
  for (int i = 0; i < 16; ++i) attr_[i] = uint8_t(i);
  attr_[0x10] = 0x41;  // graphics, 8-bit colour
  attr_[0x12] = 0x0F;
  // The first sixteen entries are the CGA colours, then a grey ramp; the
  // rest of the BIOS hue table is left black.
  for (int i = 0; i < 16; ++i) dac_[i] = ega_rgb(kEgaPalette[i]);
  for (int i = 0; i < 16; ++i) {
    static constexpr uint8_t kGrey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    dac_[16 + i] = {kGrey[i], kGrey[i], kGrey[i]};
  }
  for (int i = 32; i < 256; ++i) dac_[i] = {};
  pel_mask_ = 0xFF;
  attr_data_next_ = false;
}

void VgaPalette::set_dac(uint8_t index, Rgb6 rgb) {
  dac_[index] = {uint8_t(rgb.r & 0x3F), uint8_t(rgb.g & 0x3F), uint8_t(rgb.b & 0x3F)};
}

uint8_t VgaPalette::in(uint16_t port) {
  switch (port) {
    case kAttrIndex:
      return attr_index_;
    case kAttrRead:
      return attr_[attr_index_ & 0x1F];
    case kPelMask:
      return pel_mask_;
    case kDacReadIndex:
      return dac_reading_ ? 3 : 0;  // DAC state: 3 after a read index was set
    case kDacWriteIndex:
      return dac_write_;
    case kDacData: {
      const Rgb6& e = dac_[dac_read_];
      uint8_t v = dac_component_ == 0 ? e.r : dac_component_ == 1 ? e.g : e.b;
      if (++dac_component_ == 3) {
        dac_component_ = 0;
        ++dac_read_;
      }
      return v;
    }
    case kInputStatus1:
      // Display-enable (bit 0) and vertical retrace (bit 3) change on every
      // read, so that a loop waiting for either edge ends.
      attr_data_next_ = false;
      status1_ ^= 0x09;
      return status1_;
    default:
      return 0xFF;
  }
}

void VgaPalette::out(uint16_t port, uint8_t value) {
  switch (port) {
    case kAttrIndex:
      if (attr_data_next_)
        attr_[attr_index_ & 0x1F] = value;
      else
        attr_index_ = value;
      attr_data_next_ = !attr_data_next_;
      return;
    case kPelMask:
      pel_mask_ = value;
      return;
    case kDacReadIndex:
      dac_read_ = value;
      dac_component_ = 0;
      dac_reading_ = true;
      return;
    case kDacWriteIndex:
      dac_write_ = value;
      dac_component_ = 0;
      dac_reading_ = false;
      return;
    case kDacData: {
      uint8_t v = value & 0x3F;
      if (dac_component_ == 0) dac_latch_.r = v;
      if (dac_component_ == 1) dac_latch_.g = v;
      if (dac_component_ == 2) {
        dac_latch_.b = v;
        dac_[dac_write_++] = dac_latch_;
        dac_component_ = 0;
        return;
      }
      ++dac_component_;
      return;
    }
    default:
      return;
  }
}

uint8_t VgaPalette::dac_index_for_colour(uint8_t colour) const {
  uint8_t p = attr_[colour & 0x0F] & 0x3F;
  uint8_t select = attr_[kAttrColourSelect];
  if (attr_[kAttrModeControl] & kP54S) p = uint8_t((p & 0x0F) | ((select & 0x03) << 4));
  return uint8_t(p | ((select & 0x0C) << 4));
}

}  // namespace pc::vga
