// State shared by the BIOS service files (bios.cpp, bios_video.cpp,
// bios_keyboard.cpp); not for use outside them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/machine.h"

namespace pc {

namespace crtc {
// Motorola 6845 / VGA CRT controller registers the text BIOS uses.
inline constexpr uint16_t kColourIndex = 0x3D4;
inline constexpr uint16_t kColourData = 0x3D5;
inline constexpr uint16_t kMonoIndex = 0x3B4;
inline constexpr uint16_t kMonoData = 0x3B5;
inline constexpr uint16_t kMonoModeControl = 0x3B8;
inline constexpr uint16_t kColourModeControl = 0x3D8;
inline constexpr uint8_t kCursorStart = 0x0A;  // bit 5: cursor off
inline constexpr uint8_t kCursorEnd = 0x0B;
inline constexpr uint8_t kStartHigh = 0x0C;
inline constexpr uint8_t kStartLow = 0x0D;
inline constexpr uint8_t kCursorHigh = 0x0E;
inline constexpr uint8_t kCursorLow = 0x0F;
inline constexpr uint8_t kCursorOff = 0x20;
}  // namespace crtc

// The data area itself stays in emulated memory and is reached through the accessors at each use,
// so a program's own writes there take effect. The fields hold what that area does not carry, such
// as the modifiers of each buffered key and the CRT controller registers.
struct Bios::Impl {
  explicit Impl(Machine& m) : machine(m) {}

  Machine& machine;
  uint8_t held_bits = 0;       // modifiers held on their own
  // Combined with held_bits by OR: Ctrl held (0x04) and a key typed with left shift (0x02) show as
  // 0x06.
  uint8_t last_read_bits = 0;  // modifiers of the key INT 16h read last
  // A buffer word has room for scan code and character alone, so the modifiers sit in parallel,
  // indexed by (offset - 0x1E) / 2: the slot at 0x22 is entry 2.
  std::array<uint8_t, 16> slot_bits{};  // modifiers of each buffer slot
  std::vector<std::function<void()>> key_taken;
  std::function<bool(Regs&, Regs&)> video_hook;
  std::function<bool(const std::string&)> graphics_dump;
  uint8_t crtc_index = 0;
  std::array<uint8_t, 32> crtc_regs{};
  uint8_t mode_control = 0;
  bool warned_mode = false;
  int64_t start_local_seconds = 0;
  uint32_t start_ticks = 0;
  std::vector<uint8_t> screen_before_clear;  // cells and attributes, 80 x 25

  // Segment 0x0040 starts at linear address 0x400, so offset 0x1E is at 0x41E.
  uint8_t* bda(uint16_t offset) { return machine.ram(0x400u + offset); }
  uint8_t bda8(uint16_t offset) { return *bda(offset); }
  // Words are stored low byte first, as the PC's processor reads them, whatever the host's byte
  // order.
  uint16_t bda16(uint16_t offset) { return uint16_t(bda(offset)[0] | bda(offset)[1] << 8); }
  void set_bda8(uint16_t offset, uint8_t v) { *bda(offset) = v; }
  void set_bda16(uint16_t offset, uint16_t v) {
    bda(offset)[0] = uint8_t(v);
    bda(offset)[1] = uint8_t(v >> 8);
  }
  uint32_t bda32(uint16_t offset) { return uint32_t(bda16(offset)) | uint32_t(bda16(uint16_t(offset + 2))) << 16; }
  void set_bda32(uint16_t offset, uint32_t v) {
    set_bda16(offset, uint16_t(v));
    set_bda16(uint16_t(offset + 2), uint16_t(v >> 16));
  }

  // Keyboard (bios_keyboard.cpp).
  void update_shift_byte();
  void keyboard(const Regs& in, Regs& out);
  bool buffer_empty() { return bda16(bda::kKeyHead) == bda16(bda::kKeyTail); }
  // The buffer must not be empty: this does not check, and would move the head past the tail. The
  // head advances before the key_taken hooks run, so a hook can push a key into the freed slot.
  uint16_t take_key();
  // Lets a blocking read end the run instead of waiting for ever once the script is finished and
  // the front end supplies no keys.
  bool keys_can_come();

  // Video (bios_video.cpp).
  void video(const Regs& in, Regs& out);
  void set_text_mode(uint8_t mode, bool clear);
  bool is_text_mode();
  uint16_t text_segment();
  uint8_t* text_cell(int row, int column);
  // The fallback for a zero word also keeps Bios::cursor() from dividing by zero.
  int columns() { return bda16(bda::kColumns) ? bda16(bda::kColumns) : 80; }
  int last_row() { return bda8(bda::kLastRow) ? bda8(bda::kLastRow) : 24; }
  void set_cursor(uint8_t page, int row, int column);
  void scroll(bool up, int lines, uint8_t attr, int top, int left, int bottom, int right);
  void teletype(uint8_t ch);
  void register_crtc();
  uint8_t crtc_read(uint16_t port);
  void crtc_write(uint16_t port, uint8_t value);
};

}  // namespace pc
