// Fast-clock rendering speed of the fax sender: a whole transmission of a
// 1104 x 100 picture (start tone, phasing, picture, stop tone, about 85 s of
// signal) with the line output rendered to 48 kHz samples that are counted
// and dropped. Counter `signal_s_per_cpu_s`: seconds of signal per CPU second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/station.h"
#include "picsend/picsend_app.h"
#include "platform/audio/signal_output.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/scheduler.h"

namespace {

// Drops the samples and keeps only their number; divided by the 48000 it reports as its rate, that
// gives the seconds of signal rendered.
class CountingWriter : public pc::audio::SampleWriter {
 public:
  void write(const float*, size_t count) override { samples += count; }
  uint32_t rate_hz() const override { return 48000; }
  uint64_t samples = 0;
};

void write_files(const std::filesystem::path& dir, int width, int height) {
  StationRecord record;
  record.serial_port = 1;
  record.serial_irq = 4;
  uint8_t bytes[kStationRecordBytes];
  station_encode(record, bytes);
  std::ofstream(dir / "MODE.DAT", std::ios::binary).write(reinterpret_cast<char*>(bytes), sizeof bytes);
  std::ofstream pic(dir / "BENCH.WPC", std::ios::binary);
  // Width and height go low byte first: 1104 (450h) becomes 50h 04h, 100 becomes 64h 00h. The
  // other 32 header bytes are zero.
  const char header[36] = {char(width & 0xFF), char(width >> 8), char(height & 0xFF), char(height >> 8)};
  pic.write(header, sizeof header);
  // Two pixels share a byte, so a line of 1104 takes 552 bytes, and i / 552 is the line number,
  // which varies the pattern from line to line.
  for (int i = 0; i < height * width / 2; ++i) pic.put(char(i * 37 + i / 552));
}

void BM_TransmitPicture1104x100(benchmark::State& state) {
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  // The process id keeps benchmarks running at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench-picsend-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  write_files(dir, 1104, 100);
  std::filesystem::current_path(dir);
  double signal_s = 0;
  for (auto _ : state) {
    picsend_reset();
    pc::MachineConfig config;
    config.clock = pc::ClockMode::fast;
    config.start_time = 0;
    pc::Machine machine(config);
    auto line = std::make_unique<CountingWriter>();
    // The next statement moves the unique_ptr away, so this pointer is kept for reading the count
    // while `output` is still alive.
    CountingWriter* counter = line.get();
    auto output = std::make_shared<pc::audio::SignalOutput>(std::move(line), nullptr, nullptr);
    machine.attach_signal_sink(output);
    // Queued before ps_main, which holds the thread until the program ends. The key word has scan
    // code 3Bh above character 0.
    machine.scheduler().at(pc::seconds_to_units(1.2), [&machine] { machine.bios().push_key(0x3B00); });  // F1
    char prog[] = "picsend", name[] = "BENCH", par[] = "0";
    char* argv[] = {prog, name, par, nullptr};
    try {
      ps_main(3, argv);
    } catch (const pc::ProgramEnd&) {
    }
    // Finish at the virtual time reached before reading the count.
    output->finish(machine.now());
    signal_s += double(counter->samples) / 48000.0;
  }
  // Leave the directory before deleting it.
  std::filesystem::current_path(old_cwd);
  std::filesystem::remove_all(dir);
  state.counters["signal_s_per_cpu_s"] = benchmark::Counter(signal_s, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransmitPicture1104x100)->Unit(benchmark::kMillisecond);

}  // namespace
