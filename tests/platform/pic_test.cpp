// The 8259 alone and interrupt delivery through the machine: mask, EOI,
// in-service priority and the CPU interrupt flag.
#include "platform/pic8259.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/core_fixture.h"
#include "platform/pc.h"
#include "platform/port_bus.h"
#include "platform/scheduler.h"

namespace {

// In the three masks bit n stands for IRQ n, so 0x11 means IRQ0 and IRQ4. A lower number has the
// higher priority.
struct PicCase {
  const char* name;
  uint8_t imr;
  uint8_t requests;
  uint8_t in_service;  // acknowledged before, no EOI yet
  int expect;          // IRQ taken next, -1 none
};

TEST(Pic8259, TakesTheHighestPriorityUnmaskedRequestAboveEveryIrqInService) {
  const PicCase cases[] = {
      {"nothing requested", 0x00, 0x00, 0x00, -1},
      {"timer", 0x00, 0x01, 0x00, 0},
      {"masked timer", 0x01, 0x01, 0x00, -1},
      {"timer beats COM1", 0x00, 0x11, 0x00, 0},
      {"COM1 while the timer is masked", 0x01, 0x11, 0x00, 4},
      {"COM1 waits for the timer in service", 0x00, 0x10, 0x01, -1},
      {"timer nests inside COM1", 0x00, 0x01, 0x10, 0},
      {"COM2 nests inside COM1", 0x00, 0x08, 0x10, 3},
      {"same IRQ waits for its own EOI", 0x00, 0x10, 0x10, -1},
      {"BIOS mask keeps COM1 out", pc::pic::kBiosMask, 0x10, 0x00, -1},
  };
  for (const PicCase& c : cases) {
    pc::Scheduler s;
    pc::PortBus bus(s);
    pc::Pic8259 pic(bus);
    // Brings the chip into the wanted in-service state by a request and an acknowledge for each
    // set bit, with the mask open.
    for (int irq = 0; irq < 8; ++irq)
      if (c.in_service & (1 << irq)) {
        pic.request(irq);
        bus.out(pc::pic::kData, 0x00);
        pic.acknowledge(irq);
      }
    // The mask of the case is written only now, so it governs the requests below and not the setup
    // above.
    bus.out(pc::pic::kData, c.imr);
    for (int irq = 0; irq < 8; ++irq)
      if (c.requests & (1 << irq)) pic.request(irq);
    EXPECT_EQ(pic.pending(), c.expect) << c.name;
  }
}

TEST(Pic8259, EoiEndsTheHighestInServiceAndPortsReadBackTheState) {
  pc::Scheduler s;
  pc::PortBus bus(s);
  pc::Pic8259 pic(bus);
  bus.out(pc::pic::kData, 0x00);
  pic.request(4);
  // The acknowledge returns the vector, 0x08 plus the IRQ number: 0x0C for IRQ4.
  EXPECT_EQ(pic.acknowledge(4), 0x0C);
  pic.request(0);
  EXPECT_EQ(pic.acknowledge(0), 0x08);
  pic.request(3);
  // Only bit 3 is left, because the acknowledges moved IRQ4 and IRQ0 out of the request register.
  EXPECT_EQ(bus.in(pc::pic::kCommand), 0x08);  // IRR after reset
  bus.out(pc::pic::kCommand, pc::pic::kReadIsr);
  EXPECT_EQ(bus.in(pc::pic::kCommand), 0x11);
  bus.out(pc::pic::kCommand, pc::pic::kEoi);  // ends IRQ0, the highest
  EXPECT_EQ(pic.isr(), 0x10);
  // IRQ3 can be taken although IRQ4 is still in service, because it outranks it.
  EXPECT_EQ(pic.pending(), 3);
  // The low three bits of a specific EOI name the IRQ to end, here 4.
  bus.out(pc::pic::kCommand, pc::pic::kSpecificEoi | 4);
  EXPECT_EQ(pic.isr(), 0x00);
  bus.out(pc::pic::kData, 0xA5);
  EXPECT_EQ(bus.in(pc::pic::kData), 0xA5);
}

TEST(Pic8259, ALevelSourceThatDropsBeforeTheAcknowledgeWithdrawsItsRequest) {
  pc::Scheduler s;
  pc::PortBus bus(s);
  pc::Pic8259 pic(bus);
  bus.out(pc::pic::kData, 0x10);  // COM1 masked while its line rises
  pic.set_line(4, true);
  pic.set_line(4, true);
  // The mask does not stop the request from being recorded; it only keeps it from being pending.
  EXPECT_EQ(pic.irr(), 0x10);
  bus.out(pc::pic::kData, 0x00);
  EXPECT_EQ(pic.pending(), 4);
  pic.set_line(4, false);
  EXPECT_EQ(pic.pending(), -1);
}

// Delivery through the machine: handlers on the IRQ vectors record the
// order they ran in.
std::string g_log;
// When false, com1_handler returns without an EOI and leaves IRQ4 in service.
bool g_eoi = true;
void com1_handler() {
  g_log += "4";
  if (g_eoi) pc::outp(0x20, 0x20);
}
void com2_handler() {
  g_log += "3";
  // Also holds for nested entry: the outer handler has set the flag, but delivery clears it again.
  EXPECT_FALSE(pc::Machine::current().interrupts_enabled());
  pc::outp(0x20, 0x20);
}
void com1_reenabling_handler() {
  g_log += "4(";
  // The EOI comes first, so nothing is in service when IRQ3 is requested. The request then waits
  // for enable, which puts the "3" between the brackets.
  pc::outp(0x20, 0x20);
  pc::Machine::current().pic().request(3);
  pc::enable();  // COM2 gets in here, inside this handler
  g_log += ")";
}

class Delivery : public coretest::FastMachine {
 protected:
  // The log and the EOI switch are globals, so they are reset for each test. Vectors 0x0B and 0x0C
  // belong to IRQ3 and IRQ4.
  Delivery() {
    g_log.clear();
    g_eoi = true;
    machine.set_vector(0x0C, &com1_handler);
    machine.set_vector(0x0B, &com2_handler);
    machine.out(0x21, 0xE7);  // COM1, COM2 open; timer masked
  }
};

TEST_F(Delivery, HandlersRunOnlyWhileTheInterruptFlagIsSetAndRunWithItClear) {
  pc::disable();
  machine.pic().request(4);
  // With the flag clear this runs no handler, but the request is kept for the enable below.
  machine.deliver_interrupts();
  EXPECT_EQ(g_log, "");
  pc::enable();  // STI lets the pending request in at once
  EXPECT_EQ(g_log, "4");
  EXPECT_TRUE(machine.interrupts_enabled());
  machine.pic().request(3);
  machine.pic().request(4);
  // One call runs both handlers, one after the other, since each sends its own EOI.
  machine.deliver_interrupts();
  EXPECT_EQ(g_log, "434");  // IRQ3 (COM2) before IRQ4
}

TEST_F(Delivery, AHandlerWithoutEoiBlocksItsOwnAndLowerIrqsUntilTheEoi) {
  g_eoi = false;
  machine.pic().request(4);
  machine.deliver_interrupts();
  machine.pic().request(4);
  machine.pic().request(3);  // higher priority than 4: still taken
  machine.deliver_interrupts();
  EXPECT_EQ(g_log, "43");
  // com2_handler has already ended IRQ3 with its own EOI, so this one ends IRQ4 and lets the
  // waiting second request in.
  machine.out(0x20, 0x20);
  machine.deliver_interrupts();
  EXPECT_EQ(g_log, "434");
}

TEST_F(Delivery, AHandlerThatReenablesInterruptsIsEnteredByAHigherIrq) {
  machine.set_vector(0x0C, &com1_reenabling_handler);
  machine.pic().request(4);
  machine.deliver_interrupts();
  EXPECT_EQ(g_log, "4(3)");
  EXPECT_TRUE(machine.interrupts_enabled());
}

TEST_F(Delivery, AnIrqWithoutAHandlerIsAcknowledgedAndEnded) {
  machine.set_vector(0x0C, nullptr);
  machine.pic().request(4);
  machine.deliver_interrupts();
  // A bit left set here would block IRQ4 and the lower priorities from then on.
  EXPECT_EQ(machine.pic().isr(), 0);
}

}  // namespace
