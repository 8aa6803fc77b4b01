// Terminal repaint cost: run inside a terminal (tmux) as
//   bench_tty [frames] [result-file]
// Fills the whole 80 x 25 text screen with new glyphs and colours before
// every frame, so each frame repaints every cell, and reports the mean time
// one refresh takes and the frame rate the front end's limiter leaves.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/machine.h"
#include "platform/tty/tty_front_end.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
  pc::MachineConfig config;
  pc::Machine machine(config);
  double total = 0;
  {
    pc::TtyFrontEnd tty(machine);
    uint8_t* video = machine.ram(0xB8000);
    auto frame_gap = std::chrono::duration<double>(pc::TtyFrontEnd::kFrameSeconds * 1.05);
    for (int f = 0; f < frames; ++f) {
      for (int i = 0; i < 80 * 25; ++i) {
        video[2 * i] = uint8_t(0xB0 + (i + f) % 48);      // shades and box characters
        video[2 * i + 1] = uint8_t((i * 7 + f * 13) & 0x7F);  // every colour pair in turn
      }
      std::this_thread::sleep_for(frame_gap);
      auto t0 = std::chrono::steady_clock::now();
      tty.poll();
      total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
  }
  FILE* out = argc > 2 ? std::fopen(argv[2], "w") : stdout;
  if (!out) out = stdout;
  std::fprintf(out, "full 80 x 25 repaint: %.3f ms per frame over %d frames; front end limit %.0f frames/s\n",
              1000 * total / frames, frames, 1 / pc::TtyFrontEnd::kFrameSeconds);
  if (out != stdout) std::fclose(out);
  return 0;
}
