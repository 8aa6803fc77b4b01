// Intel 8259A programmable interrupt controller, master only (IRQ0..7), as
// the PC BIOS leaves it: edge triggered, vector base 0x08, fixed priority
// (IRQ0 highest), normal (not automatic) end of interrupt.
//
//   0x20 write: ICW1 (bit 4 set) starts initialisation; OCW2 (bits 4,3 = 00):
//               0x20 non-specific EOI, 0x60 + n specific EOI for IRQ n;
//               OCW3 (bits 4,3 = 01): 0x0A next read gives IRR, 0x0B ISR
//   0x20 read:  IRR or ISR as selected by OCW3 (IRR after reset)
//   0x21 write: IMR (bit n set masks IRQ n), or ICW2..ICW4 while initialising
//   0x21 read:  IMR
#pragma once

#include <cstdint>

namespace pc {

class PortBus;

namespace pic {
inline constexpr uint16_t kCommand = 0x20;
inline constexpr uint16_t kData = 0x21;
inline constexpr uint8_t kEoi = 0x20;
inline constexpr uint8_t kSpecificEoi = 0x60;
inline constexpr uint8_t kReadIrr = 0x0A;
inline constexpr uint8_t kReadIsr = 0x0B;
inline constexpr uint8_t kIcw1 = 0x10;
// Mask the PC BIOS leaves: timer, keyboard, cascade and floppy open; the
// serial ports, LPT2 and LPT1 closed until a driver opens them.
inline constexpr uint8_t kBiosMask = 0xB8;
inline constexpr uint8_t kVectorBase = 0x08;
}  // namespace pic

class Pic8259 {
 public:
  explicit Pic8259(PortBus& bus);

  // Edge on IRQ `irq` (a timer output pulse): the request is latched.
  void request(int irq);
  // Level of a request line that its source can drop again (a UART's INTR
  // gated by OUT2): a rising edge latches the request, dropping the line
  // before the CPU acknowledged withdraws it.
  void set_line(int irq, bool level);

  // The IRQ the CPU would take now (-1: none): requested, unmasked, and of
  // higher priority than every IRQ in service.
  int pending() const;
  // INTA: moves the pending IRQ from IRR to ISR and returns its vector.
  uint8_t acknowledge(int irq);
  uint8_t vector_for(int irq) const { return uint8_t(vector_base_ + irq); }

  uint8_t imr() const { return imr_; }
  uint8_t irr() const { return irr_; }
  uint8_t isr() const { return isr_; }

  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

 private:
  uint8_t imr_ = pic::kBiosMask;
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t lines_ = 0;
  uint8_t vector_base_ = pic::kVectorBase;
  bool read_isr_ = false;
  // Initialisation words still expected on port 0x21 after ICW1.
  int init_step_ = 0;
  bool expect_icw4_ = false;
  bool single_ = true;
};

}  // namespace pc
