/*
 * Builds the one emulated PC of the process and passes its port, memory and interrupt traffic to
 * the parts held in Impl. Memory accesses go to a mapped window where one covers the address and
 * to plain RAM otherwise. Interrupts are taken from the PIC in a loop that runs the installed
 * handlers with the CPU flag clear. The remaining calls hand out devices and keep the attachments,
 * with do-nothing sinks standing in for an absent signal sink or printer.
 */
#include "platform/machine.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/frontend.h"
#include "platform/keyscript.h"
#include "platform/machine_impl.h"

namespace pc {

namespace {

Machine* g_current = nullptr;

}  // namespace

Machine::Machine(const MachineConfig& config) : config_(config) {
  assert(!g_current && "one machine at a time");
  // Set before any part is built, so code run from their constructors can already use current().
  g_current = this;
  impl_ = std::make_unique<Impl>(*this);
  if (config_.max_seconds > 0) impl_->max_units = seconds_to_units(config_.max_seconds);
  // As the POST leaves the timer: channel 0 in mode 3 with count 65 536,
  // the 18.2 Hz clock tick.
  out(pit::kControl, 0x36);
  // The count goes in low byte first, then high byte; the 8253 takes a count of 0 as 65 536.
  out(pit::kChannel0, 0x00);
  out(pit::kChannel0, 0x00);
  // Both take the machine itself, so they are made only after impl_ is in place; the BIOS reset
  // comes last, when DOS exists too.
  impl_->bios = std::make_unique<Bios>(*this);
  impl_->dos = std::make_unique<Dos>(*this);
  impl_->bios->reset();
}

Machine::~Machine() {
  // The parts go while g_current still points here, but impl_ is already null by then.
  impl_.reset();
  if (g_current == this) g_current = nullptr;
}

Machine& Machine::current() {
  assert(g_current && "no machine");
  return *g_current;
}

bool Machine::has_current() { return g_current != nullptr; }

void Machine::show_message(const std::string& text) {
  FrontEnd* fe = impl_->front_end.get();
  // Prints nothing without a front end, or when the front end has the terminal to itself.
  if (!fe || fe->owns_terminal()) return;
  std::string line = text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // Line breaks have become blanks and the end is trimmed, so a message of several lines prints as
  // one; a blank message prints nothing.
  size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return;
  std::string utf8;
  for (size_t i = first; i < line.size(); ++i) append_cp437_utf8(utf8, uint8_t(line[i]));
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, utf8.c_str());
  std::fflush(stderr);
}

// ---- ports and memory

PortBus& Machine::ports() { return impl_->ports; }
uint8_t Machine::in(uint16_t port) { return impl_->ports.in(port); }
void Machine::out(uint16_t port, uint8_t value) { impl_->ports.out(port, value); }

uint8_t* Machine::ram(uint32_t linear) {
  // Addresses wrap at 20 bits as on an 8086: 0x100010 becomes 0x00010.
  if (linear >= kRamBytes) linear &= 0xFFFFF;
  return impl_->ram.data() + linear;
}

void Machine::map_window(uint32_t begin, uint32_t end, MemoryWindow window) {
  Impl& m = *impl_;
  end = std::min(end, kRamBytes);
  // Also catches an end of 0, for which end - 1 below would wrap round.
  if (begin >= end) return;
  m.windows.push_back(Impl::Window{begin, end, std::move(window)});
  // The end is exclusive, so end - 1 gives the last page; a window ending on a page boundary does
  // not mark the next page.
  for (uint32_t page = begin >> kPageBits; page <= (end - 1) >> kPageBits; ++page) m.page_has_window[page] = true;
}

uint8_t Machine::read8(uint32_t linear) {
  if (linear >= kRamBytes) linear &= 0xFFFFF;
  // A program that watches the buffer pointers itself, without INT 16h, is noticed as polling for
  // keys here.
  if (linear >= kKeyPointersBegin && linear < kKeyPointersEnd) impl_->keys_polled = true;
  if (const MemoryWindow* w = impl_->window_at(linear); w && w->read) return w->read(linear);
  return impl_->ram[linear];
}

