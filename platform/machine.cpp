#include "platform/machine.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/frontend.h"
#include "platform/keyscript.h"
#include "platform/pic8259.h"
#include "platform/pit8253.h"
#include "platform/port_bus.h"
#include "platform/scheduler.h"
#include "platform/speaker_port.h"
#include "platform/stop.h"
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
// Realtime mode runs the events that have come due in batches this far
// apart and sleeps in between. Outputs are rendered from virtual time, so
// batching moves no tone; keys and the screen are polled once a batch.
constexpr auto kBatchPeriod = std::chrono::milliseconds(10);
constexpr auto kPrintBusy = std::chrono::milliseconds(50);
// Fast mode reads the host clock for the poll hooks every this many waits.
constexpr unsigned kPollCheckEvery = 64;
// A spent run looks for changes this often (virtual time).
constexpr double kSpentCheckSeconds = 0.05;
// The text pages whose changes keep a spent run going: B800 and B000, up
// to 80 x 50 cells each.
constexpr uint32_t kTextPages[] = {0xB8000, 0xB0000};
constexpr uint32_t kTextPageBytes = 80 * 50 * 2;
// Reading the key buffer's head or tail word (0040:001A, 0040:001C) is how
// the programs test for a key.
constexpr uint32_t kKeyPointersBegin = 0x41A, kKeyPointersEnd = 0x41E;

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
  std::vector<std::pair<ExitStage, std::function<void()>>> exit_hooks;
  bool exit_hooks_ran = false;
  bool exit_hooks_running = false;
  bool polling = false;
  unsigned waits = 0;
  std::chrono::steady_clock::time_point host_start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_poll = host_start;
  std::chrono::steady_clock::time_point next_batch = host_start;
  // A program that has printed in the last kPrintBusy is busy printing
  // (the targets are files and pipes that never say busy): its key polls
  // between lines do not wait for the next batch.
  std::chrono::steady_clock::time_point last_print{};
  std::function<VTime()> time_source;
  VTime max_units = 0;

  std::unique_ptr<Bios> bios;
  std::unique_ptr<Dos> dos;

  // The end of a run without host keys.
  bool input_open = false;
  VTime input_end = 0;
  bool script_seen_done = false;
  VTime script_end = 0;
  std::string activity;
  std::function<void(uint8_t)> text_sink;
  uint64_t changes = 0;  // received text, printer bytes, graphics writes
  bool keys_polled = false;
  VTime next_spent_check = 0;
  bool sampled = false;
  uint64_t seen_changes = 0, seen_screen = 0, seen_tones = 0;
  VTime last_change = 0, last_tone = 0;

  uint64_t screen_hash() const {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (uint32_t base : kTextPages)
      for (uint32_t i = 0; i < kTextPageBytes; ++i) h = (h ^ ram[base + i]) * 1099511628211ull;
    return h;
  }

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

void Machine::idle() {
  Impl& m = *impl_;
  check_stop();
  deliver_interrupts();
  end_if_spent("in a wait loop");
  if (config_.clock == ClockMode::fast) {
    VTime next = m.scheduler.next_time();
    if (next == kNever) end_run(3, "nothing left to wait for: the program waits for input that will never come");
    if (m.max_units && next > m.max_units) {
      m.scheduler.advance_to(m.max_units);
      check_time_limit();
    }
    m.scheduler.run_next();
    // Quiet device edges that follow run on without a pass of the
    // program's loop each, as a realtime batch runs them, up to the next
    // interrupt or other event.
    const VTime limit = m.max_units ? m.max_units : kNever - 1;
    while (!(m.interrupt_flag && m.pic.pending() >= 0) && m.scheduler.run_next_quiet(limit)) {
    }
    deliver_interrupts();
    if (++m.waits % kPollCheckEvery == 0) poll();
    return;
  }
  realtime_batch(kNever, std::chrono::steady_clock::time_point::max());
}

