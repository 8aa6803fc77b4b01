// Each chip's bank registers decoded from the register writes the chip's
// own bank sequences make.
#include <gtest/gtest.h>

#include "platform/video/svga_banks.h"

namespace {

using pc::svga::BankRegisters;
using pc::svga::Chip;

// Each test resets a BankRegisters for one chip, feeds it register values and checks the byte
// offsets that the window then writes to and reads from, as multiples of this 64 KB bank. Values
// arrive as port writes, as indexed sequencer or graphics controller writes, or as the
// miscellaneous register. Trident, Paradise and Video Seven ignore bank writes until an unlocking
// access, so the order of calls matters there.
constexpr uint32_t kBank = 0x10000;

TEST(TsengSegmentSelect, WriteAndReadBanksComeFromTheirOwnBits) {
  struct Case {
    Chip chip;
    uint8_t value;
    uint32_t write_bank, read_bank;
  } cases[] = {
      {Chip::et3000, 0x41, 1, 0}, {Chip::et3000, 0x49, 1, 1}, {Chip::et3000, 0x7F, 7, 7},
      {Chip::et4000, 0x43, 3, 4}, {Chip::et4000, 0x33, 3, 3}, {Chip::et4000, 0xFA, 10, 15},
  };
  // The ET3000 has the write bank in bits 0-2 and the read bank in bits 3-5: 0x41 gives 1 and 0.
  // The ET4000 uses the low and high nibble: 0xFA gives 10 and 15.
  for (const Case& c : cases) {
    BankRegisters b(c.chip);
    b.reset();
    ASSERT_TRUE(b.out(pc::svga::kTsengSegment, c.value));
    EXPECT_EQ(b.write_offset(), c.write_bank * kBank) << "chip " << int(c.chip) << " value " << int(c.value);
    EXPECT_EQ(b.read_offset(), c.read_bank * kBank) << "chip " << int(c.chip) << " value " << int(c.value);
  }
}

TEST(AtiExtendedRegister, BankIsBitsFourToOneOfB2) {
  BankRegisters b(Chip::ati);
  b.reset();
  b.out(pc::svga::kAtiIndex, 0xB2);
  // The value is 0xF3. The bits outside the bank field are set to show that they do not leak into
  // the offset, yet read back unchanged.
  b.out(pc::svga::kAtiData, 0xE1 | (9 << 1));
  EXPECT_EQ(b.write_offset(), 9 * kBank);
  EXPECT_EQ(b.read_offset(), 9 * kBank);
  uint8_t v = 0;
  ASSERT_TRUE(b.in(pc::svga::kAtiData, v));
  EXPECT_EQ(v, 0xE1 | (9 << 1));
}

TEST(GenoaSequencerSix, WriteBankHighBitsReadBankLowBits) {
  BankRegisters b(Chip::genoa);
  b.reset();
  ASSERT_TRUE(b.seq_write(0x06, uint8_t((5 << 3) + 0x40)));
  EXPECT_EQ(b.write_offset(), 5 * kBank);
  EXPECT_EQ(b.read_offset(), 0u);
  b.seq_write(0x06, uint8_t(((5 << 3) | 5) + 0x40));
  EXPECT_EQ(b.read_offset(), 5 * kBank);
}

TEST(TridentModeControl1, NeedsTheNewRegisterSetAndInvertsBitOne) {
  BankRegisters b(Chip::trident);
  b.reset();
  // Old register set: 0x0E is another register.
  b.seq_write(0x0E, 0x00);
  EXPECT_EQ(b.write_offset(), 0u);
  uint8_t id;
  b.seq_read(0x0B, id);  // reading the version register selects the new set
  for (uint8_t bank : {0, 2, 5, 7}) {
    // Bit 1 is stored inverted, so bank 5 is written as 7 and bank 0 as 2.
    b.seq_write(0x0E, uint8_t(bank ^ 2));
    EXPECT_EQ(b.write_offset(), bank * kBank) << "bank " << int(bank);
    EXPECT_EQ(b.read_offset(), bank * kBank) << "bank " << int(bank);
  }
  b.seq_write(0x0B, 0);  // a write goes back to the old set
  // In the new set 0x02 would select bank 0; ignored in the old set, it leaves bank 7 from the
  // loop.
  b.seq_write(0x0E, 0x02);
  EXPECT_EQ(b.write_offset(), 7 * kBank);
}

TEST(ParadiseBankOffset, LockedUntilPr5HoldsFive) {
  BankRegisters b(Chip::paradise);
  b.reset();
  b.gc_write(0x09, 0x30);
  EXPECT_EQ(b.write_offset(), 0u) << "PR0A written while locked";
  b.gc_write(0x0F, 0x05);
  b.gc_write(0x09, 0x30);
  // Locking again keeps the offset already set: 0x30 steps of 4 KB are 192 KB, bank 3.
  b.gc_write(0x0F, 0x00);
  EXPECT_EQ(b.write_offset(), 3 * kBank);
  EXPECT_EQ(b.read_offset(), 3 * kBank);
  b.gc_write(0x0F, 0x05);
  b.gc_write(0x09, 0x31);  // 4 KB granularity
  EXPECT_EQ(b.write_offset(), 3 * kBank + 0x1000);
}

TEST(VideoSevenBanks, ExtensionsEnabledThenF9MiscBitFiveAndF6) {
  BankRegisters b(Chip::video7);
  b.reset();
  b.set_misc(0x63 & ~pc::svga::kMiscPageBit);
  b.seq_write(0xF6, 0x05);
  EXPECT_EQ(b.write_offset(), 0u) << "extension written while disabled";
  b.seq_write(0x06, 0xEA);
  uint8_t enabled = 0;
  b.seq_read(0x06, enabled);
  EXPECT_EQ(enabled, 1);
  b.seq_write(0xF9, 0);
  b.set_misc(0x63 | pc::svga::kMiscPageBit);
  // F6 contributes 4, the page bit 2 and F9 its bit 0, so the bank is 4 + 2 + 0 = 6, and 7 once F9
  // is 1.
  b.seq_write(0xF6, 0xA5);  // high nibble is other state, low nibble 5: banks 4..7
  EXPECT_EQ(b.write_offset(), 6 * kBank);
  EXPECT_EQ(b.read_offset(), 6 * kBank);
  b.seq_write(0xF9, 1);
  EXPECT_EQ(b.write_offset(), 7 * kBank);
}

}  // namespace
