// Printing time of the printer program's loop: a 1808 x 1200 fax picture at
// 1920 dots in 24-row passes, with the picture in memory and the printer a
// byte counter, so that the figure is the scaling, dithering and pass
// building alone (one virtual call per printer byte, as one BIOS call each).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "picdump/print.h"

namespace {

class CountingIo : public PrintIo {
 public:
  CountingIo(int width, int height) : width_(width), height_(height), lines_(size_t(height) * size_t(width / 2)) {
    for (size_t i = 0; i < lines_.size(); ++i) lines_[i] = uint8_t(i * 37 + i / 904);
  }
  bool read_line(int32_t line, uint8_t* buf, int bytes) override {
    if (line >= height_) return false;
    const uint8_t* from = lines_.data() + size_t(line) * size_t(width_ / 2);
    std::copy(from, from + bytes, buf);
    return true;
  }
  void print_byte(uint8_t byte) override { sum += byte, ++count; }
  int poll_key() override { return 0; }
  uint64_t sum = 0, count = 0;

 private:
  int width_, height_;
  std::vector<uint8_t> lines_;
};

void BM_PrintFax1808x1200At1920DotsMode24(benchmark::State& state) {
  PrinterControl ctl;
  ctl.pixels_per_line = 1920;
  ctl.y_correction = 1.0;
  ctl.print_mode = 24;
  const uint8_t bit_image[] = {0x1B, 0x2A, 0x27, 0x80, 0x07};
  const uint8_t feed[] = {0x0D, 0x1B, 0x4A, 0x18};
  std::copy(std::begin(bit_image), std::end(bit_image), ctl.bit_image_seq.bytes);
  ctl.bit_image_seq.length = 5;
  std::copy(std::begin(feed), std::end(feed), ctl.linefeed_seq.bytes);
  ctl.linefeed_seq.length = 4;
  CountingIo io(1808, 1200);
  PrintResult result;
  for (auto _ : state) {
    PrintBuffers buf;
    std::string error;
    if (!print_prepare(ctl, 1808, 1200, buf, error)) state.SkipWithError(error.c_str());
    result = print_picture(ctl, 1200, buf, io);
    benchmark::DoNotOptimize(io.sum);
  }
  state.counters["rows"] = double(result.rows);
  state.counters["passes"] = double(result.full_passes + (result.partial_pass ? 1 : 0));
  state.counters["printer_bytes"] = double(io.count / state.iterations());
}
BENCHMARK(BM_PrintFax1808x1200At1920DotsMode24)->Unit(benchmark::kMillisecond);

}  // namespace
