/*
 * Models the bank-switching registers of several Super-VGA chips and turns their contents into 64
 * KB window offsets. The chip is fixed at construction, and each access function answers only for
 * that chip's registers, returning false so the caller can handle the rest. Writes merely store
 * register values; write_offset() and read_offset() decode them on demand, so no cached offset can
 * go stale. Some accesses depend on earlier ones, because unlock and register-set state decides
 * what a later read or write reaches.
 */
#include "platform/video/svga_banks.h"

namespace pc::svga {
namespace {
constexpr uint32_t kBankBytes = 0x10000;
constexpr uint32_t kParadiseUnit = 0x1000;
}  // namespace

// The miscellaneous output value is not touched here; it changes only through set_misc().
void BankRegisters::reset() {
  tseng_segment_ = 0;
  ati_regs_.fill(0);
  ati_index_ = 0;
  genoa_bank_ = 0;
  trident_new_ = false;
  trident_bank_ = 0x02;  // bank 0 reads back with bit 1 inverted
  trident_old_mc2_ = 0;
  paradise_pr0a_ = 0;
  paradise_pr5_ = 0;
  v7_enabled_ = false;
  v7_ext_.fill(0);
}

bool BankRegisters::out(uint16_t port, uint8_t value) {
  if (port == kTsengSegment && (chip_ == Chip::et3000 || chip_ == Chip::et4000)) {
    tseng_segment_ = value;
    return true;
  }
  if (chip_ == Chip::ati && port == kAtiIndex) {
    ati_index_ = value;
    return true;
  }
  if (chip_ == Chip::ati && port == kAtiData) {
    // The index is a full byte and the array has 256 entries, so no range check is needed.
    ati_regs_[ati_index_] = value;
    return true;
  }
  return false;
}

bool BankRegisters::in(uint16_t port, uint8_t& value) {
  if (port == kTsengSegment && (chip_ == Chip::et3000 || chip_ == Chip::et4000)) {
    value = tseng_segment_;
    return true;
  }
  if (chip_ == Chip::ati && port == kAtiIndex) {
    value = ati_index_;
    return true;
  }
  if (chip_ == Chip::ati && port == kAtiData) {
    value = ati_regs_[ati_index_];
    return true;
  }
  return false;
}

bool BankRegisters::seq_write(uint8_t index, uint8_t value) {
  switch (chip_) {
    case Chip::genoa:
      if (index != kGenoaBankReg) return false;
      genoa_bank_ = value;
      return true;
    case Chip::trident:
      if (index == kTridentVersion) {
        trident_new_ = false;  // writing the version register selects the old set
        return true;
      }
      if (index != kTridentModeCtl1) return false;
      // One index reaches two registers. Reading the version register first sends this write to
      // the bank register; after a version write it lands in the old-set register, which does not
      // affect the offsets.
      if (trident_new_)
        trident_bank_ = value;
      else
        trident_old_mc2_ = value;
      return true;
    case Chip::video7:
      if (index == kV7Enable) {
        if (value == 0xEA) v7_enabled_ = true;
        if (value == 0xAE) v7_enabled_ = false;
        return true;
      }
      if (index < 0x80) return false;
      // While the extensions are locked the write is still claimed, but its value is dropped.
      // Subtracting 0x80 maps indices 0x80..0xFF onto the 128 entries.
      if (v7_enabled_) v7_ext_[index - 0x80] = value;
      return true;
    default:
      return false;
  }
}

bool BankRegisters::seq_read(uint8_t index, uint8_t& value) {
  switch (chip_) {
    case Chip::genoa:
      if (index != kGenoaBankReg) return false;
      value = genoa_bank_;
      return true;
    case Chip::trident:
      if (index == kTridentVersion) {
        // This read has a side effect: it selects the new register set until the version register
        // is written or reset() runs.
        trident_new_ = true;
        value = 0x03;  // 8900-class chip id
        return true;
      }
      if (index != kTridentModeCtl1) return false;
      value = trident_new_ ? trident_bank_ : trident_old_mc2_;
      return true;
    case Chip::video7:
      if (index == kV7Enable) {
        value = v7_enabled_ ? 1 : 0;
        return true;
      }
      if (index < 0x80) return false;
      value = v7_enabled_ ? v7_ext_[index - 0x80] : 0;
      return true;
    default:
      return false;
  }
}

bool BankRegisters::gc_write(uint8_t index, uint8_t value) {
  if (chip_ != Chip::paradise) return false;
  if (index == kParadisePr5) {
    paradise_pr5_ = value;
    return true;
  }
  if (index == kParadisePr0a) {
    // Only the low three bits are compared, so 0x0D unlocks as well as 0x05. A locked write is
    // claimed but ignored.
    if ((paradise_pr5_ & 0x07) == 0x05) paradise_pr0a_ = value;
    return true;
  }
  return false;
}

bool BankRegisters::gc_read(uint8_t index, uint8_t& value) {
  if (chip_ != Chip::paradise) return false;
  if (index == kParadisePr5) {
    value = paradise_pr5_;
    return true;
  }
  if (index == kParadisePr0a) {
    value = (paradise_pr5_ & 0x07) == 0x05 ? paradise_pr0a_ : 0;
    return true;
  }
  return false;
}

// Tseng ET3000 segment select: bits 2-0 write bank, 5-3 read bank, 7-6
// segment size. ET4000: bits 3-0 write bank, 7-4 read bank.
uint32_t BankRegisters::write_offset() const {
  switch (chip_) {
    case Chip::et3000:
      return (tseng_segment_ & 0x07) * kBankBytes;
    case Chip::et4000:
      return (tseng_segment_ & 0x0F) * kBankBytes;
    case Chip::ati:
      // A register value of 0x06 gives bank 3, offset 0x30000.
      return ((ati_regs_[kAtiBankReg] >> 1) & 0x0F) * kBankBytes;
    case Chip::genoa:
      return ((genoa_bank_ >> 3) & 0x07) * kBankBytes;
    case Chip::trident:
      // The stored byte keeps bit 1 inverted: 0x02 decodes to bank 0 and 0x01 to bank 3.
      return ((trident_bank_ ^ 0x02) & 0x0F) * kBankBytes;
    case Chip::paradise:
      // The finer unit lets the window start inside a 64 KB bank: 0x11 gives 0x11000.
      return paradise_pr0a_ * kParadiseUnit;
    case Chip::video7: {
      // The bank number is assembled from three registers: a bank select of 0x01, the misc page
      // bit set and a page select of 0x01 give 4 + 2 + 1 = 7, offset 0x70000.
      uint32_t bank = (v7_ext_[kV7BankSelect - 0x80] & 0x03) << 2 | ((misc_ & kMiscPageBit) ? 2 : 0) |
                      (v7_ext_[kV7PageSelect - 0x80] & 0x01);
      return bank * kBankBytes;
    }
    default:
      return 0;
  }
}

// Chips with separate read and write banks are decoded here, which allows copies between banks:
// 0x21 on the ET4000 writes bank 1 and reads bank 2. The others share the write offset.
uint32_t BankRegisters::read_offset() const {
  switch (chip_) {
    case Chip::et3000:
      return ((tseng_segment_ >> 3) & 0x07) * kBankBytes;
    case Chip::et4000:
      return ((tseng_segment_ >> 4) & 0x0F) * kBankBytes;
    case Chip::genoa:
      return (genoa_bank_ & 0x07) * kBankBytes;
    case Chip::video7: {
      uint32_t bank = ((v7_ext_[kV7BankSelect - 0x80] >> 2) & 0x03) << 2 | ((misc_ & kMiscPageBit) ? 2 : 0) |
                      (v7_ext_[kV7PageSelect - 0x80] & 0x01);
      return bank * kBankBytes;
    }
    default:
      return write_offset();
  }
}

}  // namespace pc::svga
