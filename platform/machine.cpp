#include "platform/machine.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/frontend.h"
#include "platform/keyscript.h"
#include "platform/pic8259.h"
#include "platform/pit8253.h"
#include "platform/port_bus.h"
#include "platform/scheduler.h"
#include "platform/speaker_port.h"
#include "platform/uart8250.h"

namespace pc {

namespace {

Machine* g_current = nullptr;

// 1 MiB and the 64 KiB above it that a segment near FFFF reaches, so a far
// pointer walk never leaves the array.
constexpr uint32_t kRamBytes = 0x110000;
constexpr uint32_t kPageBits = 12;
constexpr uint32_t kPages = kRamBytes >> kPageBits;

constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kMaxSleep = std::chrono::milliseconds(1);
// Fast mode reads the host clock for the poll hooks every this many waits.
constexpr unsigned kPollCheckEvery = 64;

class NullSink : public SignalSink {};

class NullPrinter : public PrinterSink {
 public:
  uint8_t print(int, uint8_t) override { return 0x90; }
};

}  // namespace

struct Machine::Impl {
  explicit Impl(Machine& machine)
      : pit(scheduler, ports, [this] { pic.request(0); }), speaker(scheduler, ports, pit) {
    (void)machine;
    for (int i = 0; i < 4; ++i)
      uarts[i] = std::make_unique<Uart8250>(i, scheduler, ports, [this, i] { update_uart_irq(uart::kIrq[i]); });
    set_sink(std::make_shared<NullSink>());
  }

  // COM1/COM3 share IRQ4 and COM2/COM4 IRQ3; a UART with OUT2 off leaves
  // the line alone, so the line is high while any of its UARTs drives it.
  void update_uart_irq(int irq) {
    bool level = false;
    for (int i = 0; i < 4; ++i)
      if (uart::kIrq[i] == irq && uarts[i] && uarts[i]->irq_output()) level = true;
    pic.set_line(irq, level);
  }

  void set_sink(std::shared_ptr<SignalSink> s) {
    sink = std::move(s);
    for (auto& u : uarts) u->attach_sink(sink.get());
    speaker.attach_sink(sink.get());
  }

  Scheduler scheduler;
  PortBus ports{scheduler};
  Pic8259 pic{ports};
  Pit8253 pit;
  SpeakerPort speaker;
  std::unique_ptr<Uart8250> uarts[4];

  std::vector<uint8_t> ram = std::vector<uint8_t>(kRamBytes, 0);
  struct Window {
    uint32_t begin, end;
    MemoryWindow handlers;
  };
  std::vector<Window> windows;
  std::array<bool, kPages> page_has_window{};

  std::array<Vector, 256> vectors{};
  bool interrupt_flag = true;

  std::shared_ptr<SignalSink> sink;
  std::shared_ptr<PrinterSink> printer = std::make_shared<NullPrinter>();
  std::shared_ptr<FrontEnd> front_end;
  std::shared_ptr<KeyScript> key_script;

  std::vector<std::function<void()>> poll_hooks;
  std::vector<std::function<void()>> exit_hooks;
  bool exit_hooks_ran = false;
  bool polling = false;
  unsigned waits = 0;
  std::chrono::steady_clock::time_point host_start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_poll = host_start;
  std::function<VTime()> time_source;
  VTime max_units = 0;

  std::unique_ptr<Bios> bios;
  std::unique_ptr<Dos> dos;

  VTime host_units() const {
    if (time_source) return time_source();
    auto elapsed = std::chrono::steady_clock::now() - host_start;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    return VTime((unsigned __int128)uint64_t(ns) * kUnitsPerSecond / 1000000000u);
  }

  const MemoryWindow* window_at(uint32_t linear) const {
    if (!page_has_window[linear >> kPageBits]) return nullptr;
    // The latest mapping of an address wins.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
      if (linear >= it->begin && linear < it->end) return &it->handlers;
    return nullptr;
  }
};

Machine::Machine(const MachineConfig& config) : config_(config) {
  assert(!g_current && "one machine at a time");
  g_current = this;
  impl_ = std::make_unique<Impl>(*this);
  if (config_.max_seconds > 0) impl_->max_units = seconds_to_units(config_.max_seconds);
  // As the POST leaves the timer: channel 0 in mode 3 with count 65 536,
  // the 18.2 Hz clock tick.
  out(pit::kControl, 0x36);
  out(pit::kChannel0, 0x00);
  out(pit::kChannel0, 0x00);
  impl_->bios = std::make_unique<Bios>(*this);
  impl_->dos = std::make_unique<Dos>(*this);
  impl_->bios->reset();
}

Machine::~Machine() {
  impl_.reset();
  if (g_current == this) g_current = nullptr;
}

Machine& Machine::current() {
  assert(g_current && "no machine");
  return *g_current;
}

bool Machine::has_current() { return g_current != nullptr; }

// ---- time and events

VTime Machine::now() const { return impl_->scheduler.now(); }
Scheduler& Machine::scheduler() { return impl_->scheduler; }

void Machine::set_time_source(std::function<VTime()> source) { impl_->time_source = std::move(source); }

namespace {

void sleep_up_to(VTime units) {
  auto ns = std::chrono::nanoseconds(int64_t(units_to_seconds(units) * 1e9));
  std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(ns, kMaxSleep));
}

}  // namespace