// Sleeps until the next batch is due (or until `wake_by`, if that comes
// first), then runs every event due by the clock up to `target`; polls the
// hooks when a batch is due. A clock that holds (live input that pauses)
// thus costs one wake-up a batch, with keys and screen still served.
// Returns whether the clock has reached `target`.
bool Machine::realtime_batch(VTime target, std::chrono::steady_clock::time_point wake_by) {
  Impl& m = *impl_;
  using namespace std::chrono;
  if (steady_clock::now() - m.last_print > kPrintBusy) std::this_thread::sleep_until(std::min(m.next_batch, wake_by));
  check_stop();
  VTime clock = m.host_units();
  run_due(std::min(clock, target));
  check_time_limit();
  auto host = steady_clock::now();
  if (host >= m.next_batch) {
    m.next_batch = host + kBatchPeriod;
    poll(true);
  }
  return clock >= target;
}

void Machine::idle_for_input() {
  Impl& m = *impl_;
  check_stop();
  if (config_.clock == ClockMode::fast && m.scheduler.pending() == 0 && (!m.key_script || m.key_script->finished()) &&
      !(m.front_end && m.front_end->owns_terminal()))
    end_run(3, "nothing left to wait for: the program waits for input that will never come");
  idle();
}

void Machine::wait_for(VTime duration) {
  Impl& m = *impl_;
  check_stop();
  end_if_spent("in a delay");
  if (config_.clock == ClockMode::realtime) {
    // The delay counts from the host's present, not from the last wait point.
    run_due(m.host_units());
  }
  VTime target = m.scheduler.now() + duration;
  deliver_interrupts();
  if (config_.clock == ClockMode::fast) {
    while (m.scheduler.next_time() <= target) {
      check_stop();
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
  // Wakes when the host clock should have reached the target, then at the
  // batches (a live clock that holds gets there later).
  VTime ahead = target - std::min(target, m.host_units());
  auto by = std::chrono::steady_clock::now() + std::chrono::nanoseconds(int64_t(units_to_seconds(ahead) * 1e9) + 1000);
  while (!realtime_batch(target, by)) by = std::chrono::steady_clock::time_point::max();
}

void Machine::work_for(VTime duration) {
  if (config_.clock == ClockMode::fast) {
    wait_for(duration);
    return;
  }
  end_if_spent("in a delay");
  deliver_interrupts();
  run_due(impl_->host_units());
  check_time_limit();
  poll();
}

// Runs every event due by `limit`, each followed by its interrupts, and
// moves the clock there.
void Machine::run_due(VTime limit) {
  Scheduler& s = impl_->scheduler;
  while (s.run_next_until(limit)) deliver_interrupts();
  s.advance_to(limit);
}

void Machine::end_if_spent(const char* waiting) {
  Impl& m = *impl_;
  if (!m.front_end || m.front_end->supplies_keys()) return;
  VTime now = m.scheduler.now();
  if (now < m.next_spent_check) return;
  m.next_spent_check = now + seconds_to_units(kSpentCheckSeconds);
  if (m.input_open) return;
  if (!m.script_seen_done) {
    if (m.key_script && !m.key_script->finished()) return;
    m.script_seen_done = true;
    m.script_end = now;
  }
  uint64_t tones = 0;
  for (auto& u : m.uarts) tones += u->output_changes();
  uint64_t screen = m.screen_hash();
  if (!m.sampled || m.changes != m.seen_changes || screen != m.seen_screen) m.last_change = now;
  if (!m.sampled || tones != m.seen_tones) m.last_tone = now;
  // Polled since the last look: the wait is part of a key-polling loop.
  bool polling = m.keys_polled;
  m.keys_polled = false;
  m.sampled = true;
  m.seen_changes = m.changes, m.seen_screen = screen, m.seen_tones = tones;

  VTime settled = std::max({m.script_end, m.input_end, m.last_change});
  VTime grace = seconds_to_units(config_.grace_seconds);
  bool quiet = now >= std::max(settled, m.last_tone) + grace;
  bool tones_only = now >= settled + seconds_to_units(MachineConfig::kToneOnlySeconds);
  if (!quiet && !tones_only) return;
  char text[200];
  std::snprintf(text, sizeof text,
                "nothing more can happen (no keys or receive input left, %s for %.1f s): the program was %s%s%s",
                quiet ? "nothing changed" : "only the tones sent changed",
                units_to_seconds(now - (quiet ? std::max(settled, m.last_tone) : settled)),
                polling ? "polling the keyboard" : waiting, m.activity.empty() ? "" : " ", m.activity.c_str());
  end_run(3, text);
}

void Machine::receive_input_open() { impl_->input_open = true; }

void Machine::receive_input_ended(VTime at) {
  Impl& m = *impl_;
  m.input_open = false;
  m.input_end = at;
  if (m.key_script) m.key_script->input_ended(at);
}

void Machine::set_activity(std::string place) { impl_->activity = std::move(place); }
const std::string& Machine::activity() const { return impl_->activity; }
void Machine::attach_text_sink(std::function<void(uint8_t)> sink) { impl_->text_sink = std::move(sink); }

void Machine::text_received(uint8_t c) {
  ++impl_->changes;
  if (impl_->text_sink) impl_->text_sink(c);
}

void Machine::note_output() {
  ++impl_->changes;
  impl_->last_print = std::chrono::steady_clock::now();
}
void Machine::note_key_poll() { impl_->keys_polled = true; }

void Machine::show_message(const std::string& text) {
  FrontEnd* fe = impl_->front_end.get();
  if (!fe || fe->owns_terminal()) return;
  std::string line = text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return;
  std::string utf8;
  for (size_t i = first; i < line.size(); ++i) append_cp437_utf8(utf8, uint8_t(line[i]));
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, utf8.c_str());
  std::fflush(stderr);
}

void Machine::check_time_limit() {
  Impl& m = *impl_;
  if (!m.max_units || m.scheduler.now() < m.max_units) return;
  char text[96];
  std::snprintf(text, sizeof text, "time limit reached: %g s of virtual time", config_.max_seconds);
  end_run(3, text);
}

// A recorded stop signal ends the run here. While the exit hooks run, a
// hook that waits ends at once: the run is over.
void Machine::check_stop() {
  if (impl_->exit_hooks_running) end_run(0, "");
  if (int sig = stop::requested()) end_run(128 + sig, std::string("stopped by signal ") + strsignal(sig));
}

void Machine::poll(bool every_batch) {
  Impl& m = *impl_;
  if (m.polling) return;
  auto host = std::chrono::steady_clock::now();
  if (!every_batch && host - m.last_poll < kPollInterval) return;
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
  if (linear >= kKeyPointersBegin && linear < kKeyPointersEnd) impl_->keys_polled = true;
  if (const MemoryWindow* w = impl_->window_at(linear); w && w->read) return w->read(linear);
  return impl_->ram[linear];
}

void Machine::write8(uint32_t linear, uint8_t value) {
  if (linear >= kRamBytes) linear &= 0xFFFFF;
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
void Machine::add_exit_hook(std::function<void()> hook, ExitStage stage) {
  impl_->exit_hooks.emplace_back(stage, std::move(hook));
}

void Machine::run_exit_hooks() {
  Impl& m = *impl_;
  if (m.exit_hooks_ran) return;
  m.exit_hooks_ran = true;
  m.exit_hooks_running = true;
  std::stable_sort(m.exit_hooks.begin(), m.exit_hooks.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [stage, hook] : m.exit_hooks) {
    try {
      hook();
    } catch (const ProgramEnd&) {
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  m.exit_hooks_running = false;
}

void Machine::end_run(int code, const std::string& message) {
  if (impl_->exit_hooks_running) throw ProgramEnd{code, ""};
  run_exit_hooks();
  if (!message.empty()) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
  throw ProgramEnd{code, ""};
}

}  // namespace pc
