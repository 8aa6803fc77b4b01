// Time of one scaled drawing of the viewer: a 1808 x 1200 fax picture on a
// 1024 x 768 ET4000 screen, read from a file through the emulated DOS and
// drawn pixel by pixel through the emulated card's ports and window; with
// the fast clock and with the realtime clock an operator's run has.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/wpc.h"
#include "picview/display.h"
#include "picview/render.h"
#include "picview/viewer_state.h"
#include "platform/machine.h"
#include "platform/video/video_attach.h"

namespace {

void redraw(benchmark::State& state, pc::ClockMode clock) {
  std::string name = (std::filesystem::temp_directory_path() / ("bench_picview_" + std::to_string(getpid()))).string();
  WpcHeader hdr;
  hdr.width = 1808;
  hdr.height = 1200;
  uint8_t head[kWpcHeaderBytes];
  wpc_encode(hdr, head);
  {
    std::ofstream out(name + ".WPC", std::ios::binary);
    out.write(reinterpret_cast<char*>(head), sizeof head);
    for (int y = 0; y < hdr.height; ++y)
      for (int x = 0; x < hdr.width / 2; ++x) out.put(char((x * 7 + y * 3) & 0xFF));
  }
  pc::MachineConfig config;
  config.clock = clock;
  pc::Machine machine(config);
  viewer_reset();
  vw.config.adapter_class = 1;
  vw.config.svga_chip = 1;
  vw.config.screen_mode = 0x38;
  vw.config.screen_width = 1024;
  vw.config.screen_height = 768;
  auto card = pc::video::attach_video(machine, pc::video::WindowKind::none, [] {
    return std::optional<pc::video::StationDisplay>(pc::video::StationDisplay{1, 1, 1024, 768});
  });
  std::snprintf(vw.pic_path, sizeof vw.pic_path, "%s.WPC", name.c_str());
  vw.header = hdr;
  vw.view_w = hdr.width;
  vw.view_h = hdr.height;
  vw.saved_mode = display_init(vw.config);
  allocate_line_buffer();
  for (auto _ : state) redraw_scaled();
  state.counters["rows"] = vw.rows_drawn;
  std::filesystem::remove(name + ".WPC");
}
void BM_RedrawScaled1808x1200At1024x768(benchmark::State& state) { redraw(state, pc::ClockMode::fast); }
void BM_RedrawScaled1808x1200At1024x768Realtime(benchmark::State& state) { redraw(state, pc::ClockMode::realtime); }
BENCHMARK(BM_RedrawScaled1808x1200At1024x768)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawScaled1808x1200At1024x768Realtime)->Unit(benchmark::kMillisecond);

}  // namespace
