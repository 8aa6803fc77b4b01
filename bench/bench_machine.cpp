// Fast-clock throughput of the emulated PC: timer ticks and UART frames per
// host second, each delivered through the PIC to a handler on its vector.
#include <benchmark/benchmark.h>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

pc::MachineConfig fast() {
  pc::MachineConfig config;
  config.clock = pc::ClockMode::fast;
  config.start_time = 0;
  return config;
}

uint64_t g_ticks = 0;
void empty_tick() {
  ++g_ticks;
  pc::outp(0x20, 0x20);
}

void program_tick(uint16_t count) {
  pc::outp(0x43, 0x34);
  pc::outp(0x40, uint8_t(count));
  pc::outp(0x40, uint8_t(count >> 8));
}

// One wait point per tick, as a program's wait loop runs it.
void BM_TicksThroughIdle(benchmark::State& state) {
  pc::Machine machine(fast());
  pc::set_vector(0x08, &empty_tick);
  program_tick(152);
  g_ticks = 0;
  for (auto _ : state) pc::idle();
  state.counters["ticks_per_s"] = benchmark::Counter(double(g_ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TicksThroughIdle);

// One virtual second (7850 ticks at count 152) per iteration.
void BM_TicksThroughDelay(benchmark::State& state) {
  pc::Machine machine(fast());
  pc::set_vector(0x08, &empty_tick);
  program_tick(152);
  g_ticks = 0;
  for (auto _ : state) pc::delay_us(1000000);
  state.counters["ticks_per_s"] = benchmark::Counter(double(g_ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TicksThroughDelay);

uint64_t g_frames = 0;
void feed_uart() {
  ++g_frames;
  pc::outp(0x3F8, 0x55);
  pc::outp(0x20, 0x20);
}

// The transmit tone at divisor 27: a THR-empty interrupt per frame and a
// TxD edge per bit, with the 18.2 Hz BIOS tick running alongside.
void BM_UartToneFrames(benchmark::State& state) {
  pc::Machine machine(fast());
  pc::set_vector(0x0C, &feed_uart);
  pc::outp(0x3FB, 0x80);
  pc::outp(0x3F8, 27);
  pc::outp(0x3F9, 0);
  pc::outp(0x3FB, 0x03);
  pc::outp(0x3FC, 0x0B);
  pc::outp(0x3F9, 0x02);
  pc::outp(0x21, uint8_t(pc::inp(0x21) & 0xEF));
  pc::outp(0x3F8, 0x55);
  g_frames = 0;
  for (auto _ : state) pc::delay_us(100000);
  state.counters["frames_per_s"] = benchmark::Counter(double(g_frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UartToneFrames);

}  // namespace
