// The CPU side of pc.h: ports, vectors, the interrupt flag, wait points,
// memory and BIOS software interrupts, all on the current machine.
#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

namespace {
Machine& machine() { return Machine::current(); }
// Real mode: segment x 16 + offset, up to 64 KiB past 1 MiB (A20 on).
uint32_t linear(uint16_t segment, uint16_t offset) { return (uint32_t(segment) << 4) + offset; }
}  // namespace

uint8_t inp(uint16_t port) { return machine().in(port); }
void outp(uint16_t port, uint8_t value) { machine().out(port, value); }

Vector get_vector(uint8_t number) { return machine().vector(number); }
void set_vector(uint8_t number, Vector handler) { machine().set_vector(number, handler); }
void disable() { machine().cli(); }
void enable() { machine().sti(); }

void idle() { machine().idle(); }
void idle_for_input() { machine().idle_for_input(); }

void show_message(const char* text) { machine().show_message(text); }
void text_received(uint8_t c) { machine().text_received(c); }
void set_activity(const char* place) { machine().set_activity(place ? place : ""); }
void delay_us(uint32_t us) { machine().wait_for(microseconds_to_units(us)); }
void work_us(uint32_t us) { machine().work_for(microseconds_to_units(us)); }

uint8_t* far_ptr(uint16_t segment, uint16_t offset) { return machine().ram(linear(segment, offset)); }
uint8_t peekb(uint16_t segment, uint16_t offset) { return machine().read8(linear(segment, offset)); }
void pokeb(uint16_t segment, uint16_t offset, uint8_t value) { machine().write8(linear(segment, offset), value); }

// A word at offset FFFF wraps to offset 0 of the same segment, as the 8086
// does.
uint16_t peekw(uint16_t segment, uint16_t offset) {
  Machine& m = machine();
  return uint16_t(m.read8(linear(segment, offset)) | (m.read8(linear(segment, uint16_t(offset + 1))) << 8));
}

void pokew(uint16_t segment, uint16_t offset, uint16_t value) {
  Machine& m = machine();
  m.write8(linear(segment, offset), uint8_t(value));
  m.write8(linear(segment, uint16_t(offset + 1)), uint8_t(value >> 8));
}

void int86(uint8_t number, const Regs& in, Regs& out) { machine().bios().interrupt(number, in, out); }

}  // namespace pc
