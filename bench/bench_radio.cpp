// The receive interface models and the line renderer: seconds of audio
// handled per CPU second (the "audio_s_per_s" counter) at the sample rates
// of telephone-band files, 11.025 kHz files and sound cards.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "platform/audio/edge_renderer.h"
#include "platform/audio/rtty_interface.h"
#include "platform/audio/tone_interface.h"
#include "tools/siggen/signal_gen.h"

namespace {

constexpr double kSeconds = 10;

std::vector<float> rtty_audio(uint32_t rate) {
  siggen::RttyParams sig;
  sig.text = "RYRYRYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789";
  auto audio = siggen::rtty_signal(sig, rate);
  audio.resize(size_t(kSeconds * rate));
  siggen::add_noise(audio, rate, 10, sig.amplitude);
  return audio;
}

// The model is read as TELETERM's tick reads it: 500 ticks a second, each
// with RTS low then high.
template <class Model, class Settings>
void run_model(benchmark::State& state, const Settings& settings) {
  uint32_t rate = uint32_t(state.range(0));
  auto audio = rtty_audio(rate);
  for (auto _ : state) {
    Model model(std::make_unique<pc::audio::MemorySource>(audio.data(), audio.size(), rate), settings);
    for (double t = 0; t < kSeconds; t += 0.002) {
      benchmark::DoNotOptimize(model.lines(pc::seconds_to_units(t), 0));
      benchmark::DoNotOptimize(model.lines(pc::seconds_to_units(t), 2));
    }
  }
  state.counters["audio_s_per_s"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RttyInterface(benchmark::State& state) { run_model<pc::audio::RttyInterface>(state, pc::audio::RttySettings{}); }
void BM_RttyInterfaceTracking(benchmark::State& state) {
  pc::audio::RttySettings s;
  s.track = true;
  run_model<pc::audio::RttyInterface>(state, s);
}
void BM_ToneInterface(benchmark::State& state) { run_model<pc::audio::ToneInterface>(state, pc::audio::ToneSettings{}); }
void BM_ToneInterfaceMorse(benchmark::State& state) {
  pc::audio::ToneSettings s;
  s.shift_hz = 0;
  run_model<pc::audio::ToneInterface>(state, s);
}

// The character reader alone on a minute of keyed 50-baud evidence (20
// steps a bit), clean or noisy (noise of 0.7 x the signal on each step),
// at the fixed lag or the adaptive one: steps per CPU second.
void BM_FrameSlicer(benchmark::State& state) {
  const bool adaptive = state.range(0) != 0;
  const float noise = state.range(1) ? 0.7f : 0.0f;
  std::mt19937 rng(1);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<float> evidence;
  while (evidence.size() < 60000) {
    const unsigned code = rng() & 31;
    auto bit = [&](bool upper, int steps) {
      for (int k = 0; k < steps; ++k) evidence.push_back((upper ? 1.0f : -1.0f) + noise * gauss(rng));
    };
    bit(true, 20);
    for (int j = 0; j < 5; ++j) bit(!((code >> j) & 1), 20);
    bit(false, 30);
  }
  for (auto _ : state) {
    pc::audio::FrameSlicer slicer(20, 5, 160, 0, adaptive);
    for (float e : evidence) benchmark::DoNotOptimize(slicer.push(e));
  }
  state.counters["steps_per_s"] = benchmark::Counter(double(evidence.size()) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameSlicer)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RttyInterface)->Arg(8000)->Arg(11025)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RttyInterfaceTracking)->Arg(8000)->Arg(11025)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneInterface)->Arg(8000)->Arg(11025)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToneInterfaceMorse)->Arg(8000)->Arg(11025)->Arg(48000)->Unit(benchmark::kMillisecond);

// A 0x55 stream at divisor 45 rendered as line audio.
void BM_LineRenderer(benchmark::State& state) {
  uint32_t rate = uint32_t(state.range(0));
  auto waveform = state.range(1) ? pc::audio::Waveform::square : pc::audio::Waveform::fundamental;
  const pc::VTime bit = 45 * pc::kUnitsPerUartBitAtDivisor1;
  const pc::VTime end = pc::seconds_to_units(kSeconds);
  for (auto _ : state) {
    pc::audio::MemoryWriter out(rate);
    out.samples.reserve(size_t(kSeconds * rate) + 16);
    pc::audio::EdgeRenderer renderer(out, waveform);
    int level = 0;
    for (pc::VTime t = bit; t < end; t += bit) renderer.edge(t, level ^= 1);
    renderer.finish(end);
    benchmark::DoNotOptimize(out.samples.data());
  }
  state.counters["audio_s_per_s"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineRenderer)->Args({8000, 0})->Args({48000, 0})->Args({48000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
