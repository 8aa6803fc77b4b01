/*
 * Models an interrupt controller whose IRQ 0 has the highest priority. Requests wait in irr_ until
 * pending() offers one that imr_ lets through; acknowledge() then moves it to isr_, where it holds
 * back itself and lower priorities until an EOI arrives at the command port. Port writes also run
 * the initialisation sequence.
 */
#include "platform/pic8259.h"

#include "platform/port_bus.h"

namespace pc {

namespace {
int lowest_bit(uint8_t bits) { return bits ? __builtin_ctz(bits) : -1; }
}  // namespace

Pic8259::Pic8259(PortBus& bus) {
  bus.add<Pic8259, &Pic8259::read, &Pic8259::write>(pic::kCommand, pic::kData, *this);
}

void Pic8259::request(int irq) { irr_ |= uint8_t(1u << irq); }

// Edge-triggered: only a rise latches a request, so a line held high asks once. Dropping it
// withdraws a request not yet acknowledged.
void Pic8259::set_line(int irq, bool level) {
  uint8_t bit = uint8_t(1u << irq);
  bool was = lines_ & bit;
  if (level && !was) irr_ |= bit;
  if (!level) irr_ &= uint8_t(~bit);
  lines_ = level ? uint8_t(lines_ | bit) : uint8_t(lines_ & ~bit);
}

int Pic8259::pending() const {
  int irq = lowest_bit(uint8_t(irr_ & ~imr_));
  if (irq < 0) return -1;
  int serving = lowest_bit(isr_);
  // With IRQ 3 in service, IRQ 4 and a repeated IRQ 3 wait, while IRQ 1 gets through.
  if (serving >= 0 && serving <= irq) return -1;
  return irq;
}

uint8_t Pic8259::acknowledge(int irq) {
  uint8_t bit = uint8_t(1u << irq);
  irr_ &= uint8_t(~bit);
  isr_ |= bit;
  return vector_for(irq);
}

uint8_t Pic8259::read(uint16_t port) {
  if (port == pic::kData) return imr_;
  return read_isr_ ? isr_ : irr_;
}

void Pic8259::write(uint16_t port, uint8_t value) {
  if (port == pic::kCommand) {
    if (value & pic::kIcw1) {
      // ICW1: bit 0 ICW4 needed, bit 1 single (no ICW3). Initialisation
      // clears the mask and the in-service state.
      expect_icw4_ = value & 0x01;
      single_ = value & 0x02;
      init_step_ = 2;
      imr_ = 0;
      isr_ = 0;
      irr_ = 0;
      read_isr_ = false;
      return;
    }
    if ((value & 0x18) == 0x08) {  // OCW3
      if ((value & 0x03) == 0x02) read_isr_ = false;
      if ((value & 0x03) == 0x03) read_isr_ = true;
      return;
    }
    // OCW2: bits 7..5 = R, SL, EOI.
    switch (value & 0xE0) {
      case 0x20:  // non-specific EOI: the highest-priority IRQ in service
        // Clears the lowest set bit: 0x18 & 0x17 leaves 0x10, ending IRQ 3 and keeping IRQ 4.
        if (isr_) isr_ &= uint8_t(isr_ - 1);
        break;
      case 0x60:  // specific EOI
        isr_ &= uint8_t(~(1u << (value & 0x07)));
        break;
      default:  // rotation commands: the PC never uses them
        break;
    }
    return;
  }
  // Data writes are taken as initialisation words until the step returns to 0; then they set the
  // mask.
  switch (init_step_) {
    case 2:
      vector_base_ = uint8_t(value & 0xF8);
      init_step_ = single_ ? (expect_icw4_ ? 4 : 0) : 3;
      return;
    case 3:
      init_step_ = expect_icw4_ ? 4 : 0;
      return;
    case 4:
      init_step_ = 0;
      return;
    default:
      imr_ = value;
  }
}

}  // namespace pc