void Machine::write8(uint32_t linear, uint8_t value) {
  if (linear >= kRamBytes) linear &= 0xFFFFF;
  // A window write counts as a change, a plain RAM write does not. A window without a write
  // function lets the byte through to RAM.
  if (const MemoryWindow* w = impl_->window_at(linear); w && w->write) {
    ++impl_->changes;
    w->write(linear, value);
    return;
  }
  impl_->ram[linear] = value;
}

// ---- CPU and interrupts

Vector Machine::vector(uint8_t number) const { return impl_->vectors[number]; }
void Machine::set_vector(uint8_t number, Vector handler) { impl_->vectors[number] = handler; }

void Machine::cli() { impl_->interrupt_flag = false; }

// STI lets a pending interrupt in at once, as on the CPU (a handler that
// re-enables interrupts after its EOI is then interrupted there).
void Machine::sti() {
  // Only a change from disabled to enabled delivers here; a repeated STI does nothing more.
  bool was = impl_->interrupt_flag;
  impl_->interrupt_flag = true;
  if (!was) deliver_interrupts();
}

bool Machine::interrupts_enabled() const { return impl_->interrupt_flag; }

void Machine::deliver_interrupts() {
  Impl& m = *impl_;
  while (m.interrupt_flag) {
    int irq = m.pic.pending();
    if (irq < 0) return;
    uint8_t number = m.pic.acknowledge(irq);
    Vector handler = m.vectors[number];
    // Keeps the loop from nesting inside the handler unless the handler itself calls sti().
    m.interrupt_flag = false;
    // An installed handler must send its own EOI. For an empty vector it is sent here, or the PIC
    // would hold the request in service and block it and lower priorities.
    if (handler)
      handler();
    else
      m.pic.write(pic::kCommand, pic::kEoi);
    m.interrupt_flag = true;
  }
}

// ---- devices

Pit8253& Machine::pit() { return impl_->pit; }
Pic8259& Machine::pic() { return impl_->pic; }
// The mask keeps the index within the four ports, so 4 gives COM1 again.
Uart8250& Machine::uart(int com_index) { return *impl_->uarts[com_index & 3]; }
SpeakerPort& Machine::speaker() { return impl_->speaker; }
Bios& Machine::bios() { return *impl_->bios; }
Dos& Machine::dos() { return *impl_->dos; }

// ---- attachments

void Machine::attach_lines(int com_index, std::shared_ptr<LineModel> model) {
  impl_->uarts[com_index & 3]->attach_lines(std::move(model));
}

void Machine::attach_signal_sink(std::shared_ptr<SignalSink> sink) {
  // Null detaches, but a NullSink takes its place so that signal_sink() can return a reference;
  // the printer works the same way.
  impl_->set_sink(sink ? std::move(sink) : std::make_shared<NullSink>());
}

SignalSink& Machine::signal_sink() { return *impl_->sink; }

void Machine::attach_printer(std::shared_ptr<PrinterSink> printer) {
  impl_->printer = printer ? std::move(printer) : std::make_shared<NullPrinter>();
}

PrinterSink& Machine::printer() { return *impl_->printer; }
void Machine::attach_front_end(std::shared_ptr<FrontEnd> front_end) { impl_->front_end = std::move(front_end); }
FrontEnd* Machine::front_end() { return impl_->front_end.get(); }
void Machine::attach_key_script(std::shared_ptr<KeyScript> script) { impl_->key_script = std::move(script); }
KeyScript* Machine::key_script() { return impl_->key_script.get(); }

void Machine::add_poll_hook(std::function<void()> hook) { impl_->poll_hooks.push_back(std::move(hook)); }

}  // namespace pc
