// Bank registers of the seven Super-VGA chips the viewer drives. Each chip
// decodes its own extension registers; together they give the memory offsets
// that the 64 KB window at A000 reads and writes in the 256-colour extended
// modes. Pure register logic: the adapter routes the port and indexed
// accesses here.
#pragma once

#include <array>
#include <cstdint>

namespace pc::svga {

enum class Chip : int8_t { none = -1, et3000 = 0, et4000 = 1, ati = 2, genoa = 3, trident = 4, paradise = 5, video7 = 6 };

inline constexpr uint16_t kTsengSegment = 0x3CD;
inline constexpr uint16_t kAtiIndex = 0x1CE;
inline constexpr uint16_t kAtiData = 0x1CF;
inline constexpr uint8_t kAtiBankReg = 0xB2;     // bits 4-1: bank
inline constexpr uint8_t kGenoaBankReg = 0x06;   // sequencer: bits 5-3 write, 2-0 read, bit 6 64 KB
inline constexpr uint8_t kTridentVersion = 0x0B; // sequencer: read selects the new register set
inline constexpr uint8_t kTridentModeCtl1 = 0x0E;// sequencer, new set: bits 3-0 bank, bit 1 inverted
inline constexpr uint8_t kParadisePr0a = 0x09;   // graphics controller: bank offset in 4 KB units
inline constexpr uint8_t kParadisePr5 = 0x0F;    // graphics controller: 0x05 unlocks PR0..PR4
inline constexpr uint8_t kV7Enable = 0x06;       // sequencer: 0xEA enables the extensions, 0xAE disables
inline constexpr uint8_t kV7PageSelect = 0xF9;   // sequencer ext.: bit 0 = bank bit 0
inline constexpr uint8_t kV7BankSelect = 0xF6;   // sequencer ext.: bits 1-0 write bank 3-2, bits 3-2 read bank 3-2
inline constexpr uint8_t kMiscPageBit = 0x20;    // misc output bit 5 = Video Seven bank bit 1

class BankRegisters {
 public:
  explicit BankRegisters(Chip chip = Chip::none) : chip_(chip) {}
  Chip chip() const { return chip_; }
  // The state a BIOS mode set leaves: bank 0, extensions locked.
  void reset();

  // Direct ports of the chip (0x3CD, 0x1CE/0x1CF); false when not the chip's.
  bool out(uint16_t port, uint8_t value);
  bool in(uint16_t port, uint8_t& value);
  // Indexed sequencer and graphics-controller registers the chip adds or
  // redefines; false leaves the access to the standard register file.
  bool seq_write(uint8_t index, uint8_t value);
  bool seq_read(uint8_t index, uint8_t& value);
  bool gc_write(uint8_t index, uint8_t value);
  bool gc_read(uint8_t index, uint8_t& value);
  // Miscellaneous output register (0x3C2 written, 0x3CC read).
  void set_misc(uint8_t value) { misc_ = value; }
  uint8_t misc() const { return misc_; }

  // Offset in display memory of the window's first byte, for CPU writes and
  // for CPU reads.
  uint32_t write_offset() const;
  uint32_t read_offset() const;

 private:
  Chip chip_;
  uint8_t tseng_segment_ = 0;
  uint8_t ati_index_ = 0;
  std::array<uint8_t, 256> ati_regs_{};
  uint8_t genoa_bank_ = 0;
  bool trident_new_ = false;
  uint8_t trident_bank_ = 0;
  uint8_t trident_old_mc2_ = 0;
  uint8_t paradise_pr0a_ = 0;
  uint8_t paradise_pr5_ = 0;
  bool v7_enabled_ = false;
  std::array<uint8_t, 128> v7_ext_{};
  uint8_t misc_ = 0x63;
};

}  // namespace pc::svga