void Machine::idle() {
  Impl& m = *impl_;
  deliver_interrupts();
  if (config_.clock == ClockMode::fast) {
    VTime next = m.scheduler.next_time();
    if (next == kNever) end_run(3, "nothing left to wait for: the program waits for input that will never come");
    if (m.max_units && next > m.max_units) {
      m.scheduler.advance_to(m.max_units);
      check_time_limit();
    }
    m.scheduler.run_next();
    deliver_interrupts();
    if (++m.waits % kPollCheckEvery == 0) poll();
    return;
  }
  VTime host = m.host_units();
  bool ran = false;
  while (m.scheduler.run_next_until(host)) {
    deliver_interrupts();
    ran = true;
  }
  m.scheduler.advance_to(host);
  if (!ran) {
    VTime next = m.scheduler.next_time();
    sleep_up_to(next > host ? next - host : 0);
  }
  check_time_limit();
  poll();
}

void Machine::idle_for_input() {
  Impl& m = *impl_;
  if (config_.clock == ClockMode::fast && m.scheduler.pending() == 0 && (!m.key_script || m.key_script->finished()) &&
      !(m.front_end && m.front_end->owns_terminal()))
    end_run(3, "nothing left to wait for: the program waits for input that will never come");
  idle();
}

void Machine::wait_for(VTime duration) {
  Impl& m = *impl_;
  if (config_.clock == ClockMode::realtime) {
    // The delay counts from the host's present, not from the last wait point.
    VTime host = m.host_units();
    while (m.scheduler.run_next_until(host)) deliver_interrupts();
    m.scheduler.advance_to(host);
  }
  VTime target = m.scheduler.now() + duration;
  deliver_interrupts();
  if (config_.clock == ClockMode::fast) {
    while (m.scheduler.next_time() <= target) {
      if (m.max_units && m.scheduler.next_time() > m.max_units) break;
      m.scheduler.run_next();
      deliver_interrupts();
      if (++m.waits % kPollCheckEvery == 0) poll();
    }
    if (m.max_units && target >= m.max_units) {
      m.scheduler.advance_to(m.max_units);
      check_time_limit();
    }
    m.scheduler.advance_to(target);
    return;
  }
  for (;;) {
    VTime host = m.host_units();
    VTime limit = std::min(host, target);
    while (m.scheduler.run_next_until(limit)) deliver_interrupts();
    m.scheduler.advance_to(limit);
    check_time_limit();
    poll();
    if (host >= target) break;
    sleep_up_to(target - host);
  }
}

void Machine::check_time_limit() {
  Impl& m = *impl_;
  if (!m.max_units || m.scheduler.now() < m.max_units) return;
  char text[96];
  std::snprintf(text, sizeof text, "time limit reached: %g s of virtual time", config_.max_seconds);
  end_run(3, text);
}

void Machine::poll() {
  Impl& m = *impl_;
  if (m.polling) return;
  auto host = std::chrono::steady_clock::now();
  if (host - m.last_poll < kPollInterval) return;
  m.last_poll = host;
  m.polling = true;
  for (auto& hook : m.poll_hooks) hook();
  if (m.front_end) m.front_end->poll();
  m.polling = false;
}

// ---- ports and memory

PortBus& Machine::ports() { return impl_->ports; }
uint8_t Machine::in(uint16_t port) { return impl_->ports.in(port); }
void Machine::out(uint16_t port, uint8_t value) { impl_->ports.out(port, value); }

uint8_t* Machine::ram(uint32_t linear) {
  if (linear >= kRamBytes) linear &= 0xFFFFF;
  return impl_->ram.data() + linear;
}

void Machine::map_window(uint32_t begin, uint32_t end, MemoryWindow window) {
  Impl& m = *impl_;
  end = std::min(end, kRamBytes);
  if (begin >= end) return;
  m.windows.push_back(Impl::Window{begin, end, std::move(window)});
  for (uint32_t page = begin >> kPageBits; page <= (end - 1) >> kPageBits; ++page) m.page_has_window[page] = true;
}

uint8_t Machine::read8(uint32_t linear) {
  if (linear >= kRamBytes) linear &= 0xFFFFF;
  if (const MemoryWindow* w = impl_->window_at(linear); w && w->read) return w->read(linear);
  return impl_->ram[linear];
}

void Machine::write8(uint32_t linear, uint8_t value) {
  if (linear >= kRamBytes) linear &= 0xFFFFF;
  if (const MemoryWindow* w = impl_->window_at(linear); w && w->write) {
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
    m.interrupt_flag = false;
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
Uart8250& Machine::uart(int com_index) { return *impl_->uarts[com_index & 3]; }
SpeakerPort& Machine::speaker() { return impl_->speaker; }
Bios& Machine::bios() { return *impl_->bios; }
Dos& Machine::dos() { return *impl_->dos; }

// ---- attachments

void Machine::attach_lines(int com_index, std::shared_ptr<LineModel> model) {
  impl_->uarts[com_index & 3]->attach_lines(std::move(model));
}

void Machine::attach_signal_sink(std::shared_ptr<SignalSink> sink) {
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
void Machine::add_exit_hook(std::function<void()> hook) { impl_->exit_hooks.push_back(std::move(hook)); }

void Machine::run_exit_hooks() {
  Impl& m = *impl_;
  if (m.exit_hooks_ran) return;
  m.exit_hooks_ran = true;
  for (auto& hook : m.exit_hooks) hook();
}

void Machine::end_run(int code, const std::string& message) {
  run_exit_hooks();
  if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
  throw ProgramEnd{code, ""};
}

}  // namespace pc
