// The machine's state, shared by its files (machine.cpp, the wait loop in
// machine_wait.cpp, the end of a run in machine_end.cpp); not for use
// outside them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/pic8259.h"
#include "platform/pit8253.h"
#include "platform/port_bus.h"
#include "platform/scheduler.h"
#include "platform/speaker_port.h"
#include "platform/uart8250.h"

namespace pc {

// 1 MiB and the 64 KiB above it that a segment near FFFF reaches, so a far
// pointer walk never leaves the array.
inline constexpr uint32_t kRamBytes = 0x110000;
inline constexpr uint32_t kPageBits = 12;
inline constexpr uint32_t kPages = kRamBytes >> kPageBits;
// The text pages whose changes keep a spent run going: B800 and B000, up
// to 80 x 50 cells each.
inline constexpr uint32_t kTextPages[] = {0xB8000, 0xB0000};
inline constexpr uint32_t kTextPageBytes = 80 * 50 * 2;
// Reading the key buffer's head or tail word (0040:001A, 0040:001C) is how
// the programs test for a key.
inline constexpr uint32_t kKeyPointersBegin = 0x41A, kKeyPointersEnd = 0x41E;

class NullSink : public SignalSink {};

class NullPrinter : public PrinterSink {
 public:
  uint8_t print(int, uint8_t) override { return 0x90; }
};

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

}  // namespace pc
