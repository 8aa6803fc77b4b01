// The viewer's graphics card: a VGA (DAC, attribute palette, sequencer,
// graphics controller, planar and 256-colour memory) with the bank
// registers of one Super-VGA chip, and a Hercules card beside it. Plain
// device code: a test drives it through in/out, read/write and int10, and
// video_attach binds it to a Machine (ports, the A000 window, the BIOS
// video hook, the screen dump).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/pc.h"
#include "platform/video/hercules.h"
#include "platform/video/svga_banks.h"
#include "platform/video/vga_palette.h"
#include "platform/video/vga_planar.h"

namespace pc::video {

inline constexpr uint32_t kWindowBase = 0xA0000;
inline constexpr uint32_t kWindowEnd = 0xB0000;
inline constexpr uint32_t kVramBytes = 0x100000;  // 1 MB: sixteen 64 KB banks

// What the station record says about the display (the fields of MODE.DAT
// that decide the chip and the size of the extended modes).
struct StationDisplay {
  int adapter_class = 0;
  int svga_chip = 0;
  int width = 0;
  int height = 0;
};

enum class Layout { text, planar, chain4, banked };

struct ModeInfo {
  uint8_t number = 0;
  Layout layout = Layout::text;
  int width = 0, height = 0;
};

// The emulated screen as the monitor shows it, 8-bit RGB per pixel
// (0x00RRGGBB).
struct Screen {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  bool operator==(const Screen&) const = default;
};

class VideoAdapter {
 public:
  // `station` is asked at every BIOS mode set for the chip and the size of
  // modes the standard table does not know; nullopt: no station record.
  explicit VideoAdapter(std::function<std::optional<StationDisplay>()> station);

  // Ports the card decodes: 0x3C0..0x3CF, 0x3DA, 0x1CE/0x1CF, 0x3B4/0x3B5,
  // 0x3B8, 0x3BF.
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  // CPU access to A000:0000..AFFF.
  uint8_t read(uint32_t linear);
  void write(uint32_t linear, uint8_t value);

  // INT 10h calls beyond the text BIOS; false when not handled.
  // `bios_mode_set` performs an INT 10h AH=00h (for the Video Seven call).
  bool int10(const Regs& in, Regs& out);
  void set_bios_mode_set(std::function<void(uint8_t mode)> f) { bios_mode_set_ = std::move(f); }
  // The text BIOS set mode 3 or 7.
  void text_mode_set(uint8_t mode);
  // The mode before any call, as the text BIOS reports it.
  void set_current_mode(uint8_t mode) { mode_.number = mode; }

  // Where the Hercules pages live (the machine's RAM at B000).
  void set_ram(const uint8_t* ram_1mib) { ram_ = ram_1mib; }

  // The picture on the monitor; false in a text mode.
  bool render(Screen& screen) const;
  bool graphics() const;
  // A counter that changes whenever the picture may have changed. The
  // Hercules pages are plain RAM that the CPU writes without the card
  // seeing it, so in Hercules graphics they are compared with their last
  // look here (64 KB, at the window's frame rate).
  uint64_t generation();

  const ModeInfo& mode() const { return mode_; }
  svga::Chip chip() const { return banks_.chip(); }
  const svga::BankRegisters& banks() const { return banks_; }
  const vga::VgaPalette& palette() const { return palette_; }
  const herc::Hercules& hercules() const { return herc_; }

 private:
  bool set_mode(uint8_t mode, bool clear);
  std::optional<ModeInfo> find_mode(uint8_t mode);
  void load_station();
  bool palette_call(const Regs& in, Regs& out);
  uint8_t seq_read();
  void seq_write(uint8_t value);
  uint8_t gc_read();
  void gc_write(uint8_t value);

  std::function<std::optional<StationDisplay>()> station_;
  std::optional<StationDisplay> display_;
  std::function<void(uint8_t)> bios_mode_set_;
  const uint8_t* ram_ = nullptr;

  ModeInfo mode_;
  vga::VgaPalette palette_;
  vga::VgaPlanar planar_;
  svga::BankRegisters banks_;
  herc::Hercules herc_;
  std::vector<uint8_t> vram_;
  uint8_t seq_index_ = 0, gc_index_ = 0;
  std::array<uint8_t, 8> seq_{};
  uint64_t generation_ = 0;
  std::vector<uint8_t> herc_seen_;  // the Hercules pages at the last generation()
};

}  // namespace pc::video
