// Hercules graphics card: configuration switch (0x3BF), display mode
// control (0x3B8) and the 6845 CRT controller (0x3B4/0x3B5). Graphics shows
// one bit per pixel from B000 (page 0) or B800 (page 1), each row y at
// bank (y mod 4) x 8 KB + (y / 4) x (bytes per row).
#pragma once

#include <array>
#include <cstdint>

namespace pc::herc {

inline constexpr uint16_t kCrtcIndex = 0x3B4;
inline constexpr uint16_t kCrtcData = 0x3B5;
inline constexpr uint16_t kModeControl = 0x3B8;
inline constexpr uint16_t kConfig = 0x3BF;

inline constexpr uint8_t kModeGraphics = 0x02;
inline constexpr uint8_t kModeScreenOn = 0x08;
inline constexpr uint8_t kModePage1 = 0x80;
inline constexpr uint8_t kConfigAllowGraphics = 0x01;
inline constexpr uint8_t kConfigAllowPage1 = 0x02;

inline constexpr uint32_t kPage0 = 0xB0000;
inline constexpr uint32_t kPage1 = 0xB8000;
inline constexpr uint32_t kBankBytes = 0x2000;

class Hercules {
 public:
  uint8_t in(uint16_t port) const;
  void out(uint16_t port, uint8_t value);
  // The text BIOS set a text mode: the card leaves graphics.
  void text_mode() { mode_ = 0x29; }

  bool graphics() const { return (config_ & kConfigAllowGraphics) && (mode_ & kModeGraphics); }
  bool screen_on() const { return mode_ & kModeScreenOn; }
  uint32_t page_address() const { return (mode_ & kModePage1) && (config_ & kConfigAllowPage1) ? kPage1 : kPage0; }
  // Displayed size from the CRT controller: R1 characters of 16 dots
  // across, R6 character rows of R9 + 1 scan lines.
  int width() const { return crtc_[1] * 16; }
  int height() const { return crtc_[6] * ((crtc_[9] & 0x1F) + 1); }
  int row_bytes() const { return crtc_[1] * 2; }
  uint8_t crtc(int r) const { return crtc_[r & 0x1F]; }

 private:
  uint8_t config_ = 0;
  uint8_t mode_ = 0x29;
  uint8_t index_ = 0;
  std::array<uint8_t, 32> crtc_{};
};

}  // namespace pc::herc
